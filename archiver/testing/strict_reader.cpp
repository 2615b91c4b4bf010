#include "archiver/testing/strict_reader.h"

#include <fstream>
#include <iterator>

#include <iconv.h>

#include "archiver/engine/crc32.h"
#include "archiver/engine/memory_stream_io.h"
#include "archiver/engine/unpack.h"

namespace archiver::testing {

namespace {

std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(le16(b, at)) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}

std::string from_cp866(const std::string& oem)
{
    iconv_t cd = ::iconv_open("UTF-8", "CP866");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return oem;
    std::string out(oem.size() * 4, '\0');
    char* in = const_cast<char*>(oem.data());
    std::size_t in_left = oem.size();
    char* o = out.data();
    std::size_t o_left = out.size();
    ::iconv(cd, &in, &in_left, &o, &o_left);
    ::iconv_close(cd);
    out.resize(out.size() - o_left);
    return out;
}

}  // namespace

StrictListing strict_read(const std::filesystem::path& archive)
{
    std::ifstream in(archive, std::ios::binary);
    const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    StrictListing listing;
    const std::uint8_t marker[7] = {0x51, 0x7A, 0x61, 0x21, 0x1A, 0x07, 0x00};
    if (b.size() < 20 || !std::equal(marker, marker + 7, b.begin()) || b[9] != 0x73)
        return listing;
    const std::vector<std::uint8_t> main(b.begin() + 7, b.begin() + 20);
    if (engine::header_crc16({main.data() + 2, 11}) != le16(main, 0))
        return listing;
    listing.is_archive = true;
    const bool solid = (le16(main, 3) & 0x08) != 0;
    engine::MemoryStreamIO io;
    engine::Unpack unpack(io);
    unpack.init_window(nullptr);

    std::uint64_t pos = 7 + le16(main, 5);
    while (pos + 7 <= b.size()) {
        const std::uint8_t type = b[pos + 2];
        const std::uint16_t flags = le16(b, pos + 3);
        const std::uint16_t header_size = le16(b, pos + 5);
        if (header_size < 7 || pos + header_size > b.size())
            return listing;
        std::uint64_t data_size = (flags & 0x8000) != 0 ? le32(b, pos + 7) : 0;
        if (type != 0x74) {
            ++listing.skipped_blocks;
            pos += header_size + data_size;
            continue;
        }
        const bool large = (flags & 0x100) != 0;
        if (header_size < (large ? 40 : 32))
            return listing;
        std::uint64_t unpacked = le32(b, pos + 11);
        if (large) {
            data_size |= static_cast<std::uint64_t>(le32(b, pos + 32)) << 32;
            unpacked |= static_cast<std::uint64_t>(le32(b, pos + 36)) << 32;
        }
        const std::size_t name_at = pos + (large ? 40 : 32);
        const std::uint16_t name_size = le16(b, pos + 26);
        const std::uint64_t data_at = pos + header_size;
        if (name_at + name_size > b.size() || data_at + data_size > b.size())
            return listing;
        StrictEntry e;
        e.name = from_cp866(std::string(b.begin() + static_cast<std::ptrdiff_t>(name_at),
                                        b.begin() + static_cast<std::ptrdiff_t>(name_at + name_size)));
        e.size = unpacked;
        e.is_folder = (flags & 0xE0) == 0xE0;
        e.crc_ok = e.is_folder;
        if (!e.is_folder) {
            const std::vector<std::uint8_t> packed(b.begin() + static_cast<std::ptrdiff_t>(data_at),
                                                   b.begin() + static_cast<std::ptrdiff_t>(data_at + data_size));
            std::vector<std::uint8_t> data;
            if (b[pos + 25] == 0x30) {
                data = packed;
            } else {
                io.set_input(packed);
                io.output().clear();
                unpack.set_bytes_left(static_cast<std::int64_t>(unpacked));
                unpack.unpack(true, solid && (flags & 0x10) != 0);
                data = io.output();
            }
            e.crc_ok = data.size() == unpacked && engine::crc32_of(data) == le32(b, pos + 16);
        }
        listing.entries.push_back(std::move(e));
        pos = data_at + data_size;
    }
    listing.reached_end = pos == b.size();
    return listing;
}

}  // namespace archiver::testing
