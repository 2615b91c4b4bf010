// The older method's decoder on streams written here bit by bit, and on input that is not a
// stream at all. The shared vectors (unpack_vectors_test.cpp) cover the method's paths as an
// independent encoder uses them: literal mode, far matches, the short-length bias, solid runs.
#include <gtest/gtest.h>

#include "archiver/engine/memory_stream_io.h"
#include "archiver/testing/test_bit_writer.h"
#include "archiver/engine/unpack.h"
#include "archiver/engine/unpack_old.h"

namespace archiver::engine {
namespace {

using testing::TestBitWriter;

std::vector<std::uint8_t> decode(Unpack& u, MemoryStreamIO& io, const std::vector<std::uint8_t>& packed,
    std::int64_t size, bool solid)
{
    io.set_input(packed);
    io.rewind();
    u.set_bytes_left(size);
    u.unpack(/*current_method=*/false, solid);
    return io.output();
}

// One literal from the initial tables: a flag rank 1 gives the flag byte 0xFF (flag_order
// starts with value (256 - i) mod 256 at i), whose first bit with equal weights is a literal;
// with avg_lit at its start of 0x3500 the literal rank comes from rank1, and lit_order starts
// as the identity.
std::vector<std::uint8_t> one_literal_a()
{
    TestBitWriter w;
    w.put(5, 0b00001);        // rank2, 5 bits: (0x0800 >> 11) + 0 = rank 1
    w.put(8, 0b11100101);     // rank1, 8 bits: ((0xE500 - 57344) >> 8) + 60 = 65, 'A'
    return w.bytes();
}

TEST(UnpackOld, EntryThatIsNotSolidStartsFromTheInitialTables)
{
    MemoryStreamIO io;
    Unpack u(io);
    u.init_window(nullptr);
    EXPECT_EQ(decode(u, io, one_literal_a(), 1, false), std::vector<std::uint8_t>{'A'});
    // Again not solid: the tables the first literal moved are set up afresh.
    EXPECT_EQ(decode(u, io, one_literal_a(), 1, false), std::vector<std::uint8_t>{'A'});
    // Solid: flag rank 1 now holds the entry that rank 0 had (value 0, all bits clear), so
    // the same bits are a short match (code 1110 of short_a: length 3 + 2) at distance
    // short_dist_order[29] + 1 = 30, which reaches the zeroed window before 'A'.
    EXPECT_EQ(decode(u, io, one_literal_a(), 1, true), std::vector<std::uint8_t>(5, 0));
    EXPECT_EQ(u.bytes_left(), -5);
}

// Declared sizes far beyond the data: the decoder ends once the packed bytes are used up (or
// a read fails) instead of decoding stale bits up to the declared size.
TEST(UnpackOld, InputThatEndsOrFailsEndsTheEntry)
{
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        MemoryStreamIO io;
        Unpack u(io);
        u.init_window(nullptr);
        io.set_input(std::vector<std::uint8_t>(9000, 0xA7));
        if (fail)
            io.set_read_failure_at(100);
        u.set_bytes_left(std::int64_t{1} << 40);
        u.unpack(false, false);
        EXPECT_EQ(u.bytes_left(), -1);
        EXPECT_TRUE(u.is_input_ended());
        // At most one step per input bit, each of at most one match.
        EXPECT_LE(io.output().size(), std::size_t{9000} * 8 * OldMethodDecoder::kMaxMatchLength);
    }
}

}  // namespace
}  // namespace archiver::engine
