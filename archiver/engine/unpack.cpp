// Decoding of one entry, in the order the stream is written:
//  - a non-solid entry opens with a table block; a solid one continues with the tables,
//    window, distances and audio state of the entry before it;
//  - then symbols until the declared size has been produced (the size is counted down from
//    size - 1, so the loop ends at exactly the size for sound data), the end of the input, or
//    a failed read;
//  - a trailing new-table symbol with its table block is read after the last byte when the
//    encoder put one there, so the next solid entry starts with the right tables.
// The window is handed to the sink whenever fewer than 270 bytes of it are free (a match is at
// most 260 bytes). LZ and audio symbols run in inner loops on local copies of the bit state,
// the output position and the count: between their exits (input refill threshold, input end,
// flush point, window end, table block) no symbol needs a bounds check. The LZ loop checks
// its bounds once per refill (a match or up to four literals) and then finishes with exact
// per-symbol checks, so it stops where a symbol-by-symbol decoder stops, for any input. Within
// 300 bytes of the window end a slower masked path decodes one symbol at a time. Symbols come
// from entry tables (decode_table.h) that carry the literal or the base and extra-bit count.
// Matches are copied in pieces of 8 bytes ending exactly at the match end, never past it: the
// window is a ring, and a match of a distance near the whole window reads the bytes just ahead
// of the write position, so an overshooting copy would destroy data still to be read. A source
// behind the window start is copied in place at the window end. Tables whose literals nearly
// all have 8-bit codes (incompressible data) let the LZ loop guess four 8-bit literals at once.
// Measured (timed_run, whole process, level-3 streams, CPUs 12-14 of a loaded machine, best
// of 10): 380-430 MB/s for incompressible data coded as literals, 340-380 for the database
// pages, 500 for the mixed class; audio blocks 170-180 MB/s unloaded, bound by the
// predictor's per-byte work (about 100 instructions a byte; see the notes).
#include "archiver/engine/unpack.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <type_traits>
#include <utility>

#include "archiver/engine/unpack_old.h"

namespace archiver::engine {
namespace {

constexpr std::uint32_t kSymbolRefillAt = 8162;        // between symbols: refill past this
constexpr std::uint32_t kTableHeaderRefillAt = 8167;   // before a table block's header
constexpr std::uint32_t kTableRefillAt = 8187;         // before each length-alphabet symbol
constexpr std::uint32_t kFlushMargin = 270;            // hand over when fewer bytes are free
constexpr std::uint32_t kMaxMatchLength = 260;
constexpr std::uint32_t kTrailingSymbolBytes = 5;      // input needed for the trailing symbol
// A table with at least this many 8-bit literal codes (as incompressible data gets) takes
// the LZ loop's guess of four 8-bit literals at once.
constexpr std::ptrdiff_t kByteLiteralsMin = 224;
// Chooses the inner loops built for BMI2 (see unpack.h).
const bool kHasBmi2 = __builtin_cpu_supports("bmi2");

static_assert(kMaxMatchLength < kFlushMargin);

// What each symbol means, for the entry tables (FastEntry): main symbols carry their literal,
// length base (+3) or short-distance base (+1) with the extra-bit count, distance and repeat-
// length symbols their base with its extra bits.
struct Payloads {
    std::array<std::uint32_t, kMainSymbols> main{};
    std::array<std::uint32_t, kDistanceSymbols> distance{};
    std::array<std::uint32_t, kRepeatLengthSymbols> repeat_length{};
    std::array<std::uint32_t, kAudioSymbols> audio{};
};
constexpr Payloads make_payloads()
{
    using E = FastEntry;
    Payloads p;
    for (std::uint32_t s = 0; s < 256; ++s)
        p.main[s] = E::make_main(E::kLiteral, s, 0);
    p.main[kSymbolRepeatLast] = E::make_main(E::kRepeatLast, 0, 0);
    for (std::uint32_t i = 0; i < 4; ++i)
        p.main[kSymbolOldDistFirst + i] = E::make_main(E::kOldDistance, i + 1, 0);
    for (std::uint32_t i = 0; i < kShortBase.size(); ++i)
        p.main[kSymbolShortFirst + i] = E::make_main(E::kShort, kShortBase[i] + 1, kShortBits[i]);
    p.main[kSymbolNewTable] = E::make_main(E::kNewTable, 0, 0);
    for (std::uint32_t i = 0; i < kLengthBase.size(); ++i) {
        p.main[kSymbolMatchFirst + i] = E::make_main(E::kMatch, kLengthBase[i] + 3, kLengthBits[i]);
        p.repeat_length[i] = E::make(kLengthBase[i] + 2, kLengthBits[i]);
    }
    for (std::uint32_t i = 0; i < kDistanceSymbols; ++i)
        p.distance[i] = E::make(kDistanceBase[i] + 1, kDistanceBits[i]);
    for (std::uint32_t s = 0; s < kAudioSymbols; ++s)
        p.audio[s] = E::make(s, 0);
    return p;
}
constexpr Payloads kPayloads = make_payloads();
static_assert(kDistanceBase[47] + 1 < (1u << (32 - FastEntry::kValueShift)));

// Bit buffer of the inner loops, a local object kept in registers (window stores may alias
// any member, so members would be reloaded per byte): the next `bit_count` stream bits at the
// top of `bits` (the bits below them are the following stream bits or zero), `next` the first
// byte not yet counted. A refill tops it up to 56..63 bits without a branch; the longest
// symbol (a match: 15 + 5 + 15 + 16 bits) takes 51, so one refill per symbol suffices, and the
// load's address does not depend on the symbol being decoded, which keeps it off the
// critical path. It reads at most 15 bytes past the position of the next unread bit.
struct BitBuffer {
    const std::uint8_t* buf;
    const std::uint8_t* next;
    std::uint64_t bits = 0;
    std::uint32_t bit_count = 0;
#ifndef NDEBUG
    const std::uint8_t* end;   // loads must stay before it (the slack is inside the object)
#endif

