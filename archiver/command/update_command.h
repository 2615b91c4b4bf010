// The command layer's side of the commands that change an archive (A, U, F, M, D, C, K, RR, S):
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
#include "archiver/command/settings.h"

namespace archiver::command {

bool is_update_command(const std::string& command);

inline constexpr const char* kDefaultSfxModule = "default.sfx";

// The module of -sfx<module> or S<module>: "*" or none is default.sfx; a name that does not
// exist as given is looked for beside the program (or in the installed data folder). Reports
// 517 when there is none, and refuses one too large for a reader to find the archive behind.
std::optional<std::filesystem::path> find_sfx_module(const std::string& given,
                                                     const std::filesystem::path& program_dir,
                                                     archive::CommandHost& host);

// The password the command runs with: -p<password>, or asked for when -p came alone (none
// when nobody can answer: a report at the usage level is made; none and level 255 when the
// person gave no password).
std::optional<archive::Secret> command_password(CommandRecord& record, FrontEnd& host);

// The folder for the new archive's temporary file: -w when given; else Paths\TempFolder when it
// is set, for an archive on removable media or an optical disc (for any archive when
// Paths\TempRemovableOnly is 0), the system's temporary folder standing in for one that cannot
// be used; else none, and the temporary goes beside the archive. The archive layer takes the
// folder only when it is on the archive's filesystem, so the new archive still replaces the
// old one in a single rename.
std::filesystem::path temp_folder_for(const CommandRecord& record, const Settings& settings);

void run_update_command(CommandRecord& record, archive::CommandHost& host,
                        const archive::Secret& password, const Settings& settings,
                        const std::filesystem::path& program_dir,
                        const std::optional<std::string>& typed_comment = {});

}  // namespace archiver::command
