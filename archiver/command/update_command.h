// The command layer's side of the commands that change an archive (A, U, F, M, D, C, K):
// the CommandRecord becomes the archive layer's AddSettings, and the password of -p alone is
// asked for on the terminal without echo. The password lives only in a wiping Secret.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "archiver/archive/command_host.h"
#include "archiver/archive/secret.h"
#include "archiver/command/command_record.h"

namespace archiver::command {

bool is_update_command(const std::string& command);

// The password the command runs with: -p<password>, or asked for when -p came alone (none
// when nobody can answer: a report at the usage level is made).
std::optional<archive::Secret> command_password(CommandRecord& record, archive::CommandHost& host,
                                                bool can_ask);

void run_update_command(CommandRecord& record, archive::CommandHost& host,
                        const archive::Secret& password, const std::string& oem_code_page,
                        const std::filesystem::path& program_dir);

}  // namespace archiver::command
