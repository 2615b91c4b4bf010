// Texts of the commands that change an archive, merged into the built-in string table.
#pragma once

#include <cstddef>
#include <utility>

namespace archiver::command {

extern const std::pair<int, const char*> kUpdateTexts[];
extern const std::size_t kUpdateTextCount;

}  // namespace archiver::command
