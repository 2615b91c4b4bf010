// The archiver's command path: strings, settings, command line, dispatch and the commands
// built so far (X, E, T, CW, L, V), with the error level as the result. main() passes argv,
// the program's folder (where `qzalng.ini` lives) and the front end it chose.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "archiver/command/front_end.h"

namespace archiver::command {

inline constexpr const char* kKelpakVersion = "1.0.0";

// `make_front_end` gives the host the command reports to; none: the console. A password switch
// among `args` is overwritten once it has been read.
int run_kelpak(std::vector<std::string>& args, const std::filesystem::path& program_dir,
               const FrontEndFactory& make_front_end = {});

// Overwrites the password of each -p<password> switch (those before "--") with zero bytes, so
// that neither this process's argument list (what ps shows) nor a token kept in memory holds it.
void wipe_password_switches(int argc, char** argv);
void wipe_password_switches(std::vector<std::string>& tokens);

}  // namespace archiver::command
