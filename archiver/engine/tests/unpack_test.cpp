#include "archiver/engine/unpack.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "archiver/engine/alphabets.h"
#include "archiver/engine/memory_stream_io.h"
#include "archiver/testing/test_bit_writer.h"

namespace archiver::engine {
namespace {

using testing::lz_lengths;
using testing::put_table_block;
using testing::TestBitWriter;
using testing::TestCode;

// A complete code over the given symbols of an n-symbol alphabet (lengths d-1 and d).
TestCode complete_code(std::size_t n, const std::vector<unsigned>& symbols)
{
    unsigned d = 1;
    while ((1u << d) < symbols.size())
        ++d;
    const std::size_t shorter = (std::size_t{1} << d) - symbols.size();
    std::map<unsigned, unsigned> lens;
    for (std::size_t i = 0; i < symbols.size(); ++i)
        lens[symbols[i]] = i < shorter ? d - 1 : d;
    return TestCode::of(n, lens);
}

const TestCode kNoDistances = TestCode::of(kDistanceSymbols, {{0, 1}, {1, 1}});
const TestCode kNoRepeats = TestCode::of(kRepeatLengthSymbols, {{0, 1}, {1, 1}});

class UnpackStream : public ::testing::Test {
protected:
    void SetUp() override { unpack.init_window(nullptr); }

    std::vector<std::uint8_t> run(const std::vector<std::uint8_t>& packed, std::int64_t size, bool solid = false)
    {
        io.set_input(packed);
        io.rewind();
        unpack.set_bytes_left(size);
        unpack.unpack(true, solid);
        return io.output();
    }

