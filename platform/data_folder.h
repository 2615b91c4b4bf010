// Where a program finds the read-only files it ships with. In a build tree they lie beside the
// program (build/bin/); once installed into <prefix>/bin they lie in <prefix>/share/zvit. A file
// beside the program wins, so a copy put there by hand overrides the shipped one.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// <program_dir>/../share/zvit when that folder exists (the program is installed), else empty.
std::filesystem::path installed_data_folder(const std::filesystem::path& program_dir);

// `name` beside the program when it exists there, else in the installed data folder when it
// exists there, else beside the program (where a missing optional file is looked for).
std::filesystem::path data_file(const std::filesystem::path& program_dir, std::string_view name);

}  // namespace platform
