#include "archiver/engine/pack_chunks.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archiver/engine/memory_stream_io.h"
#include "archiver/testing/memory_pack.h"
#include "archiver/testing/sample_data.h"
#include "archiver/engine/unpack.h"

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

// Pieces of a chunk are files of a solid run: each is parsed up to its own end, so replayed
// with its file markers each decodes as an entry of its own, continuing the run. The run
// crosses a chunk boundary inside a file and has an empty file at the boundary.
TEST(PackChunks, PiecesAreSolidFilesThatDecodeOneByOne)
{
    std::vector<std::vector<std::uint8_t>> files = {text_bytes(3000000, 6), text_bytes(kChunkSize - 3000000, 6),
                                                    {},
                                                    seeded_bytes(70000, 7),
                                                    text_bytes(10000, 6)};
    files.back().insert(files.back().end(), files[3].begin(), files[3].end());   // a repeat across files
    // Chunk 0 holds files 0 and 1 (ending at its end); chunk 1 the empty file and files 3, 4.
    std::vector<std::uint8_t> stream;
    for (const auto& f : files)
        stream.insert(stream.end(), f.begin(), f.end());
    ASSERT_GT(stream.size(), kChunkSize);
    for (int level : {0, 2, 3}) {
        SCOPED_TRACE(level);
        ChunkParser parser(k1M);
        std::vector<ChunkParse> first, second;
        parser.parse({}, stream.data(), std::vector<std::size_t>{files[0].size(), files[1].size()}, level, first);
        parser.parse({stream.data() + kChunkSize - k1M, k1M}, stream.data() + kChunkSize,
                     std::vector<std::size_t>{0, files[3].size(), files[4].size()}, level, second);
        MemoryStreamIO io;
        testing::FileBoundaries hooks(io);
        Pack pack(k1M, io);
        pack.set_file_hooks(&hooks);
        const std::uint8_t* data = stream.data();
        std::size_t index = 0;
        for (const std::vector<ChunkParse>* chunk : {&first, &second})
            for (const ChunkParse& piece : *chunk) {
                pack.begin_replayed_file(index > 0);
                pack.replay(piece, data);
                pack.end_replayed_file();
                data += files[index++].size();
            }
        pack.finish();
        const std::vector<std::vector<std::uint8_t>> parts = hooks.parts(io.output());
        ASSERT_EQ(parts.size(), files.size());
        MemoryStreamIO out;
        Unpack unpack(out);
        unpack.init_window(nullptr);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            SCOPED_TRACE(i);
            out.set_input(parts[i]);
            out.rewind();
            unpack.set_bytes_left(static_cast<std::int64_t>(files[i].size()));
            unpack.unpack(true, i > 0);
            ASSERT_TRUE(out.output() == files[i]);
        }
        EXPECT_LT(parts[4].size(), 20000u);   // file 4 found file 3's noise in the window
    }
}

}  // namespace
}  // namespace archiver::engine