    MemoryStreamIO io;
    Unpack unpack{io};
};

TEST_F(UnpackStream, DistanceOneLengthTenRepeatsPreviousByte)
{
    const TestCode main = TestCode::of(kMainSymbols, {{'A', 2}, {'B', 2}, {kSymbolNewTable, 2}, {277, 2}});
    TestBitWriter w;
    put_table_block(w, false, false, 1, lz_lengths(main, kNoDistances, kNoRepeats));
    main.put(w, 'A');                 // literal
    main.put(w, 277);                 // length slot 7: 7 + 3 = 10, no extra bits
    kNoDistances.put(w, 0);           // distance slot 0: distance 1, no extra bits
    main.put(w, 'B');                 // literal
    EXPECT_EQ(run(w.bytes(), 12), std::vector<std::uint8_t>({'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'B'}));
    EXPECT_EQ(unpack.bytes_left(), -1);
    EXPECT_FALSE(unpack.is_input_ended());
}

TEST_F(UnpackStream, ZeroRunOf139IsOneLongRunAndOneDelta)
{
    // Main lengths: 'A' (65) = 2, 205 = 2, 269 = 1, all else 0; 138 zeros from 66 and the
    // 139th (entry 204) sent as a delta symbol.
    const TestCode lc = testing::default_length_code();
    TestBitWriter w;
    w.put(1, 0);                                  // audio flag: LZ block
    w.put(1, 0);                                  // keep flag: previous lengths count as 0
    for (unsigned s = 0; s < 19; ++s)
        w.put(4, lc.lengths[s]);                  // length-alphabet lengths
    lc.put(w, 18), w.put(7, 54);                  // entries 0..64: 65 zeros
    lc.put(w, 2);                                 // entry 65: length 2
    lc.put(w, 18), w.put(7, 127);                 // entries 66..203: 138 zeros
    lc.put(w, 0);                                 // entry 204: the 139th zero, as delta 0
    lc.put(w, 2);                                 // entry 205: length 2
    lc.put(w, 18), w.put(7, 52);                  // entries 206..268: 63 zeros
    lc.put(w, 1);                                 // entry 269: length 1
    lc.put(w, 18), w.put(7, 93);                  // entries 270..373: 104 zeros
    w.put(2, 0b10);                               // 'A' (codes: 269 = 0, 65 = 10, 205 = 11)
    w.put(2, 0b11);                               // 205
    w.put(2, 0b10);                               // 'A'
    EXPECT_EQ(run(w.bytes(), 3), std::vector<std::uint8_t>({'A', 205, 'A'}));
    EXPECT_EQ(unpack.table_lengths()[204], 0);
    EXPECT_EQ(unpack.table_lengths()[205], 2);
    EXPECT_EQ(unpack.prev_lengths()[269], 1);
}

TEST_F(UnpackStream, NewTableSymbolWithAllZeroCodeStartsNextBlock)
{
    const TestCode first = TestCode::of(kMainSymbols, {{'A', 2}, {'B', 2}, {kSymbolNewTable, 1}});
    const TestCode second = TestCode::of(kMainSymbols, {{'B', 1}, {'C', 2}, {kSymbolNewTable, 2}});
    const auto first_lengths = lz_lengths(first, kNoDistances, kNoRepeats);
    TestBitWriter w;
    put_table_block(w, false, false, 1, first_lengths);
    first.put(w, 'A');
    w.put(1, 0);                                  // 269: the all-zero one-bit code
    put_table_block(w, false, true, 1, lz_lengths(second, kNoDistances, kNoRepeats), first_lengths);
    second.put(w, 'B');
    second.put(w, 'C');
    EXPECT_EQ(run(w.bytes(), 3), std::vector<std::uint8_t>({'A', 'B', 'C'}));
}

// Regression: zero bits past the end decoded as the all-zero new-table code forever, so the
// entry never ended; and stale literal bits filled any declared size.
TEST_F(UnpackStream, DecodingStopsWhenInputIsUsedUp)
{
    struct Case {
        const char* name;
        std::map<unsigned, unsigned> lengths;
        unsigned symbol;
    };
    for (const Case& c : {Case{"269 has the all-zero code", {{'A', 2}, {'B', 2}, {kSymbolNewTable, 1}}, 'A'},
             Case{"literal has the all-zero code", {{'A', 1}, {kSymbolNewTable, 1}}, 'A'}}) {
        SCOPED_TRACE(c.name);
        const TestCode main = TestCode::of(kMainSymbols, c.lengths);
        TestBitWriter w;
        put_table_block(w, false, false, 1, lz_lengths(main, kNoDistances, kNoRepeats));
        for (int i = 0; i < 8; ++i)
            main.put(w, c.symbol);
        const std::vector<std::uint8_t> out = run(w.bytes(), std::int64_t{1} << 40);
        ASSERT_GE(out.size(), 8u);
        EXPECT_LE(out.size(), 8u + 16u);   // the padding bits and the bit reader's slack at most
        EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), 'A'));
        EXPECT_TRUE(unpack.is_input_ended());
        EXPECT_EQ(unpack.bytes_left(), -1);
        unpack.unpack(true, true);         // a further call has nothing to do
    }
}

TEST_F(UnpackStream, MatchesAcrossWindowEndWrapTheOutput)
{
    std::vector<unsigned> symbols;
    for (unsigned s = 0; s <= 256; ++s)
        symbols.push_back(s);
    symbols.push_back(kSymbolNewTable);
    symbols.push_back(297);
    const TestCode main = complete_code(kMainSymbols, symbols);
    const TestCode dist = TestCode::of(kDistanceSymbols, {{15, 1}, {0, 1}});
    TestBitWriter w;
    put_table_block(w, false, false, 1, lz_lengths(main, dist, kNoRepeats));
    for (unsigned s = 0; s < 256; ++s)
        main.put(w, s);                           // literals 0..255
    main.put(w, 297);                             // length slot 27: 224 + 3 + extra
    w.put(5, 31);                                 // extra: length 258
    dist.put(w, 15);                              // distance slot 15: 192 + 1 + extra
    w.put(6, 63);                                 // extra: distance 256
    constexpr int kRepeats = 4100;                // 256 + 4101 * 258 bytes > 1 MB
    for (int i = 0; i < kRepeats; ++i)
        main.put(w, kSymbolRepeatLast);           // the last match again
    const std::size_t size = 256 + (kRepeats + 1) * 258;
    const std::vector<std::uint8_t> out = run(w.bytes(), static_cast<std::int64_t>(size));
    ASSERT_EQ(out.size(), size);
    for (std::size_t i = 0; i < size; ++i)
        if (out[i] != static_cast<std::uint8_t>(i))
            FAIL() << "byte " << i;
    EXPECT_TRUE(unpack.window_wrapped());
    EXPECT_TRUE(unpack.wrote_any());
    EXPECT_EQ(unpack.flushed_pos(), size & kWindowMask);
    EXPECT_EQ(unpack.prev_match_len(), 258u);
    EXPECT_EQ(unpack.prev_match_dist(), 256u);
}

TEST_F(UnpackStream, AudioChannelsCycleAndFewerChannelsRestartAtZero)
{
    auto audio_lengths = [](const std::vector<unsigned>& delta_per_channel) {
        std::vector<std::uint8_t> l;
        for (unsigned d : delta_per_channel) {
            const TestCode c = TestCode::of(kAudioSymbols, {{d, 1}, {kAudioSymbolNewTable, 1}});
            l.insert(l.end(), c.lengths.begin(), c.lengths.end());
        }
        return l;
    };
    // Each channel's code: its one delta = "0", the new-table symbol 256 = "1".
    TestBitWriter w;
    put_table_block(w, true, false, 3, audio_lengths({1, 2, 3}));
    for (int i = 0; i < 5; ++i)
        w.put(1, 0);                              // deltas on channels 0, 1, 2, 0, 1
    w.put(1, 1);                                  // channel 2's new-table symbol
    put_table_block(w, true, false, 2, audio_lengths({9, 7}));
    for (int i = 0; i < 3; ++i)
        w.put(1, 0);                              // deltas on channels 0, 1, 0
    const std::vector<std::uint8_t> out = run(w.bytes(), 8);
    ASSERT_EQ(out.size(), 8u);
    // With zero weights the prediction is the channel's previous byte: fresh channels give
    // -delta, and byte 5 is channel 0 again (previous byte out[3]) with the new table's 9.
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 254);
    EXPECT_EQ(out[2], 253);
    EXPECT_EQ(out[3], 255 - 1);
    EXPECT_EQ(out[5], out[3] - 9);
    EXPECT_EQ(unpack.channels(), 2u);
    EXPECT_EQ(unpack.next_channel(), 1u);
    EXPECT_EQ(unpack.audio_channels()[0].sample_count, 4u);
    EXPECT_EQ(unpack.audio_channels()[1].sample_count, 3u);
    EXPECT_EQ(unpack.audio_channels()[2].sample_count, 1u);
}

TEST_F(UnpackStream, SolidEntryAfterAudioBlockKeepsAudioTables)
{
    const TestCode ch = TestCode::of(kAudioSymbols, {{10, 1}, {kAudioSymbolNewTable, 1}});
    TestBitWriter first;
    put_table_block(first, true, false, 1, ch.lengths);
    for (int i = 0; i < 4; ++i)
        ch.put(first, 10);                        // four deltas of 10
    const std::vector<std::uint8_t> out1 = run(first.bytes(), 4);

    TestBitWriter second;                         // no table block: the audio table goes on
    for (int i = 0; i < 3; ++i)
        ch.put(second, 10);
    const std::vector<std::uint8_t> out2 = run(second.bytes(), 3, /*solid=*/true);

    AudioChannel control;
    std::int32_t cross = 0;
    std::vector<std::uint8_t> want;
    for (int i = 0; i < 7; ++i)
        want.push_back(audio_decode(control, cross, 10));
    std::vector<std::uint8_t> got = out1;
    got.insert(got.end(), out2.begin(), out2.end());
    EXPECT_EQ(got, want);
    EXPECT_TRUE(unpack.is_audio_block());
    EXPECT_EQ(unpack.audio_channels()[0].sample_count, 7u);
}

TEST_F(UnpackStream, RepeatAtFirstEntryRepeatsZero)
{
    const TestCode lc = testing::default_length_code();
    const TestCode main = TestCode::of(kMainSymbols, {{'A', 1}, {kSymbolNewTable, 1}});
    TestBitWriter w;
    w.put(1, 0);                                  // audio flag: LZ block
    w.put(1, 0);                                  // keep flag
    for (unsigned s = 0; s < 19; ++s)
        w.put(4, lc.lengths[s]);                  // length-alphabet lengths
    lc.put(w, 16), w.put(2, 0);                   // entries 0..2: repeat of nothing (reads as 0)
    std::vector<std::uint8_t> rest = lz_lengths(main, kNoDistances, kNoRepeats);
    rest.erase(rest.begin(), rest.begin() + 3);
    // The remaining 371 entries by the helper's coding, without its header fields.
    for (std::size_t p = 0; p < rest.size(); ++p)
        lc.put(w, rest[p]);
    main.put(w, 'A');
    EXPECT_EQ(run(w.bytes(), 1), std::vector<std::uint8_t>({'A'}));
    EXPECT_EQ(unpack.table_lengths()[0], 0);
}

// Lengths that do not form a usable code must still decode to symbols and end, within the
// declared size plus one match, without touching anything outside the buffers.
TEST_F(UnpackStream, BrokenCodesDecodeAndEnd)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> lengths;
    };
    std::vector<std::uint8_t> oversubscribed(kLzTableSymbols, 1);
    std::vector<std::uint8_t> incomplete(kLzTableSymbols, 0);
    incomplete[270] = 3;
    std::vector<std::uint8_t> empty(kLzTableSymbols, 0);
    std::vector<std::uint8_t> long_codes(kLzTableSymbols, 15);
    for (const Case& c : {Case{"over-subscribed", oversubscribed}, Case{"incomplete", incomplete},
             Case{"empty", empty}, Case{"all 15 bits", long_codes}}) {
        SCOPED_TRACE(c.name);
        TestBitWriter w;
        put_table_block(w, false, false, 1, c.lengths);
        for (int i = 0; i < 3000; ++i)
            w.put(13, static_cast<std::uint32_t>(i * 2654435761u >> 19));   // arbitrary bits
        constexpr std::int64_t kSize = 5000;
        const std::vector<std::uint8_t> out = run(w.bytes(), kSize);
        EXPECT_LE(out.size(), static_cast<std::size_t>(kSize) + 260);
        EXPECT_EQ(unpack.bytes_left() < 0, true);
    }
}

