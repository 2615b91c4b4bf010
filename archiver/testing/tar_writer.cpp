#include "archiver/testing/tar_writer.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include <zlib.h>

namespace archiver::testing {

namespace {

void put_octal(std::uint8_t* field, std::size_t size, std::uint64_t value)
{
    // size - 1 octal digits with leading zeros, then the NUL.
    field[size - 1] = 0;
    for (std::size_t i = size - 1; i-- > 0; value >>= 3)
        field[i] = static_cast<std::uint8_t>('0' + (value & 7));
}

}  // namespace

std::vector<std::uint8_t> tar_bytes(const std::vector<TarMember>& members)
{
    std::vector<std::uint8_t> out;
    for (const TarMember& m : members) {
        std::uint8_t h[512] = {};
        std::memcpy(h, m.name.data(), std::min<std::size_t>(m.name.size(), 100));
        put_octal(h + 100, 8, m.mode);
        put_octal(h + 108, 8, 0);
        put_octal(h + 116, 8, 0);
        put_octal(h + 124, 12, m.type == '0' ? m.data.size() : 0);
        put_octal(h + 136, 12, static_cast<std::uint64_t>(m.mtime));
        std::memset(h + 148, ' ', 8);
        h[156] = static_cast<std::uint8_t>(m.type);
        std::memcpy(h + 157, m.link.data(), std::min<std::size_t>(m.link.size(), 100));
        std::memcpy(h + 257, "ustar", 6);
        std::memcpy(h + 263, "00", 2);
        unsigned sum = 0;
        for (std::uint8_t b : h)
            sum += b;
        put_octal(h + 148, 7, sum);                    // six digits, NUL, and the space stays
        out.insert(out.end(), h, h + 512);
        if (m.type == '0') {
            out.insert(out.end(), m.data.begin(), m.data.end());
            out.resize((out.size() + 511) / 512 * 512, 0);
        }
    }
    out.resize(out.size() + 1024, 0);
    return out;
}

std::vector<std::uint8_t> gzip_bytes(const std::vector<std::uint8_t>& data, const std::string& name)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    gz_header header{};
    std::string stored = name;
    if (!name.empty()) {
        header.name = reinterpret_cast<Bytef*>(stored.data());
        deflateSetHeader(&z, &header);
    }
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + 64 + name.size());
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

}  // namespace archiver::testing
