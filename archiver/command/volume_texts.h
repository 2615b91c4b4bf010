// Texts of multi-volume sets (reading and writing), merged into the built-in string table.
#pragma once

#include <cstddef>
#include <utility>

namespace archiver::command {

extern const std::pair<int, const char*> kVolumeTexts[];
extern const std::size_t kVolumeTextCount;

}  // namespace archiver::command