TEST_F(UnpackStream, TruncatedTableBlockKeepsPreviousTables)
{
    const TestCode main = TestCode::of(kMainSymbols, {{'A', 2}, {'B', 2}, {kSymbolNewTable, 1}});
    TestBitWriter w;
    put_table_block(w, false, false, 1, lz_lengths(main, kNoDistances, kNoRepeats));
    main.put(w, 'A');
    ASSERT_EQ(run(w.bytes(), 1), std::vector<std::uint8_t>({'A'}));
    const auto before = unpack.table_lengths();
    const std::vector<std::uint8_t> tables(before.begin(), before.end());

    TestBitWriter cut;                            // solid entry: 269, then a table block cut short
    main.put(cut, kSymbolNewTable);
    cut.put(1, 0);                                // audio flag
    cut.put(1, 0);                                // keep flag 0: clears the previous lengths
    cut.put(4, 1);                                // first length-alphabet length, then nothing
    run(cut.bytes(), 10, /*solid=*/true);
    EXPECT_TRUE(unpack.is_input_ended());
    EXPECT_EQ(std::vector<std::uint8_t>(unpack.table_lengths().begin(), unpack.table_lengths().end()), tables);
    EXPECT_EQ(unpack.prev_lengths()['A'], 0);     // keep = 0 has taken effect

    TestBitWriter more;                           // the old tables are still in force
    main.put(more, 'B');
    EXPECT_EQ(run(more.bytes(), 1, /*solid=*/true), std::vector<std::uint8_t>({'B'}));
}

