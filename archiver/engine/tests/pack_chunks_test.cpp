#include "archiver/engine/pack_chunks.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archiver/engine/memory_stream_io.h"
#include "archiver/testing/memory_pack.h"
#include "archiver/testing/sample_data.h"

namespace archiver::engine {
namespace {

using testing::pack_buffer;
using testing::PackOptions;
using testing::seeded_bytes;
using testing::text_bytes;
using testing::unpack_buffer;

constexpr std::uint32_t k64K = 64u << 10;
constexpr std::uint32_t k1M = 1u << 20;

// Text, then noise that crosses the chunk boundary and repeats after it: 4.9 MB, two chunks.
std::vector<std::uint8_t> two_chunks()
{
    std::vector<std::uint8_t> v = text_bytes(kChunkSize - 300000, 1);
    const auto noise = seeded_bytes(500000, 2);
    v.insert(v.end(), noise.begin(), noise.end());
    v.insert(v.end(), noise.begin(), noise.end());
    const auto text = text_bytes(100000, 3);
    v.insert(v.end(), text.begin(), text.end());
    return v;
}

// Parses each chunk with parser (chunk index % parsers), in the order given, and replays them
// in stream order through one writing Pack: the packed data of one non-solid file.
std::vector<std::uint8_t> chunked_pack(const std::vector<std::uint8_t>& data, const PackOptions& o,
                                       std::size_t parsers, bool backwards = false)
{
    std::vector<std::unique_ptr<ChunkParser>> p;
    for (std::size_t i = 0; i < parsers; ++i)
        p.push_back(std::make_unique<ChunkParser>(o.dictionary));
    const std::size_t count = (data.size() + kChunkSize - 1) / kChunkSize;
    std::vector<std::vector<ChunkParse>> parses(count);
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t k = backwards ? count - 1 - n : n;
        const std::size_t at = k * kChunkSize;
        const std::size_t size = std::min(kChunkSize, data.size() - at);
        const std::size_t before = std::min<std::size_t>(at, o.dictionary);
        p[k % parsers]->parse({data.data() + at - before, before}, data.data() + at, std::vector<std::size_t>{size},
                              o.level_index, parses[k]);
    }
    MemoryStreamIO io;
    Pack pack(o.dictionary, io);
    pack.begin_replayed_file(false);
    for (std::size_t k = 0; k < count; ++k)
        pack.replay(parses[k][0], data.data() + k * kChunkSize);
    pack.end_replayed_file();
    pack.finish();
    return io.output();
}

// The written stream does not depend on which parser took which chunk, or in which order
// they were parsed; it decodes exactly, and costs little against one serial parse.
TEST(PackChunks, OutputIsTheSameWhicheverParserTookAChunkAndDecodes)
{
    const std::vector<std::uint8_t> data = two_chunks();
    for (const PackOptions& o : {PackOptions{0, k1M}, PackOptions{2, k1M}, PackOptions{3, 256u << 10},
                                 PackOptions{4, k64K}}) {
        SCOPED_TRACE("level " + std::to_string(o.level_index + 1) + " dict " + std::to_string(o.dictionary >> 10));
        const std::vector<std::uint8_t> one = chunked_pack(data, o, 1);
        EXPECT_EQ(chunked_pack(data, o, 2, true), one);
        ASSERT_EQ(unpack_buffer(one, data.size()), data);
        const std::size_t serial = pack_buffer(data, o).size();
        EXPECT_LT(one.size(), serial + serial / 50);
    }
}

// The window of a chunk holds the bytes before it: a repeat of them is found at the chunk's
// first byte, and coded as a match.
TEST(PackChunks, AChunkFindsMatchesInTheBytesBeforeIt)
{
    const auto noise = seeded_bytes(kChunkSize, 5);
    std::vector<std::uint8_t> data = noise;
    data.insert(data.end(), noise.end() - 300000, noise.end());
    for (int level : {0, 2, 4}) {
        SCOPED_TRACE(level);
        ChunkParser parser(k1M);
        std::vector<ChunkParse> parse;
        parser.parse({data.data() + kChunkSize - k1M, k1M}, data.data() + kChunkSize,
                     std::vector<std::size_t>{300000}, level, parse);
        ASSERT_EQ(parse.size(), 1u);
        ASSERT_FALSE(parse[0].steps.empty());
        EXPECT_EQ((parse[0].steps[0].match & 0xFFFFFu) + 1, 300000u);
        if (level == 4) {
            EXPECT_EQ(parse[0].steps[0].literals, 0u);   // the tree keeps every position
        }
        const std::vector<std::uint8_t> packed = chunked_pack(data, {level, k1M}, 2);
        EXPECT_LT(packed.size(), kChunkSize + 20000);
        ASSERT_EQ(unpack_buffer(packed, data.size()), data);
    }
}

}  // namespace
}  // namespace archiver::engine