    explicit BitBuffer(const BitInput& in)
        : buf(in.in_buf.data())
        , next(buf + in.in_pos)
#ifndef NDEBUG
        , end(buf + in.in_buf.size())
#endif
    {
        refill();
        consume(in.bit_pos);
    }
    void refill()
    {
        assert(next + 8 <= end);
        std::uint64_t w;
        std::memcpy(&w, next, sizeof w);
        bits |= __builtin_bswap64(w) >> bit_count;
        next += (63 - bit_count) >> 3;
        bit_count |= 56;
    }
    void consume(std::uint32_t n)
    {
        bits <<= n;
        bit_count -= n;
    }
    // Consumes the code of a FastEntry: its low six bits are the code length (bits 4..5 are
    // zero), which lets the shift take the entry as it is.
    void consume_entry(std::uint32_t e)
    {
        bits <<= (e & 63u);
        bit_count -= e & 63u;
    }
    std::uint32_t take_symbol(const DecodeTable& t)
    {
        const DecodedSymbol d = lookup_symbol(t, static_cast<std::uint32_t>(bits >> 48));
        consume(d.bits);
        return d.symbol;
    }
    // take_symbol for a quick-table index already known (the top kQuickBits bits of `bits`).
    std::uint32_t take_symbol_at(const DecodeTable& t, std::uint32_t index)
    {
        const std::uint32_t q = t.quick[index];
        if (q != 0) [[likely]] {
            consume(q >> 12);
            return q & 0xFFFu;
        }
        return take_symbol(t);
    }
    std::uint32_t take_bits(std::uint32_t n)
    {
        const auto v = static_cast<std::uint32_t>((bits >> 1) >> (63 - n));   // 0 when n == 0
        consume(n);
        return v;
    }
    // Stream position of the next unread bit, from the start of the buffer.
    std::uint32_t bit_offset() const { return static_cast<std::uint32_t>(next - buf) * 8 - bit_count; }
    void store(BitInput& in) const
    {
        in.in_pos = bit_offset() >> 3;
        in.bit_pos = bit_offset() & 7;
    }
};

}  // namespace

Unpack::Unpack(StreamIO& io) : io_(io)
{
    // The empty tables decode like their canonical twins (the first symbol, 15 bits).
    rebuild_lz_entries();
    for (std::uint32_t c = 0; c < kAudioChannelsMax; ++c)
        rebuild_audio_entries(c);
}

void Unpack::rebuild_lz_entries()
{
    build_fast_table(main_table_, kPayloads.main.data(), kMainTableBits, main_entries_.data());
    build_fast_table(distance_table_, kPayloads.distance.data(), kDistanceTableBits, distance_entries_.data());
    build_fast_table(repeat_length_table_, kPayloads.repeat_length.data(), kRepeatLengthTableBits,
        repeat_length_entries_.data());
}

void Unpack::rebuild_audio_entries(std::uint32_t channel)
{
    build_fast_table(audio_tables_[channel], kPayloads.audio.data(), kAudioTableBits, audio_entries_[channel].data());
}

Unpack::~Unpack() = default;

void Unpack::init_window(std::uint8_t* external_or_null)
{
    if (external_or_null != nullptr) {
        own_window_.reset();
        window_ = external_or_null;
        window_dirty_all_ = true;
    } else {
        if (!own_window_ || window_ != own_window_.get()) {
            own_window_ = std::make_unique<std::uint8_t[]>(kWindowSize);   // zeroed
            window_dirty_all_ = false;
            window_dirty_end_ = 0;
        }
        window_ = own_window_.get();
    }
    reset_state(false);
}

void Unpack::reset_state(bool solid)
{
    in_.in_pos = 0;
    in_.bit_pos = 0;
    if (solid)
        return;
    next_channel_ = 0;
    cross_delta_ = 0;
    channels_ = 1;
    audio_ = false;
    audio_state_ = {};
    recent_dist_ = {};
    recent_index_ = 0;
    prev_match_dist_ = 0;
    prev_match_len_ = 0;
    // Only what this decoder may have written needs zeroing (an adopted window is zeroed
    // whole, see init_window): the window starts at 0 and is written upwards until it wraps.
    if (window_dirty_all_ || out_pos_ >= kWindowSize || out_pos_ < flushed_pos_) {
        std::memset(window_, 0, kWindowSize);
    } else {
        std::memset(window_, 0, std::max(window_dirty_end_, out_pos_));
    }
    window_dirty_all_ = false;
    window_dirty_end_ = 0;
    prev_lengths_ = {};
    out_pos_ = 0;
    flushed_pos_ = 0;
}

void Unpack::unpack(bool current_method, bool solid)
{
    if (window_ == nullptr)
        init_window(nullptr);
    if (!current_method) {
        if (!old_method_)
            old_method_ = std::make_unique<OldMethodDecoder>(*this);
        old_method_->unpack(solid);
        return;
    }
    if (paused_) {
        // Resumption after a hand-over in paused mode.
        if (entry_finished_)
            return;
        out_pos_ = flushed_pos_;
        if (decode_loop())
            finish_entry();
        return;
    }
    entry_finished_ = false;
    input_ended_ = false;
    reset_state(solid);
    if (!in_.fill_initial(io_)) {
        input_ended_ = true;
        entry_finished_ = true;
        bytes_left_ = -1;
        return;
    }
    if (!solid)
        read_tables();
    --bytes_left_;
    if (decode_loop())
        finish_entry();
}

bool Unpack::decode_loop()
{
    while (bytes_left_ >= 0 && !input_ended_) {
        out_pos_ &= kWindowMask;
        if (in_.in_pos > kSymbolRefillAt && !in_.refill(io_)) {
            input_ended_ = true;
            break;
        }
        // Stale bits past the end of the packed data are not decoded: without this a code
        // of all zero bits for the new-table symbol would never end, and a huge declared size
        // would give unbounded output.
        if (in_.is_overrun()) {
            input_ended_ = true;
            break;
        }
        const std::uint32_t free_size =
            flushed_pos_ == out_pos_ ? kWindowSize : ((flushed_pos_ - out_pos_) & kWindowMask);
        if (free_size < kFlushMargin) {
            flush_window();
            if (paused_)
                return false;
            continue;
        }
        if (audio_) {
            decode_audio(free_size);
            continue;
        }
        // Last position at which a symbol may start without a flush check or a window wrap.
        const std::uint32_t out_stop =
            std::min(out_pos_ + (free_size - kFlushMargin), kWindowSize - 1 - kMaxMatchLength);
        if (kHasBmi2) {
            if (out_pos_ <= out_stop)
                decode_lz_bmi2<true>(out_stop);
            else
                decode_lz_bmi2<false>(out_stop);
        } else if (out_pos_ <= out_stop) {
            decode_lz<true>(out_stop);
        } else {
            decode_lz<false>(out_stop);
        }
    }
    return true;
}

template <bool kFast>
void Unpack::decode_lz(std::uint32_t out_stop)
{
    decode_lz_body<kFast>(out_stop);
}

template <bool kFast>
void Unpack::decode_lz_bmi2(std::uint32_t out_stop)
{
    decode_lz_body<kFast>(out_stop);
}

template <bool kFast>
inline void Unpack::decode_lz_body(std::uint32_t out_stop)
{
    const std::uint32_t in_stop = std::min<std::uint32_t>(kSymbolRefillAt, static_cast<std::uint32_t>(in_.in_count));
    std::uint8_t* const win = window_;
    const std::uint32_t op_start = out_pos_;
    const std::int64_t left_start = bytes_left_;
    std::uint32_t op = op_start;
    BitBuffer in(in_);
    const std::uint32_t* const main = main_entries_.data();
    const std::uint32_t* const dist = distance_entries_.data();
    const std::uint32_t* const replen = repeat_length_entries_.data();
    // Locals, not members: a byte stored through `win` may alias any member, so members would
    // be reloaded after every store.
    std::array<std::uint32_t, 4> recent = recent_dist_;
    std::uint32_t recent_index = recent_index_;
    std::uint32_t prev_dist = prev_match_dist_;
    std::uint32_t prev_len = prev_match_len_;
    bool new_table = false;

    // A symbol other than a literal whose entry `e` has been looked up (not consumed), with at
    // least 51 bits in the buffer (main code, length bits, distance code, distance bits). False
    // for the new-table symbol.
    const auto match = [&](std::uint32_t e) __attribute__((always_inline)) {
        using E = FastEntry;
        in.consume_entry(e);
        std::uint32_t length;
        std::uint32_t distance;
        switch (E::kind(e)) {
        case E::kMatch: {
            length = E::number(e) + in.take_bits(E::extra_bits(e));
            const std::uint32_t d = fast_lookup(dist, kDistanceTableBits, in.bits);
            in.consume_entry(d);
            distance = E::value(d) + in.take_bits(E::extra_bits(d));
            length += (distance >= 0x2000) + (distance >= 0x40000);
            break;
        }
        case E::kShort:
            distance = E::number(e) + in.take_bits(E::extra_bits(e));
            length = 2;
            break;
        case E::kOldDistance: {
            distance = recent[(recent_index - E::number(e)) & 3];
            const std::uint32_t r = fast_lookup(replen, kRepeatLengthTableBits, in.bits);
            in.consume_entry(r);
            length = E::value(r) + in.take_bits(E::extra_bits(r));
            length += (distance >= 0x101) + (distance >= 0x2000) + (distance >= 0x40000);
            break;
        }
        case E::kRepeatLast:
            length = prev_len;
            distance = prev_dist;
            break;
        default:   // the new-table symbol
            return false;
        }
        assert(length <= kMaxMatchLength);
        recent[recent_index & 3] = distance;
        ++recent_index;
        prev_dist = distance;
        prev_len = length;
        op = copy_match<kFast>(win, op, length, distance);
        return true;
    };
    // The entry's byte when it is a literal.
    const auto is_literal = [](std::uint32_t e) { return FastEntry::is_literal(e); };
    const auto literal = [](std::uint32_t e) { return static_cast<std::uint8_t>(FastEntry::value(e)); };
    // A literal with an 8-bit code: all bits outside the literal's byte are those of length 8.
    const auto is_byte_literal = [](std::uint32_t e) {
        return static_cast<std::uint32_t>((e & ~(0xFFu << FastEntry::kValueShift)) == 8);
    };
    const bool byte_literals = byte_literals_;
    // The end conditions of the run, checked after each symbol: the declared size reached,
    // the input refill threshold passed (or the data used up), the flush point or window end.
    const auto run_ends = [&]() __attribute__((always_inline)) {
        return static_cast<std::int64_t>(op - op_start) > left_start || (in.bit_offset() >> 3) > in_stop ||
            op > out_stop;
    };

    bool more = true;
    if constexpr (kFast) {
        // The fast loop checks its bounds once per refill: one refill holds enough bits for a
        // match or three or four literals, so each pass decodes that much. The bounds leave
        // room for a whole pass, so that every symbol of it starts where the exact checks
        // below would still let it start: each starts within 6 bytes of where the pass starts
        // (its bits lie behind `next`, at most 45 bits in), and at most 3 bytes of literals
        // come before the last one.
        const std::uint32_t out_limit = static_cast<std::uint32_t>(
            std::min<std::int64_t>(out_stop, static_cast<std::int64_t>(op_start) + left_start));
        constexpr std::uint32_t kPassInputBytes = 8;
        const std::uint8_t* const in_limit = in.buf + (in_stop >= kPassInputBytes ? in_stop - kPassInputBytes : 0);
        bool passed = false;
        while (in.next <= in_limit && op + 3 <= out_limit) {
            passed = true;
            std::uint32_t e;
            if (byte_literals) {
                // Guess that the next four codes are 8-bit literals: their entries are then at
                // fixed offsets, so the four loads run side by side instead of each waiting
                // for the length of the one before. Taken only when every guess is confirmed;
                // else the pass decodes as usual from the same bits. Incompressible data went
                // from 305 to 385-405 MB/s; six guesses per refill measured no faster.
                in.refill();
                const std::uint64_t b = in.bits;
                const std::uint32_t e0 = main[b >> (64 - kMainTableBits)];
                const std::uint32_t e1 = main[(b << 8) >> (64 - kMainTableBits)];
                const std::uint32_t e2 = main[(b << 16) >> (64 - kMainTableBits)];
                const std::uint32_t e3 = main[(b << 24) >> (64 - kMainTableBits)];
                if ((is_byte_literal(e0) & is_byte_literal(e1) & is_byte_literal(e2) & is_byte_literal(e3)) != 0) {
                    win[op] = literal(e0);
                    win[op + 1] = literal(e1);
                    win[op + 2] = literal(e2);
                    win[op + 3] = literal(e3);
                    op += 4;
                    in.consume(32);
                    continue;
                }
                e = FastEntry::is_subtable(e0) ? fast_lookup(main, kMainTableBits, b) : e0;
            } else if (in.bit_count >= kMainTableBits) [[likely]] {
                // The main-table index is in the bits left from the last pass (a refill only
                // fills in below bit_count), so the lookup need not wait for the refill's load,
                // whose address depends on the bits just consumed. A sub-table needs the rest.
                const std::uint64_t before = in.bits;
                in.refill();
                e = main[before >> (64 - kMainTableBits)];
                if (FastEntry::is_subtable(e)) [[unlikely]]
                    e = fast_lookup(main, kMainTableBits, in.bits);
            } else {
                in.refill();
                e = fast_lookup(main, kMainTableBits, in.bits);
            }
            if (is_literal(e)) {
                // Up to four literals on one refill: three fit the 56 bits in any case (3 x 15
                // leaves 11, the next pass's table index), a fourth when 15 bits are left.
                in.consume_entry(e);
                win[op++] = literal(e);
                e = fast_lookup(main, kMainTableBits, in.bits);
                if (is_literal(e)) {
                    in.consume_entry(e);
                    win[op++] = literal(e);
                    e = fast_lookup(main, kMainTableBits, in.bits);
                    if (is_literal(e)) {
                        in.consume_entry(e);
                        win[op++] = literal(e);
                        if (in.bit_count < kMaxCodeLength + kMainTableBits)
                            continue;
                        e = fast_lookup(main, kMainTableBits, in.bits);
                        if (is_literal(e)) {
                            in.consume_entry(e);
                            win[op++] = literal(e);
                            continue;
                        }
                    }
                }
                in.refill();   // the top bits, and so e, stay as they are
            }
            if (!match(e)) {
                new_table = true;
                break;
            }
        }
        more = !new_table && (!passed || !run_ends());
    }
    // One symbol at a time with the exact checks: the end of the input buffer, of the output
    // run, and (kFast false) the masked path near the window end, one symbol per call.
    while (more) {
        in.refill();
        const std::uint32_t e = fast_lookup(main, kMainTableBits, in.bits);
        if (is_literal(e)) {
            in.consume_entry(e);
            win[op & kWindowMask] = literal(e);
            ++op;
        } else if (!match(e)) {
            new_table = true;
            break;
        }
        more = kFast && !run_ends();
    }

    in.store(in_);
    out_pos_ = op;
    bytes_left_ = left_start - static_cast<std::int64_t>(op - op_start);
    recent_dist_ = recent;
    recent_index_ = recent_index;
    prev_match_dist_ = prev_dist;
    prev_match_len_ = prev_len;
    if (new_table)
        read_tables();
}

template <bool kFast>
inline std::uint32_t Unpack::copy_match(std::uint8_t* win, std::uint32_t op, std::uint32_t length,
    std::uint32_t distance)
{
    // A source behind the window start (distance > op) lies at the window's end: it is copied
    // in place as long as it does not run across the end itself, which leaves the byte-wise
    // masked loop to the few matches that straddle the end (they were 7% of the time on long
    // executables, whose far matches often reach across the wrap).
    const std::uint32_t src = (op - distance) & kWindowMask;
    if (kFast && src + length <= kWindowSize) {
        // The destination cannot cross the window end: op <= out_stop keeps it below it.
        std::uint8_t* d = win + op;
        const std::uint8_t* s = win + src;
        // Distance between the two ranges in memory: the distance itself, or, for a source
        // at the window end, the window size minus it (the source then lies ahead); 0 for a
        // distance of 0 (recent distances before any match) or of the whole window.
        const std::uint32_t gap = src <= op ? op - src : src - op;
        if (gap >= 8) {
            // Pieces of 8 (or 4) bytes never overlap at this gap; the last piece ends
            // exactly at the match end, rewriting a few bytes with the same values, so no byte
            // past the match end is touched (the window ahead holds data 1 MB back, which a
            // later match may still read).
            if (length > 16) {
                for (std::uint32_t i = 0; i + 8 < length; i += 8)
                    std::memcpy(d + i, s + i, 8);
                std::memcpy(d + length - 8, s + length - 8, 8);
            } else if (length >= 8) {
                std::memcpy(d, s, 8);
                std::memcpy(d + length - 8, s + length - 8, 8);
            } else if (length >= 4) {
                std::memcpy(d, s, 4);
                std::memcpy(d + length - 4, s + length - 4, 4);
            } else {   // 2 or 3 bytes
                std::memcpy(d, s, 2);
                d[length - 1] = s[length - 1];
            }
        } else if (distance == 1) {
            std::memset(d, *s, length);
        } else {
            for (std::uint32_t n = length; n != 0; --n)
                *d++ = *s++;
        }
        return op + length;
    }
    for (std::uint32_t i = 0; i < length; ++i, ++op)
        win[op & kWindowMask] = win[(op - distance) & kWindowMask];
    return op;
}

void Unpack::decode_audio(std::uint32_t free_size)
{
    switch (channels_) {
    case 1: decode_audio_run<1>(free_size); break;
    case 2: decode_audio_run<2>(free_size); break;
    case 3: decode_audio_run<3>(free_size); break;
    default: decode_audio_run<4>(free_size); break;
    }
}

// One run of audio symbols with the channel count fixed. The records are copied into locals
// rotated so that local k is channel (next_channel + k) mod C, and the loop is unrolled C times:
// every record then has a constant index, its address is never taken, and the compiler keeps
// it in registers instead of storing and reloading prev_byte and the deltas through memory per
// byte. The symbols decoded, the bytes written and the order of channels are those of the
// one-symbol-at-a-time loop; n, the bytes written, gives the channel to resume with.
template <unsigned C>
void Unpack::decode_audio_run(std::uint32_t free_size)
{
    // Bytes this run may write before the next flush check (one per symbol, none wraps: the
    // output position is masked here and the run ends at the window end), and before the
    // declared size is reached.
    const std::uint32_t room = std::min(free_size - kFlushMargin + 1, kWindowSize - out_pos_);
    assert(bytes_left_ >= 0);
    const std::uint32_t limit = static_cast<std::uint32_t>(std::min<std::int64_t>(room, bytes_left_ + 1));
    const std::uint32_t in_stop = std::min<std::uint32_t>(kSymbolRefillAt, static_cast<std::uint32_t>(in_.in_count));
    BitBuffer in(in_);
    std::uint8_t* const win = window_ + out_pos_;
    const std::uint32_t first = next_channel_ < C ? next_channel_ : 0;
    // Mono keeps its record in scalar members (registers): each byte's prediction needs the
    // byte just decoded. With more channels a record's values were produced C bytes earlier,
    // so its reloads from memory are off that path, and the plain records measured faster
    // (a stereo file: 0.039 s against 0.043 s).
    using Record = std::conditional_t<C == 1, AudioChannelRegs, AudioChannel>;
    std::array<Record, C> state = [&]<unsigned... K>(std::integer_sequence<unsigned, K...>) {
        return std::array<Record, C>{Record(audio_state_[(first + K) % C])...};
    }(std::make_integer_sequence<unsigned, C>{});
    std::array<const std::uint32_t*, C> tables;
    for (unsigned k = 0; k < C; ++k)
        tables[k] = audio_entries_[(first + k) % C].data();
    std::int32_t cross = cross_delta_;
    std::uint32_t n = 0;
    bool new_table = false;

    // One refill serves three symbols (56 bits or more, codes of at most 15): the refill's
    // load address depends on the bits consumed, so a refill per symbol would put it on the
    // path from one lookup to the next. The bits read are the same either way.
    std::uint32_t since_refill = 0;
    // One symbol for local channel K; false ends the run.
    const auto step = [&]<unsigned K>() {
        std::uint32_t e;
        if (since_refill == 0 && C == 1) {
            in.refill();
            e = fast_lookup(tables[K], kAudioTableBits, in.bits);
        } else if (since_refill == 0) {
            // At least 11 bits are left here (three codes of at most 15 since the last
            // refill), so the table index can be taken before the refill, as in decode_lz.
            // Measured with unpack_bench: stereo 216 -> 236 MB/s, 4 channels 230 -> 235; mono
            // went from 204 to 196 MB/s, so it refills first.
            assert(in.bit_count >= kAudioTableBits);
            const std::uint64_t before = in.bits;
            in.refill();
            e = tables[K][before >> (64 - kAudioTableBits)];
            if (FastEntry::is_subtable(e)) [[unlikely]]
                e = fast_lookup(tables[K], kAudioTableBits, in.bits);
        } else {
            e = fast_lookup(tables[K], kAudioTableBits, in.bits);
        }
        in.consume_entry(e);
        const std::uint32_t sym = FastEntry::value(e);
        since_refill = since_refill == 2 ? 0 : since_refill + 1;
        if (sym == kAudioSymbolNewTable) {
            new_table = true;
            return false;
        }
        if constexpr (C == 1)
            win[n++] = state[K].decode(cross, sym);
        else
            win[n++] = audio_decode(state[K], cross, sym);
        return n < limit && (in.bit_offset() >> 3) <= in_stop;
    };
    if (limit != 0) {
        [&]<unsigned... K>(std::integer_sequence<unsigned, K...>) {
            while ((step.template operator()<K>() && ...)) {
            }
        }(std::make_integer_sequence<unsigned, C>{});
    }

    in.store(in_);
    out_pos_ += n;
    bytes_left_ -= n;
    next_channel_ = (first + n) % C;
    cross_delta_ = cross;
    for (unsigned k = 0; k < C; ++k) {
        if constexpr (C == 1)
            state[k].store(audio_state_[(first + k) % C]);
        else
            audio_state_[(first + k) % C] = state[k];
    }
    if (new_table)
        read_tables();
}

void Unpack::read_tables()
{
    if (in_.in_pos > kTableHeaderRefillAt && !in_.refill(io_)) {
        input_ended_ = true;
        return;
    }
    audio_ = in_.get_bits(1) != 0;
    const bool keep = in_.get_bits(1) != 0;
    if (audio_) {
        channels_ = in_.get_bits(2) + 1;
        if (next_channel_ >= channels_)
            next_channel_ = 0;
    }
    if (!keep)
        prev_lengths_ = {};

    std::array<std::uint8_t, kCodeLengthSymbols> code_lengths{};
    for (auto& l : code_lengths)
        l = static_cast<std::uint8_t>(in_.get_bits(4));
    build_decode_table(code_lengths.data(), length_table_, kCodeLengthSymbols);

    const std::uint32_t table_size =
        audio_ ? channels_ * static_cast<std::uint32_t>(kAudioSymbols) : static_cast<std::uint32_t>(kLzTableSymbols);
    std::array<std::uint8_t, kPrevLengthsSize> lengths{};
    std::uint32_t i = 0;
    while (i < table_size) {
        if (in_.in_pos > kTableRefillAt && !in_.refill(io_)) {
            input_ended_ = true;
            return;
        }
        const std::uint32_t sym = decode_symbol(in_, length_table_);
        if (sym < 16) {
            lengths[i] = static_cast<std::uint8_t>((sym + prev_lengths_[i]) & 15u);
            ++i;
            continue;
        }
        std::uint32_t count;
        std::uint8_t value = 0;
        if (sym == 16) {
            count = 3 + in_.get_bits(2);
            // A repeat at the very first entry has nothing to repeat: it repeats length 0.
            value = i > 0 ? lengths[i - 1] : 0;
        } else if (sym == 17) {
            count = 3 + in_.get_bits(3);
        } else {
            count = 11 + in_.get_bits(7);
        }
        const std::uint32_t end = std::min(i + count, table_size);
        std::fill(lengths.begin() + i, lengths.begin() + end, value);
        i = end;
    }
    // The input ran out inside the block: the previous tables stay in force.
    if (in_.is_overrun())
        return;

    if (audio_) {
        for (std::uint32_t c = 0; c < channels_; ++c) {
            build_decode_table(lengths.data() + c * kAudioSymbols, audio_tables_[c], kAudioSymbols, false);
            rebuild_audio_entries(c);
        }
    } else {
        build_decode_table(lengths.data(), main_table_, kMainSymbols, false);
        build_decode_table(lengths.data() + kMainSymbols, distance_table_, kDistanceSymbols, false);
        build_decode_table(lengths.data() + kMainSymbols + kDistanceSymbols, repeat_length_table_,
            kRepeatLengthSymbols, false);
        rebuild_lz_entries();
        byte_literals_ = std::count(lengths.begin(), lengths.begin() + 256, 8) >= kByteLiteralsMin;
    }
    prev_lengths_ = lengths;
    table_lengths_ = lengths;
}

void Unpack::finish_entry()
{
    entry_finished_ = true;
    if (static_cast<std::int64_t>(in_.in_count) >= static_cast<std::int64_t>(in_.in_pos) + kTrailingSymbolBytes) {
        // The entry tables decode as the canonical ones do; the latter keep no quick table.
        const auto next_entry = [this](const std::uint32_t* entries, unsigned table_bits) {
            const std::uint32_t e = fast_lookup(entries, table_bits, std::uint64_t{in_.peek16()} << 48);
            in_.skip_bits(FastEntry::length(e));
            return e;
        };
        if (audio_) {
            if (FastEntry::value(next_entry(audio_entries_[next_channel_].data(), kAudioTableBits)) == kAudioSymbolNewTable)
                read_tables();
        } else if (FastEntry::kind(next_entry(main_entries_.data(), kMainTableBits)) == FastEntry::kNewTable) {
            read_tables();
        }
    }
    flush_window();
    if (input_ended_)
        bytes_left_ = -1;
}

void Unpack::flush_window()
{
    // A masked copy may have left out_pos just past the window end.
    out_pos_ &= kWindowMask;
    if (out_pos_ != flushed_pos_)
        wrote_any_ = true;
    if (flushed_pos_ > out_pos_) {
        io_.unpack_write(window_ + flushed_pos_, kWindowSize - flushed_pos_);
        io_.unpack_write(window_, out_pos_);
        window_wrapped_ = true;
        window_dirty_all_ = true;
    } else {
        io_.unpack_write(window_ + flushed_pos_, out_pos_ - flushed_pos_);
    }
    window_dirty_end_ = std::max(window_dirty_end_, out_pos_);
    flushed_pos_ = out_pos_;
}

}  // namespace archiver::engine
