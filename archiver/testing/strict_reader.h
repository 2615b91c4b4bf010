// A reader of QZA archives written for the tests from the format's rules alone, the way a
// reader that knows nothing of this system's additions reads them: marker, main header, then
// block after block by its sizes; file headers are read, every other block (any sub-block
// included) is skipped unread. Names come out through iconv from CP866; data is checked
// against its CRC-32 with the engine's decoder. It shares no code with the archive layer, so
// what it lists is what any other reader of the format lists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace archiver::testing {

struct StrictEntry {
    std::string name;            // UTF-8 from CP866, "\" separators
    std::uint64_t size = 0;
    bool is_folder = false;
    bool crc_ok = false;         // data decoded and its CRC-32 matched (folders: true)
};

struct StrictListing {
    bool is_archive = false;     // marker and main header found and checked
    bool reached_end = false;    // the last block ended exactly at the end of the file
    std::size_t skipped_blocks = 0;
    std::vector<StrictEntry> entries;
};

StrictListing strict_read(const std::filesystem::path& archive);

}  // namespace archiver::testing
