#include "archiver/engine/crc32.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "archiver/testing/sample_data.h"

namespace archiver::engine {
namespace {

using testing::seeded_bytes;

std::span<const std::uint8_t> bytes_of(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Crc32, KnownVectors)
{
    EXPECT_EQ(crc32_of(bytes_of("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc32_of(bytes_of("")), 0u);
    EXPECT_EQ(crc32_update(kCrcInit, nullptr, 0), kCrcInit);
    EXPECT_EQ(crc32_of(bytes_of("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
    EXPECT_EQ(header_crc16(bytes_of("123456789")), 0x3926u);
}

// zlib's crc32() is the control: same polynomial, same start value and final complement.
// The lengths cross every kernel boundary (table head and tail, 16- and 64-byte strides).
TEST(Crc32, MatchesZlibAcrossLengths)
{
    for (std::size_t len : {0, 1, 3, 4, 7, 8, 15, 16, 17, 63, 64, 65, 127, 128, 129, 191, 255, 256,
                            4096, 4111, 65537, 1048576 + 5}) {
        SCOPED_TRACE(len);
        const std::vector<std::uint8_t> data = seeded_bytes(len, static_cast<std::uint32_t>(len));
        const auto control = static_cast<std::uint32_t>(::crc32(0L, data.data(), static_cast<uInt>(data.size())));
        EXPECT_EQ(crc32_of(data), control);
        EXPECT_EQ(~crc32_update_tables(kCrcInit, data.data(), data.size()), control);
    }
}

TEST(Crc32, IncrementalEqualsOneShot)
{
    const std::vector<std::uint8_t> data = seeded_bytes(10000, 7);
    const std::uint32_t whole = crc32_of(data);
    for (std::size_t piece : {1, 5, 16, 100, 129, 4097}) {
        SCOPED_TRACE(piece);
        std::uint32_t reg = kCrcInit;
        for (std::size_t pos = 0; pos < data.size(); pos += piece)
            reg = crc32_update(reg, data.data() + pos, std::min(piece, data.size() - pos));
        EXPECT_EQ(~reg, whole);
    }
}

TEST(Crc32, UnalignedStartsAgree)
{
    const std::vector<std::uint8_t> data = seeded_bytes(3000, 11);
    for (std::size_t offset = 0; offset < 16; ++offset) {
        SCOPED_TRACE(offset);
        const std::uint8_t* p = data.data() + offset;
        const std::size_t n = data.size() - offset;
        EXPECT_EQ(~crc32_update(kCrcInit, p, n), ::crc32(0L, p, static_cast<uInt>(n)));
    }
}

TEST(Crc32, TableIsTheByteStep)
{
    const auto& t = crc_table();
    EXPECT_EQ(t[0], 0u);
    EXPECT_EQ(t[1], 0x77073096u);
    EXPECT_EQ(t[255], 0x2D02EF8Du);
}

}  // namespace
}  // namespace archiver::engine