TEST_F(UnpackStream, ReadFailures)
{
    const TestCode main = complete_code(kMainSymbols, [] {
        std::vector<unsigned> s;
        for (unsigned i = 0; i < 256; ++i)
            s.push_back(i);
        s.push_back(kSymbolNewTable);
        return s;
    }());
    TestBitWriter w;
    put_table_block(w, false, false, 1, lz_lengths(main, kNoDistances, kNoRepeats));
    std::vector<std::uint8_t> want;
    for (int i = 0; i < 30000; ++i) {
        want.push_back(static_cast<std::uint8_t>(i * 7));
        main.put(w, want.back());
    }
    io.set_fail_reads(true);
    EXPECT_TRUE(run(w.bytes(), static_cast<std::int64_t>(want.size())).empty());
    EXPECT_EQ(io.write_count(), 0u);

    // The data ends where the failure is; the symbols read across that end decode from the
    // bit reader's stale bytes (at most 2 here, 9-bit codes), all before it are exact.
    constexpr std::size_t kStaleSymbols = 2;
    io.set_read_failure_at(8192 + 100);           // the first refill gets 100 bytes, then fails
    const std::vector<std::uint8_t> out = run(w.bytes(), static_cast<std::int64_t>(want.size()));
    EXPECT_TRUE(unpack.is_input_ended());
    ASSERT_GT(out.size(), 7000u);                 // about one byte per 8.5 bits
    ASSERT_LT(out.size(), want.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end() - kStaleSymbols, want.begin()));

    io.set_read_failure_at(5000);                 // a short first read, then the failure:
    const std::vector<std::uint8_t> head = run(w.bytes(), static_cast<std::int64_t>(want.size()));
    ASSERT_GT(head.size(), 4000u);                // what arrived before it is decoded
    EXPECT_TRUE(std::equal(head.begin(), head.end() - kStaleSymbols, want.begin()));
    EXPECT_TRUE(unpack.is_input_ended());

    io.set_read_failure_at(SIZE_MAX);
    io.set_read_piece_size(3);                    // short reads change nothing
    EXPECT_EQ(run(w.bytes(), static_cast<std::int64_t>(want.size())), want);
}

