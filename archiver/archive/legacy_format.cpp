#include "archiver/archive/legacy_format.h"

namespace archiver::archive {
namespace {

constexpr std::uint8_t kLegacyMaxMethod = 7;
constexpr std::uint8_t kLegacyMaxNameSize = 80;
constexpr std::uint8_t kLegacyMaxVersion = 20;
constexpr std::uint8_t kLegacyVersionOldMethod = 2;        // decodable as unpack_version 13
constexpr std::uint8_t kLegacyCommentFlag = 0x08;          // flags from here may add header bytes

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::optional<FileHeader> parse_legacy_file_header(const std::uint8_t* fixed)
{
    const std::uint32_t packed = le32(fixed);
    const std::uint32_t unpacked = le32(fixed + 4);
    const std::uint16_t checksum = le16(fixed + 8);
    const std::uint16_t header_size = le16(fixed + 10);
    const std::uint32_t file_time = le32(fixed + 12);
    const std::uint8_t attributes = fixed[16];
    const std::uint8_t flags = fixed[17];
    const std::uint8_t version = fixed[18];
    const std::uint8_t name_size = fixed[19];
    const std::uint8_t method = fixed[20];
    // Without these checks any run of bytes would pass for a header.
    if (method > kLegacyMaxMethod || name_size == 0 || name_size > kLegacyMaxNameSize ||
        version == 0 || version > kLegacyMaxVersion || header_size < kLegacyFileHeaderSize + 1 ||
        (flags < kLegacyCommentFlag && header_size != name_size + kLegacyFileHeaderSize))
        return std::nullopt;
    FileHeader h;
    h.flags = static_cast<std::uint16_t>(flags | kLongBlock);
    h.header_size = header_size;
    h.packed_size = packed;
    h.unpacked_size = unpacked;
    h.host_os = kHostDos;
    h.file_crc = checksum;
    h.file_time = file_time;
    h.unpack_version = version == kLegacyVersionOldMethod ? 13 : 10;
    h.method = static_cast<std::uint8_t>(kMethodStored + method);
    h.name_size = name_size;
    h.attributes = attributes;
    return h;
}

std::uint16_t legacy_checksum_update(std::uint16_t sum, const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        sum = static_cast<std::uint16_t>(sum + data[i]);
        sum = static_cast<std::uint16_t>(sum << 1 | sum >> 15);
    }
    return sum;
}

}  // namespace archiver::archive
