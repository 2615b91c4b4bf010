#include "archiver/engine/pack.h"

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

using testing::audio_bytes;
using testing::pack_buffer;
using testing::PackOptions;
using testing::seeded_bytes;
using testing::text_bytes;
using testing::unpack_buffer;

constexpr std::uint32_t k64K = 64u << 10;
constexpr std::uint32_t k1M = 1u << 20;

// Replays the token stream the way the decoder interprets it, so each token's length and
// distance can be checked against what its format can express, and the data rebuilt.
class TokenReplay {
public:
    explicit TokenReplay(std::uint32_t max_dist) : max_dist_(max_dist) {}
    static void observe(void* self, const std::uint8_t* t, std::size_t n)
    {
        static_cast<TokenReplay*>(self)->feed(t, n);
    }

    void feed(const std::uint8_t* t, std::size_t n)
    {
        for (std::size_t i = 0; i < n;) {
            switch (t[i]) {
            case kTokenLiteral:
                out.push_back(t[i + 1]);
                i += 2;
                break;
            case kTokenMatch: {
                const std::uint32_t d = 1 + (t[i + 2] | (t[i + 3] << 8) | (t[i + 4] << 16));
                const std::uint32_t len = t[i + 1] + 3u + (d >= 0x2000) + (d >= 0x40000);
                copy(len, d);
                if (len == 3) {
                    EXPECT_LT(d, 8192u);
                }
                i += 5;
                break;
            }
            case kTokenShortMatch:
                copy(2, t[i + 1] + 1u);
                i += 2;
                break;
            case kTokenRepeatLast:
                copy(last_len_, last_dist_);
                ++repeats;
                i += 1;
                break;
            case kTokenOldDistance: {
                const std::uint32_t d = recent_[(index_ - (t[i + 1] + 1u)) & 3];
                copy(t[i + 2] + 2u + (d > 256) + (d >= 0x2000) + (d >= 0x40000), d);
                i += 3;
                break;
            }
            case kTokenAudioStart:
                channel_counts.push_back(t[i + 1]);
                i += 2;
                break;
            case kTokenAudioEnd:
                ++audio_ends;
                i += 1;
                break;
            default:
                if (t[i] >= kTokenAudioDelta && t[i] < kTokenAudioDelta + 4) {
                    ++deltas;
                    out.push_back(0);   // audio bytes are not rebuilt here
                    i += 2;
                } else {
                    i += 1;             // file markers
                }
            }
        }
    }

    std::vector<std::uint8_t> out;
    std::vector<unsigned> channel_counts;
    std::size_t audio_ends = 0, deltas = 0, repeats = 0, matches = 0;
    std::uint32_t longest_dist = 0;

private:
    void copy(std::uint32_t len, std::uint32_t d)
    {
        ++matches;
        EXPECT_TRUE(len >= 2 && len <= 257) << len;
        EXPECT_TRUE(d >= 1 && d <= out.size()) << d << " at " << out.size();
        EXPECT_LE(d, max_dist_);
        if (len == 2) {
            EXPECT_LE(d, 256u);
        }
        longest_dist = std::max(longest_dist, d);
        recent_[index_++ & 3] = d;
        last_len_ = len;
        last_dist_ = d;
        for (std::uint32_t k = 0; k < len; ++k)
            out.push_back(d <= out.size() ? out[out.size() - d] : 0);
    }
    std::uint32_t max_dist_;
    std::uint32_t recent_[4] = {};
    std::uint32_t index_ = 0;
    std::uint32_t last_len_ = 0, last_dist_ = 0;
};

TokenReplay replay(const std::vector<std::uint8_t>& data, const PackOptions& o, std::vector<std::uint8_t>* packed = nullptr)
{
    TokenReplay r(o.dictionary - 2352);
    MemoryStreamIO io(data);
    Pack pack(o.dictionary, io);
    pack.set_multimedia(o.multimedia);
    pack.encoder().set_token_observer(&TokenReplay::observe, &r);
    pack.pack_file(false, o.level_index);
    pack.finish();
    if (packed)
        *packed = io.output();
    return r;
}

struct RoundTripCase {
    const char* name;
    std::vector<std::uint8_t> (*make)();
};