TEST_F(UnpackStream, EmptyEntryReadsItsTableBlock)
{
    const TestCode main = TestCode::of(kMainSymbols, {{'Z', 1}, {kSymbolNewTable, 1}});
    TestBitWriter w;
    put_table_block(w, false, false, 1, lz_lengths(main, kNoDistances, kNoRepeats));
    EXPECT_TRUE(run(w.bytes(), 0).empty());
    TestBitWriter next;
    main.put(next, 'Z');
    EXPECT_EQ(run(next.bytes(), 1, /*solid=*/true), std::vector<std::uint8_t>({'Z'}));
}

TEST_F(UnpackStream, NonSolidEntryStartsFromZeroedWindow)
{
    const TestCode main = TestCode::of(kMainSymbols, {{'A', 2}, {kSymbolNewTable, 2}, {kSymbolMatchFirst + 7, 1}});
    const TestCode dist = TestCode::of(kDistanceSymbols, {{0, 1}, {29, 1}});
    TestBitWriter first;
    put_table_block(first, false, false, 1, lz_lengths(main, dist, kNoRepeats));
    main.put(first, 'A');
    for (int i = 0; i < 200; ++i)
        main.put(first, kSymbolMatchFirst + 7), dist.put(first, 0);   // 10 more 'A's each
    ASSERT_EQ(run(first.bytes(), 2001), std::vector<std::uint8_t>(2001, 'A'));

    // A fresh entry whose match reaches back before its start reads zeros, not the old 'A's.
    TestBitWriter second;
    put_table_block(second, false, false, 1, lz_lengths(main, dist, kNoRepeats));
    main.put(second, 'A');
    main.put(second, kSymbolMatchFirst + 7);      // length 10, 11 with the far-distance bonus
    dist.put(second, 29);                         // distance slot 29: 24576 + 1 + extra
    second.put(13, 0);                            // extra 0: 24577 back, before the start
    std::vector<std::uint8_t> want(12, 0);
    want[0] = 'A';
    EXPECT_EQ(run(second.bytes(), 12), want);
}

// Slot of value v in a table of slot bases.
template <typename Bases>
std::size_t slot_of(const Bases& base, std::uint32_t v)
{
    std::size_t s = 0;
    while (s + 1 < base.size() && base[s + 1] <= v)
        ++s;
    return s;
}

