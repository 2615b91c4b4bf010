// The command layer's side of the commands that change an archive (A, U, F, M, D, C, K):
// the CommandRecord becomes the archive layer's AddSettings, and the password of -p alone is
// asked for without echo (terminal or dialog). The password lives only in a wiping Secret.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "archiver/archive/command_host.h"
#include "archiver/archive/secret.h"
#include "archiver/command/command_record.h"
#include "archiver/command/front_end.h"

namespace archiver::command {

bool is_update_command(const std::string& command);

// The password the command runs with: -p<password>, or asked for when -p came alone (none
// when nobody can answer: a report at the usage level is made; none and level 255 when the
// person gave no password).
std::optional<archive::Secret> command_password(CommandRecord& record, FrontEnd& host);

void run_update_command(CommandRecord& record, archive::CommandHost& host,
                        const archive::Secret& password, const std::string& oem_code_page,
                        const std::filesystem::path& program_dir,
                        const std::optional<std::string>& typed_comment = {});

}  // namespace archiver::command
