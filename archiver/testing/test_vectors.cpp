#include "archiver/testing/test_vectors.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

namespace archiver::testing {
namespace {

constexpr std::array<std::uint8_t, 7> kMarker = {0x51, 0x7A, 0x61, 0x21, 0x1A, 0x07, 0x00};
constexpr std::size_t kSfxSearchSize = 131056 + 7;
constexpr std::uint8_t kFileHeader = 0x74;

std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t pos, int size)
{
    std::uint32_t v = 0;
    for (int i = size; i-- > 0;)
        v = (v << 8) | b[pos + static_cast<std::size_t>(i)];
    return v;
}

}  // namespace

std::optional<std::filesystem::path> vectors_dir()
{
    const std::filesystem::path dir = std::filesystem::path(ZVIT_SHARED_DIR) / "vectors";
    if (!std::filesystem::exists(dir / "manifest.json"))
        return std::nullopt;
    return dir;
}

std::vector<VectorEntry> read_qza_entries(const std::filesystem::path& archive)
{
    std::ifstream in(archive, std::ios::binary);
    const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in), {}};
    const auto search_end = b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), kSfxSearchSize));
    const auto marker = std::search(b.begin(), search_end, kMarker.begin(), kMarker.end());
    if (marker == search_end)
        return {};
    std::size_t pos = static_cast<std::size_t>(marker - b.begin()) + kMarker.size();
    if (pos + 13 > b.size())
        return {};
    pos += le(b, pos + 5, 2);   // main header, comment included

    std::vector<VectorEntry> entries;
    while (pos + 7 <= b.size()) {
        const std::uint8_t type = b[pos + 2];
        const std::uint32_t flags = le(b, pos + 3, 2);
        const std::uint32_t header_size = le(b, pos + 5, 2);
        if (header_size < 7)
            break;
        std::uint64_t data_size = 0;
        if (flags & 0x8000) {
            if (pos + 11 > b.size())
                break;
            data_size = le(b, pos + 7, 4);
        }
        if (type == kFileHeader) {
            if (pos + 32 > b.size())
                break;
            VectorEntry e;
            e.flags = static_cast<std::uint16_t>(flags);
            e.unpacked_size = le(b, pos + 11, 4);
            e.file_crc = le(b, pos + 16, 4);
            e.unpack_version = b[pos + 24];
            e.method = b[pos + 25];
            const std::uint32_t name_size = le(b, pos + 26, 2);
            std::size_t name_pos = pos + 32;
            if (flags & 0x100) {
                data_size |= std::uint64_t{le(b, pos + 32, 4)} << 32;
                e.unpacked_size |= std::uint64_t{le(b, pos + 36, 4)} << 32;
                name_pos += 8;
            }
            if (name_pos + name_size > b.size())
                break;
            e.name.assign(b.begin() + static_cast<std::ptrdiff_t>(name_pos),
                b.begin() + static_cast<std::ptrdiff_t>(name_pos + name_size));
            const std::size_t data_pos = pos + header_size;
            if (data_pos + data_size > b.size())
                break;
            e.packed.assign(b.begin() + static_cast<std::ptrdiff_t>(data_pos),
                b.begin() + static_cast<std::ptrdiff_t>(data_pos + data_size));
            entries.push_back(std::move(e));
        }
        const std::uint64_t next = pos + header_size + data_size;
        if (next <= pos)
            break;
        pos = static_cast<std::size_t>(next);
    }
    return entries;
}

}  // namespace archiver::testing
