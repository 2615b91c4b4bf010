// The blocks of a QZA archive as the reader hands them on. Sizes are 64-bit (the high halves
// already folded in); names are the stored bytes (OEM code page, "\" separators).
#pragma once

#include <cstdint>
#include <string>

#include "archiver/archive/format_constants.h"

namespace archiver::archive {

struct MainHeader {
    std::uint16_t header_crc = 0;
    std::uint16_t flags = 0;
    std::uint16_t header_size = 0;   // includes an archive comment block
    std::uint16_t auth_pos_high = 0;
    std::uint32_t auth_pos = 0;
};

struct FileHeader {
    std::uint16_t header_crc = 0;
    std::uint16_t flags = 0;
    std::uint16_t header_size = 0;
    std::uint64_t packed_size = 0;
    std::uint64_t unpacked_size = 0;
    std::uint8_t host_os = 0;
    std::uint32_t file_crc = 0;
    std::uint32_t file_time = 0;     // MS-DOS date and time, local
    std::uint8_t unpack_version = 0;
    std::uint8_t method = 0;
    std::uint16_t name_size = 0;     // as stored; file_name holds at most kMaxNameSize bytes
    std::uint32_t attributes = 0;
    std::string file_name;
    // The exact name (UTF-8, "\" separators) from the sub-block that follows the entry, for a
    // name the OEM code page could not hold; empty when there is none or it did not check.
    std::string exact_name;
    bool is_header_ok = true;        // header_crc matched

    bool is_folder() const { return (flags & kFileDictionaryMask) == kFileFolder; }
    bool is_solid() const { return (flags & kFileSolid) != 0; }
    bool is_encrypted() const { return (flags & kFileEncrypted) != 0; }
    bool is_split_before() const { return (flags & kFileSplitBefore) != 0; }
    bool is_split_after() const { return (flags & kFileSplitAfter) != 0; }
    // Dictionary in KB (64 << bits), 0 for a folder.
    unsigned dictionary_kb() const
    {
        return is_folder() ? 0u : 64u << ((flags & kFileDictionaryMask) >> 5);
    }
};

struct CommentHeader {
    std::uint16_t header_crc = 0;
    std::uint16_t header_size = 0;
    std::uint16_t unpacked_size = 0;
    std::uint8_t unpack_version = 0;
    std::uint8_t method = 0;
    std::uint16_t comment_crc = 0;
};

struct SubBlockHeader {
    std::uint16_t flags = 0;
    std::uint16_t header_size = 0;
    std::uint32_t data_size = 0;
    std::uint16_t sub_type = 0;
    std::uint8_t sub_level = 0;
};

}  // namespace archiver::archive
