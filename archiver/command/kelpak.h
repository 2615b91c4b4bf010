// The archiver's command path: strings, settings, command line, dispatch and the commands
// built so far (X, E, T, CW, L, V), with the error level as the result. main() only passes
// argv and the program's folder (where `qzalng.ini` lives).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace archiver::command {

inline constexpr const char* kKelpakVersion = "1.0.0";

int run_kelpak(const std::vector<std::string>& args, const std::filesystem::path& program_dir);

}  // namespace archiver::command
