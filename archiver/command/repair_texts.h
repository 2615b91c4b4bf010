// The texts of repair and of self-extracting archives, kept apart from the other tables.
#pragma once

#include <cstddef>
#include <utility>

namespace archiver::command {

extern const std::pair<int, const char*> kRepairTexts[];
extern const std::size_t kRepairTextCount;

}  // namespace archiver::command
