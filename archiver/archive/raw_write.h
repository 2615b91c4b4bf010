// RawWrite, the header writer: a block is built field by field in little-endian order, two
// bytes reserved for its check at the front; finish() stores the low 16 bits of the CRC-32 of
// everything after the check (up to the end, or up to `crc_end` for a file header whose
// embedded comment carries its own check). The helpers below build the blocks this system
// writes, so their layout lives in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "archiver/archive/headers.h"

namespace archiver::archive {

class RawWrite {
public:
    RawWrite() { buf_.assign(2, 0); }
    void put8(std::uint32_t v) { buf_.push_back(static_cast<std::uint8_t>(v)); }
    void put16(std::uint32_t v)
    {
        put8(v);
        put8(v >> 8);
    }
    void put32(std::uint32_t v)
    {
        put16(v & 0xFFFFu);
        put16(v >> 16);
    }
    void put_bytes(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        buf_.insert(buf_.end(), p, p + size);
    }
    std::size_t size() const { return buf_.size(); }
    // Stores the check and hands the block over.
    std::vector<std::uint8_t> finish(std::size_t crc_end = SIZE_MAX);

private:
    std::vector<std::uint8_t> buf_;
};

// Whether a file of `unpacked_size` bytes needs the 64-bit size fields.
inline bool needs_large_sizes(std::uint64_t unpacked_size)
{
    return (unpacked_size >> 32) != 0 || unpacked_size > 0x80000000u;
}
inline std::size_t file_header_size(std::size_t name_size, bool large, std::size_t comment_size)
{
    return kFileHeaderSize + (large ? kFileHeaderHighSize : 0) + name_size + comment_size;
}

// The main header with `comment_block` (a whole CommentBlock, or empty) inside it.
std::vector<std::uint8_t> main_header_block(std::uint16_t flags,
                                            const std::vector<std::uint8_t>& comment_block);
// A CommentBlock around `stored` (the packed comment bytes).
std::vector<std::uint8_t> comment_block(std::uint16_t unpacked_size, std::uint8_t unpack_version,
                                        std::uint8_t method, std::uint32_t text_crc,
                                        const std::vector<std::uint8_t>& stored);
// A file header: the fields of `h` (its flags decide 0x100; header_size and name_size are
// computed), the stored name and an embedded comment block (flag 0x08 when not empty).
std::vector<std::uint8_t> file_header_block(const FileHeader& h, std::string_view stored_name,
                                            const std::vector<std::uint8_t>& comment);
// The sub-block that keeps the exact name `utf8_name` of the entry stored as `stored_name`.
std::vector<std::uint8_t> exact_name_block(std::string_view stored_name, std::string_view utf8_name);

}  // namespace archiver::archive
