// The legacy archive format, read only: a 4-byte marker, a 7-byte main header with an
// optional comment behind it, and 21-byte file headers that are turned into the current
// FileHeader, so that everything after the reading (selection, extraction, listing) handles
// both formats alike. Legacy entries carry a 16-bit checksum instead of a CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "archiver/archive/headers.h"

namespace archiver::archive {

inline constexpr std::size_t kLegacyFileHeaderSize = 21;
inline constexpr std::uint16_t kLegacyCommentPacked = 0x10;   // main flag: the comment is packed

// The fixed part of a legacy file header (`fixed` holds kLegacyFileHeaderSize bytes) as a
// FileHeader without its name, or none when the header fails the format's acceptance rules
// (then it is not a header, and the reading ends there).
std::optional<FileHeader> parse_legacy_file_header(const std::uint8_t* fixed);

// The legacy data checksum: each byte is added to a 16-bit sum, which is then rotated left by
// one bit. Starts from 0.
std::uint16_t legacy_checksum_update(std::uint16_t sum, const std::uint8_t* data, std::size_t size);

}  // namespace archiver::archive
