// Texts of the format modules' messages, merged into the built-in string table.
#pragma once

#include <cstddef>
#include <utility>

namespace archiver::command {

extern const std::pair<int, const char*> kFormatTexts[];
extern const std::size_t kFormatTextCount;

}  // namespace archiver::command