// Puts a match of about `length` (3..258) at `distance` (1..1 MB) with a code of every length
// and distance slot; returns the length it decodes to (far matches are coded one or two
// shorter, so they are at least 4 or 5 long).
std::uint32_t put_match(TestBitWriter& w, const TestCode& main, const TestCode& dist, std::uint32_t length,
    std::uint32_t distance)
{
    const std::uint32_t adjust = (distance >= 0x2000) + (distance >= 0x40000);
    const std::uint32_t coded = std::max(length - adjust, 3u);
    const std::size_t ls = slot_of(kLengthBase, coded - 3);
    main.put(w, kSymbolMatchFirst + static_cast<unsigned>(ls));
    w.put(kLengthBits[ls], coded - 3 - kLengthBase[ls]);
    const std::size_t ds = slot_of(kDistanceBase, distance - 1);
    dist.put(w, static_cast<unsigned>(ds));
    w.put(kDistanceBits[ds], distance - 1 - kDistanceBase[ds]);
    return coded + adjust;
}

// The main code of the match tests: every literal, the new-table symbol and every length slot.
TestCode literals_and_match_slots()
{
    std::vector<unsigned> symbols;
    for (unsigned s = 0; s < 256; ++s)
        symbols.push_back(s);
    symbols.push_back(kSymbolNewTable);
    for (unsigned s = kSymbolMatchFirst; s < kMainSymbols; ++s)
        symbols.push_back(s);
    return complete_code(kMainSymbols, symbols);
}

// A distance code over the first `slots` distance slots.
TestCode distance_slots(unsigned slots)
{
    std::vector<unsigned> dist_slots;
    for (unsigned s = 0; s < slots; ++s)
        dist_slots.push_back(s);
    return complete_code(kDistanceSymbols, dist_slots);
}

// Every match length with short distances, checked against a byte-by-byte copy: the copy
// works in pieces for speed, and must neither miss a byte nor touch one past the match.
TEST_F(UnpackStream, MatchCopiesEqualByteByByteCopy)
{
    const TestCode main = literals_and_match_slots();
    const TestCode dist = distance_slots(12);   // distances 1..64

    TestBitWriter w;
    put_table_block(w, false, false, 1, lz_lengths(main, dist, kNoRepeats));
    std::vector<std::uint8_t> want;
    for (unsigned i = 0; i < 64; ++i) {
        want.push_back(static_cast<std::uint8_t>(i * 151 + 7));
        main.put(w, want.back());                                  // literal
    }
    for (std::uint32_t distance = 1; distance <= 64; distance += distance < 20 ? 1 : 11) {
        for (std::uint32_t length = 3; length <= 258; length += length < 40 ? 1 : 37) {
            ASSERT_EQ(put_match(w, main, dist, length, distance), length);
            for (std::uint32_t i = 0; i < length; ++i)
                want.push_back(want[want.size() - distance]);
            main.put(w, 'x');                                      // a literal behind each match
            want.push_back('x');
        }
    }
    EXPECT_EQ(run(w.bytes(), static_cast<std::int64_t>(want.size())), want);
}