std::vector<std::uint8_t> empty() { return {}; }
std::vector<std::uint8_t> one_byte() { return {0x5A}; }
std::vector<std::uint8_t> window_minus_1() { return text_bytes(k64K - 1, 1); }
std::vector<std::uint8_t> window_plus_1() { return text_bytes(k64K + 1, 2); }
std::vector<std::uint8_t> text_300k() { return text_bytes(300000, 3); }
std::vector<std::uint8_t> random_70k() { return seeded_bytes(70000, 4); }
std::vector<std::uint8_t> runs()
{
    std::vector<std::uint8_t> v;
    for (int i = 0; i < 200; ++i)
        v.insert(v.end(), 1 + (i * 37) % 700, static_cast<std::uint8_t>(i % 3));
    return v;
}
std::vector<std::uint8_t> stereo_audio() { return audio_bytes(120000, 2, 5); }
std::vector<std::uint8_t> mixed()
{
    std::vector<std::uint8_t> v = text_bytes(40000, 6);
    const auto a = audio_bytes(50000, 3, 7);
    v.insert(v.end(), a.begin(), a.end());
    const auto t = text_bytes(30000, 6);
    v.insert(v.end(), t.begin(), t.end());
    return v;
}

const RoundTripCase kCases[] = {
    {"empty", empty}, {"one_byte", one_byte}, {"window_minus_1", window_minus_1},
    {"window_plus_1", window_plus_1}, {"text_300k", text_300k}, {"random_70k", random_70k},
    {"runs", runs}, {"stereo_audio", stereo_audio}, {"mixed", mixed},
};

// Every case at every level with the smallest and largest dictionary, and with the audio
// coder automatic and forced at one level, through the real decoder.
TEST(PackRoundTrip, EveryLevelDictionaryAndMultimediaSettingDecodesExactly)
{
    for (const RoundTripCase& c : kCases) {
        const std::vector<std::uint8_t> data = c.make();
        std::vector<PackOptions> options;
        for (int level = 0; level < kPackLevels; ++level)
            for (std::uint32_t dict : {k64K, k1M})
                options.push_back({level, dict, Multimedia::off});
        options.push_back({4, 128u << 10, Multimedia::automatic});
        options.push_back({1, k64K, Multimedia::forced});
        options.push_back({2, 256u << 10, Multimedia::forced});
        options.push_back({3, 512u << 10, Multimedia::automatic});
        for (const PackOptions& o : options) {
            SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(o.level_index + 1) + " dict " +
                         std::to_string(o.dictionary >> 10) + "K mm " + std::to_string(static_cast<int>(o.multimedia)));
            const std::vector<std::uint8_t> packed = pack_buffer(data, o);
            ASSERT_EQ(unpack_buffer(packed, data.size()), data);
        }
    }
}

TEST(PackRoundTrip, ShortReadsFromTheSourceGiveTheSameOutput)
{
    const std::vector<std::uint8_t> data = text_bytes(150000, 8);
    const std::vector<std::uint8_t> whole = pack_buffer(data, {3, k64K, Multimedia::off});
    MemoryStreamIO io(data);
    io.set_read_piece_size(777);
    Pack pack(k64K, io);
    pack.pack_file(false, 3);
    pack.finish();
    EXPECT_EQ(unpack_buffer(io.output(), data.size()), data);
}

TEST(Pack, SameInputGivesTheSameBytesEveryTime)
{
    const std::vector<std::uint8_t> data = text_bytes(200000, 9);
    for (int level = 0; level < kPackLevels; ++level) {
        SCOPED_TRACE(level);
        const PackOptions o{level, 256u << 10, Multimedia::automatic};
        const std::vector<std::uint8_t> first = pack_buffer(data, o);
        EXPECT_EQ(pack_buffer(data, o), first);
        // A Pack that has compressed something else starts the next non-solid file afresh.
        MemoryStreamIO io(seeded_bytes(90000, 1));
        Pack pack(o.dictionary, io);
        pack.set_multimedia(o.multimedia);
        pack.pack_file(false, level);
        pack.finish();
        const std::size_t before = io.output().size();
        io.set_input(data);
        pack.pack_file(false, level);
        pack.finish();
        EXPECT_EQ(std::vector<std::uint8_t>(io.output().begin() + static_cast<std::ptrdiff_t>(before), io.output().end()), first);
    }
}

TEST(Pack, TokensRebuildTheInputAndStayWithinTheirLimits)
{
    const std::vector<std::uint8_t> data = text_bytes(200000, 10);
    for (int level = 0; level < kPackLevels; ++level) {
        SCOPED_TRACE(level);
        const TokenReplay r = replay(data, {level, k64K, Multimedia::off});
        EXPECT_EQ(r.out, data);
        EXPECT_GT(r.longest_dist, 60000u);   // the 64 KB window is used up to max_dist
    }
}

