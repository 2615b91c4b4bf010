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

// `make_front_end` gives the host the command reports to; none: the console.
int run_kelpak(const std::vector<std::string>& args, const std::filesystem::path& program_dir,
               const FrontEndFactory& make_front_end = {});

}  // namespace archiver::command