// After the output has wrapped, sources behind the window start lie at the window's end: far
// and near the whole window (the ranges then almost meet), reaching up to the end or across
// it, the whole window (a byte onto itself). A wrong piece size or end shows as a wrong byte.
TEST_F(UnpackStream, MatchesReachingBehindTheWrapCopyFromTheWindowEnd)
{
    const TestCode main = literals_and_match_slots();
    const TestCode dist = distance_slots(kDistanceSymbols);

    TestBitWriter w;
    put_table_block(w, false, false, 1, lz_lengths(main, dist, kNoRepeats));
    std::mt19937 rng(13);
    std::vector<std::uint8_t> want;
    while (want.size() < kWindowSize + 5) {
        want.push_back(static_cast<std::uint8_t>(rng()));
        main.put(w, want.back());
    }
    for (const std::uint32_t length : {3u, 5u, 8u, 9u, 16u, 37u, 258u}) {
        for (const std::uint32_t back : {1u, 2u, 7u, 8u, 9u, 40u, 300u, 5000u}) {
            const std::uint32_t op = static_cast<std::uint32_t>(want.size()) & kWindowMask;
            // back: how far the source starts before the window end (across it when < length),
            // then the same gaps from the far side: a distance of the window minus a little.
            for (const std::uint32_t distance : {op + back, kWindowSize - back + 1}) {
                if (distance > kWindowSize)
                    continue;
                const std::uint32_t decoded = put_match(w, main, dist, length, distance);
                for (std::uint32_t i = 0; i < decoded; ++i)
                    want.push_back(want[want.size() - distance]);
                want.push_back(static_cast<std::uint8_t>(rng()));
                main.put(w, want.back());
            }
        }
    }
    const std::vector<std::uint8_t> out = run(w.bytes(), static_cast<std::int64_t>(want.size()));
    ASSERT_EQ(out.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        if (out[i] != want[i])
            FAIL() << "byte " << i;
}

// A table of nearly all 8-bit literal codes takes the guess of four 8-bit literals at once: the
// 7- and 9-bit literals and matches among them must come out as one symbol at a time would,
// and every declared size must stop at exactly its byte.
TEST_F(UnpackStream, RunsOfEightBitLiteralsDecodeAsSingleSymbols)
{
    std::map<unsigned, unsigned> lens;
    for (unsigned s = 0; s < 256; ++s)
        lens[s] = s == 0 ? 7 : s < 251 ? 8 : 9;   // 4 + 250 * 2 + 5 of 512
    lens[kSymbolNewTable] = 9;
    lens[kSymbolMatchFirst] = 9;
    lens[kSymbolMatchFirst + 1] = 9;
    const TestCode main = TestCode::of(kMainSymbols, lens);
    const TestCode dist = TestCode::of(kDistanceSymbols, {{0, 1}, {10, 1}});   // distance 1 or 33..48

    TestBitWriter w;
    put_table_block(w, false, false, 1, lz_lengths(main, dist, kNoRepeats));
    std::mt19937 rng(7);
    std::vector<std::uint8_t> want;
    while (want.size() < 200000) {
        const std::uint32_t r = rng() % 1000;
        if (r < 6 && want.size() > 48) {
            const std::uint32_t length = 3 + r % 2;
            const std::uint32_t distance = r % 3 == 0 ? 1 : 33 + r % 16;
            main.put(w, kSymbolMatchFirst + length - 3);
            dist.put(w, distance == 1 ? 0 : 10);
            if (distance != 1)
                w.put(kDistanceBits[10], distance - 1 - kDistanceBase[10]);
            for (std::uint32_t i = 0; i < length; ++i)
                want.push_back(want[want.size() - distance]);
            continue;
        }
        // Mostly 8-bit literals, now and then the 7-bit one or a 9-bit one.
        const std::uint8_t b = r < 20 ? 0 : r < 40 ? static_cast<std::uint8_t>(251 + r % 5) : static_cast<std::uint8_t>(1 + rng() % 250);
        want.push_back(b);
        main.put(w, b);
    }
    for (const std::size_t size : {want.size(), std::size_t{99999}, std::size_t{5}, std::size_t{1}}) {
        SCOPED_TRACE(size);
        unpack.init_window(nullptr);
        const std::vector<std::uint8_t> out = run(w.bytes(), static_cast<std::int64_t>(size));
        ASSERT_EQ(out.size(), size);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), want.begin()));
    }
}

TEST(AudioPredictor, WeightsStayWithinMinus17And16)
{
    // Each 32nd byte adapts by the smallest error sum; preset the sums so that "weight one
    // lower" (odd index) or "one higher" (even index) wins, 40 times over.
    for (std::size_t weight = 0; weight < 5; ++weight) {
        SCOPED_TRACE(weight);
        for (bool lower : {true, false}) {
            AudioChannel v;
            std::int32_t cross = 0;
            for (int round = 0; round < 40; ++round) {
                v.sample_count = 31;
                v.err.fill(1000);
                v.err_sum(1 + 2 * weight + (lower ? 0 : 1)) = 0;
                audio_decode(v, cross, 0);        // e = 0 with zero history adds nothing
                EXPECT_EQ(v.err, decltype(v.err){});
                v = AudioChannel{v.weight, {}, 0, {}, 0, 0};
            }
            EXPECT_EQ(v.weight[weight], lower ? -17 : 16);
        }
    }
    AudioChannel tie;                             // all sums equal: Err[0] wins, nothing moves
    std::int32_t cross = 0;
    tie.sample_count = 31;
    audio_decode(tie, cross, 0);
    EXPECT_EQ(tie.weight, (std::array<std::int32_t, 5>{}));
}

}  // namespace
}  // namespace archiver::engine