TEST(Pack, OneRepeatedByteBecomesRepeatsOfTheLongestMatch)
{
    const std::vector<std::uint8_t> data(100000, 'z');
    const TokenReplay r = replay(data, {2, k1M, Multimedia::off});
    EXPECT_EQ(r.out, data);
    EXPECT_GE(r.repeats, data.size() / 257 - 3);
    EXPECT_LE(r.matches, r.repeats + 4);
}

// Random bytes give the finders nothing: every level must notice and cost little more than
// the bytes themselves (the wide step over misses must not lose a byte either).
TEST(Pack, IncompressibleInputStaysNearItsSize)
{
    const std::vector<std::uint8_t> data = seeded_bytes(300000, 30);
    for (int level = 0; level < kPackLevels; ++level) {
        SCOPED_TRACE(level);
        const std::vector<std::uint8_t> packed = pack_buffer(data, {level, k1M, Multimedia::off});
        EXPECT_LT(packed.size(), data.size() + data.size() / 50);
        ASSERT_EQ(unpack_buffer(packed, data.size()), data);
    }
}

// Compressed files inside an archive of many (a tar of images): random bytes with the same
// header between them. The levels that give up on random stretches must still find each header
// again; coded as literals the 29 repeats would cost some 14 KB.
TEST(Pack, RepeatsBetweenRandomStretchesAreStillFound)
{
    const std::vector<std::uint8_t> header = text_bytes(500, 7);
    std::vector<std::uint8_t> data;
    for (std::uint32_t i = 0; i < 30; ++i) {
        const std::vector<std::uint8_t> noise = seeded_bytes(3000, 100 + i);
        data.insert(data.end(), noise.begin(), noise.end());
        data.insert(data.end(), header.begin(), header.end());
    }
    for (int level = 1; level < kPackLevels; ++level) {
        SCOPED_TRACE(level);
        const std::vector<std::uint8_t> packed = pack_buffer(data, {level, k1M, Multimedia::off});
        EXPECT_LT(packed.size(), 30 * 3000 + 30 * 3000 / 50 + 500 + 29 * 60);
        ASSERT_EQ(unpack_buffer(packed, data.size()), data);
    }
}

// Once a 64 KB window has wrapped, the bytes after the data are old data. The 3-byte table of
// levels 2-3 once offered a match there that ran past the data: at the last byte, "Z" plus
// the two old bytes after it matched an earlier "Z??" 5 bytes back, and a match of length 1
// went out, which the tokens cannot code.
TEST(Pack, NoMatchReachesPastTheDataOfAWrappedWindow)
{
    std::vector<std::uint8_t> data = seeded_bytes(k64K + 5000, 9);
    const std::size_t n = data.size();
    data[n - 6] = 'Z';
    data[n - 5] = data[n - k64K];   // the bytes the window holds after the data
    data[n - 4] = data[n - k64K + 1];
    data[n - 1] = 'Z';
    for (int level = 0; level < kPackLevels; ++level) {
        SCOPED_TRACE(level);
        const std::vector<std::uint8_t> packed = pack_buffer(data, {level, k64K, Multimedia::off});
        ASSERT_EQ(unpack_buffer(packed, data.size()), data);
    }
}

// The archive layer budgets a compressor at 16 MB with the largest dictionary.
TEST(Pack, MemoryStaysWithin16Megabytes)
{
    EXPECT_LE(Pack::memory_size(k1M), std::size_t{16} << 20);
    EXPECT_LT(Pack::memory_size(k64K), Pack::memory_size(k1M));
}

TEST(Pack, EmptySourceGivesOnlyTheFileMarkers)
{
    std::vector<std::uint8_t> seen;
    MemoryStreamIO io;
    Pack pack(k64K, io);
    pack.encoder().set_token_observer(
        [](void* s, const std::uint8_t* t, std::size_t n) { static_cast<std::vector<std::uint8_t>*>(s)->assign(t, t + n); },
        &seen);
    pack.pack_file(false, 0);
    pack.finish();
    EXPECT_EQ(seen, std::vector<std::uint8_t>({kTokenFileStart, kTokenFileEnd}));
}

