#include "archiver/engine/block_encoder.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "archiver/engine/memory_stream_io.h"
#include "archiver/testing/memory_pack.h"
#include "archiver/testing/sample_data.h"
#include "archiver/testing/test_bit_writer.h"
#include "archiver/engine/unpack.h"

namespace archiver::engine {
namespace {

// Records each piece the encoder hands to the sink.
class PieceSink : public MemoryStreamIO {
public:
    void pack_write(const std::uint8_t* buffer, std::size_t size) override
    {
        pieces.push_back(size);
        MemoryStreamIO::pack_write(buffer, size);
    }
    std::vector<std::size_t> pieces;
};

// The reference is the tests' own bit-at-a-time writer.
TEST(BitWriter, MatchesAReferenceBitStringAndWritesWholeCipherBlocks)
{
    PieceSink sink;
    BlockEncoder enc(sink);
    testing::TestBitWriter ref;
    std::uint32_t x = 99;
    for (int i = 0; i < 40000; ++i) {
        const unsigned n = testing::next_random(x) % 17;   // 0..16
        const std::uint32_t v = n == 0 ? 0 : testing::next_random(x) & ((1u << n) - 1);
        enc.put_bits(n, v);
        ref.put(n, v);
    }
    enc.flush_bits();
    EXPECT_EQ(sink.output(), ref.bytes());
    ASSERT_GE(sink.pieces.size(), 2u);
    for (std::size_t i = 0; i + 1 < sink.pieces.size(); ++i)
        EXPECT_EQ(sink.pieces[i], kOutFlushSize);
}

TEST(BitWriter, FlushPadsWithZeroBitsAndResetForgetsPendingBits)
{
    MemoryStreamIO sink;
    BlockEncoder enc(sink);
    enc.put_bits(3, 0b101);
    enc.flush_bits();
    enc.put_bits(9, 0x1FF);
    enc.flush_bits();
    EXPECT_EQ(sink.output(), std::vector<std::uint8_t>({0xA0, 0xFF, 0x80}));
    enc.put_bits(5, 0x1F);
    enc.reset(false);
    enc.flush_bits();
    EXPECT_EQ(sink.output().size(), 3u);
}

TEST(Slots, EveryValueFallsInTheSlotWhoseRangeHoldsIt)
{
    for (unsigned v = 0; v < 256; ++v) {
        const unsigned s = length_slot(v);
        EXPECT_LE(kLengthBase[s], v);
        EXPECT_LT(v, kLengthBase[s] + (1u << kLengthBits[s]));
        const unsigned t = short_slot(v);
        EXPECT_LE(kShortBase[t], v);
        EXPECT_LT(v, kShortBase[t] + (1u << kShortBits[t]));
    }
    for (std::uint32_t v = 0; v < kWindowSize; v += (v < 4096 ? 1 : 97)) {
        const unsigned s = distance_slot(v);
        ASSERT_LE(kDistanceBase[s], v) << v;
        ASSERT_LT(v, kDistanceBase[s] + (1u << kDistanceBits[s])) << v;
    }
    EXPECT_EQ(distance_slot(kWindowSize - 1), 47u);
}

// A block of long matches in one length slot alone would give symbol 269 the all-zero code;
// literal 0 takes it instead, and the stream still decodes.
TEST(BlockEncoder, SingleSlotBlockGivesNewTableSymbolANonZeroCode)
{
    MemoryStreamIO sink;
    BlockEncoder enc(sink);
    enc.add_file_start(false);
    for (int i = 0; i < 3; ++i)
        enc.add_match(7, 0);   // length 10 at distance 1: the decoder's zeroed window
    enc.add_file_end();
    enc.finish();
    EXPECT_NE(enc.new_table_code(), 0u);
    EXPECT_EQ(testing::unpack_buffer(sink.output(), 30), std::vector<std::uint8_t>(30, 0));
}

TEST(BlockEncoder, EmptyBufferStillWritesATableBlock)
{
    MemoryStreamIO sink;
    BlockEncoder enc(sink);
    enc.encode_block();
    enc.flush_bits();
    // audio and keep bits, 19 four-bit lengths, then the coded table: at least 10 bytes.
    EXPECT_GE(sink.output().size(), 10u);
}

}  // namespace
}  // namespace archiver::engine