TEST(PackMultimedia, StereoSamplesBecomeATwoChannelAudioBlockThatBeatsLz)
{
    const std::vector<std::uint8_t> data = stereo_audio();
    std::vector<std::uint8_t> packed;
    const TokenReplay r = replay(data, {4, k1M, Multimedia::automatic}, &packed);
    ASSERT_FALSE(r.channel_counts.empty());
    EXPECT_EQ(r.channel_counts.front(), 2u);
    EXPECT_GT(r.deltas, data.size() * 9 / 10);
    EXPECT_LT(packed.size(), pack_buffer(data, {4, k1M, Multimedia::off}).size());
}

TEST(PackMultimedia, OffNeverAndForcedAlwaysCodesAudio)
{
    const std::vector<std::uint8_t> data = text_bytes(100000, 11);
    const TokenReplay off = replay(data, {2, k1M, Multimedia::off});
    EXPECT_TRUE(off.channel_counts.empty());
    const TokenReplay automatic = replay(data, {2, k1M, Multimedia::automatic});
    EXPECT_TRUE(automatic.channel_counts.empty());   // text is not taken for sound
    const TokenReplay forced = replay(data, {2, k1M, Multimedia::forced});
    EXPECT_FALSE(forced.channel_counts.empty());
    EXPECT_EQ(forced.audio_ends, 0u);                 // LZ coding never resumes in the file
}

TEST(PackMultimedia, AChangedChannelCountStartsANewAudioBlock)
{
    // Mono, then stereo: the stereo sums are far below the mono ones, so the count changes
    // despite the bias towards the current count.
    std::vector<std::uint8_t> data = audio_bytes(100000, 1, 13);
    const std::vector<std::uint8_t> stereo = audio_bytes(100000, 2, 14);
    data.insert(data.end(), stereo.begin(), stereo.end());
    std::vector<std::uint8_t> packed;
    const TokenReplay r = replay(data, {3, k1M, Multimedia::automatic}, &packed);
    ASSERT_GE(r.channel_counts.size(), 2u);
    EXPECT_EQ(r.channel_counts.front(), 1u);
    EXPECT_EQ(r.channel_counts.back(), 2u);
    EXPECT_EQ(r.audio_ends, 0u);   // changed within audio mode, not by leaving it
    EXPECT_EQ(unpack_buffer(packed, data.size()), data);
}

// A sound snippet repeated exactly is a long match for LZ; the check must leave it to LZ.
TEST(PackMultimedia, ExactRepeatsAreLeftToLz)
{
    const std::vector<std::uint8_t> snippet = audio_bytes(3000, 1, 15);
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 40; ++i)
        data.insert(data.end(), snippet.begin(), snippet.end());
    const std::size_t automatic = pack_buffer(data, {3, k1M, Multimedia::automatic}).size();
    const std::size_t off = pack_buffer(data, {3, k1M, Multimedia::off}).size();
    const std::size_t forced = pack_buffer(data, {3, k1M, Multimedia::forced}).size();
    EXPECT_LT(automatic, off + off / 4);
    EXPECT_LT(automatic * 4, forced);
}

std::vector<std::vector<std::uint8_t>> small_files(std::size_t count)
{
    std::vector<std::vector<std::uint8_t>> files;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t size = (i * 7919) % 9000 + (i % 5 == 0 ? 0 : 1);
        files.push_back(i % 4 == 3 ? seeded_bytes(size, static_cast<std::uint32_t>(i)) : text_bytes(size, static_cast<std::uint32_t>(i % 3)));
    }
    files.push_back(audio_bytes(40000, 1, 3));   // ends in an audio block when multimedia is on
    files.push_back(text_bytes(70000, 12));
    return files;
}

// Packs files as one solid run; returns each file's packed data.
std::vector<std::vector<std::uint8_t>> pack_solid(const std::vector<std::vector<std::uint8_t>>& files, const PackOptions& o)
{
    MemoryStreamIO io;
    testing::FileBoundaries hooks(io);
    Pack pack(o.dictionary, io);
    pack.set_multimedia(o.multimedia);
    pack.set_file_hooks(&hooks);
    for (std::size_t i = 0; i < files.size(); ++i) {
        io.set_input(files[i]);
        pack.pack_file(i > 0, o.level_index);
    }
    pack.finish();
    EXPECT_EQ(hooks.starts.size(), files.size());
    EXPECT_EQ(hooks.ends.size(), files.size());
    return hooks.parts(io.output());
}

// Decodes the entries in order with one decoder, as extraction of a solid archive does.
void expect_solid_decodes(Unpack& unpack, MemoryStreamIO& io, const std::vector<std::vector<std::uint8_t>>& parts,
                          const std::vector<std::vector<std::uint8_t>>& files, std::size_t first_index = 0)
{
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        io.set_input(parts[i]);
        io.rewind();
        unpack.set_bytes_left(static_cast<std::int64_t>(files[i].size()));
        unpack.unpack(true, first_index + i > 0);
        ASSERT_EQ(io.output(), files[i]);
    }
}

TEST(PackSolid, ManySmallFilesDecodeEntryByEntry)
{
    const auto files = small_files(40);
    for (const PackOptions& o : {PackOptions{0, k64K, Multimedia::off}, PackOptions{2, k1M, Multimedia::automatic},
                                 PackOptions{4, 128u << 10, Multimedia::automatic}}) {
        SCOPED_TRACE(o.level_index);
        const auto parts = pack_solid(files, o);
        ASSERT_EQ(parts.size(), files.size());
        MemoryStreamIO io;
        Unpack unpack(io);
        unpack.init_window(nullptr);
        expect_solid_decodes(unpack, io, parts, files);
    }
}

// Each level has its own finder: a solid run that changes level must fill the new finder from
// the window, so later files still find what earlier files held.
TEST(PackSolid, ALevelChangeWithinARunKeepsTheWindow)
{
    const std::vector<std::vector<std::uint8_t>> files = {text_bytes(60000, 40), text_bytes(60000, 40),
                                                          text_bytes(60000, 40), text_bytes(60000, 40)};
    MemoryStreamIO io;
    testing::FileBoundaries hooks(io);
    Pack pack(k1M, io);
    pack.set_file_hooks(&hooks);
    const int levels[] = {0, 4, 2, 3};
    for (std::size_t i = 0; i < files.size(); ++i) {
        io.set_input(files[i]);
        pack.pack_file(i > 0, levels[i]);
    }
    pack.finish();
    ASSERT_EQ(hooks.ends.size(), files.size());
    for (std::size_t i = 1; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(hooks.ends[i] - hooks.starts[i], files[i].size() / 100);   // one long match
    }
    const std::vector<std::vector<std::uint8_t>> parts = hooks.parts(io.output());
    MemoryStreamIO dec_io;
    Unpack unpack(dec_io);
    unpack.init_window(nullptr);
    expect_solid_decodes(unpack, dec_io, parts, files);
}

// An existing solid stream decoded into the compressor's window, then continued: the new file
// must decode after the old ones with the same decoder.
TEST(PackSolid, ContinuesAStreamThroughTheDecodersState)
{
    const std::vector<std::vector<std::uint8_t>> old_files = {text_bytes(50000, 20), audio_bytes(30000, 2, 21),
                                                              text_bytes(45000, 22)};
    const std::vector<std::uint8_t> added = text_bytes(80000, 20);   // shares phrases with the first
    for (const PackOptions& o : {PackOptions{3, k64K, Multimedia::automatic}, PackOptions{2, 128u << 10, Multimedia::off},
                                 PackOptions{4, k1M, Multimedia::automatic}}) {
        SCOPED_TRACE(o.dictionary);
        const auto parts = pack_solid(old_files, o);
        ASSERT_EQ(parts.size(), old_files.size());

        MemoryStreamIO io;
        Pack pack(o.dictionary, io);
        pack.set_multimedia(o.multimedia);
        {
            MemoryStreamIO dec_io;
            Unpack reader(dec_io);
            reader.init_window(pack.window_buffer());
            expect_solid_decodes(reader, dec_io, parts, old_files);
            pack.adopt_decoder_state(reader);
        }
        pack.rebuild_window();
        io.set_input(added);
        pack.pack_file(true, o.level_index);
        pack.finish();
        const std::vector<std::uint8_t> added_packed = io.output();
        EXPECT_LT(added_packed.size(), pack_buffer(added, o).size());   // it found the old data

        MemoryStreamIO check_io;
        Unpack check(check_io);
        check.init_window(nullptr);
        auto all_parts = parts;
        all_parts.push_back(added_packed);
        auto all_files = old_files;
        all_files.push_back(added);
        expect_solid_decodes(check, check_io, all_parts, all_files);
    }
}

}  // namespace
}  // namespace archiver::engine
