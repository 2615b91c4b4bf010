// The older method has no transmitted tables. Every code is read with one of a few fixed
// prefix-code tables (decode_by_table: the next 16 bits are compared with left-aligned bounds,
// the number of bounds passed gives the code length, and a base per length turns the code
// into a rank). Ranks index ordering tables that adapt: an entry used moves towards the front
// of the entries with its usage counter (move_up), and once a counter would pass its limit all
// counters are renumbered into eight groups of 32. Flag bytes, themselves ranks of an
// ordering table, say per symbol whether a literal, a long match or a short match follows;
// weights of recent literals against matches decide which of the first two a flag bit means.
// After sixteen literals in a row the stream may switch to literal mode, where literals come
// without flags and rank -1 escapes to a short match or back to flags.
//
// Invariants that keep any input inside the tables:
//  - bounds end with 65535 and the peeked value is at most 0xFFF0, so the bound search ends;
//    the code length is then at most 12 and indexes the bases;
//  - a rank from a table can be 256 (one past the entries); it is masked to 0..255 where it
//    indexes an ordering table (a stream this format's compressor wrote never codes it);
//  - each position table entry stays at most 256 and the position taken from it is masked;
//  - one step writes at most 266 bytes, less than the 270 free bytes kept before the hand-over.
#include "archiver/engine/unpack_old.h"

#include <bit>
#include <cassert>
#include <utility>

#include "archiver/engine/unpack.h"

namespace archiver::engine {
namespace {

constexpr std::uint32_t kSymbolRefillAt = 8162;   // refill between symbols past this
constexpr std::uint32_t kFlushMargin = 270;       // hand over when fewer bytes are free
constexpr std::uint32_t kLiteralModeRun = 16;     // literals in a row before literal mode
constexpr std::uint32_t kLitCounterLimit = 161;   // lit_order renumbers above this count
constexpr std::uint32_t kFarDistNear = 0x2001;
constexpr std::uint32_t kFarDistFar = 0x7F00;

static_assert(OldMethodDecoder::kMaxMatchLength < kFlushMargin);

// A fixed prefix-code table: `bounds` are left-aligned 16-bit limits (the last 65535), `bases`
// the rank of each code length's first code, indexed by the length.
struct FixedTable {
    std::array<std::uint32_t, 11> bounds;
    std::array<std::uint32_t, 13> bases;
};

constexpr FixedTable kLengthA{{32768, 40960, 49152, 53248, 57344, 59904, 60928, 61440, 61952, 61952, 65535},
                              {0, 0, 0, 2, 3, 5, 7, 11, 16, 20, 24, 32, 32}};
constexpr FixedTable kLengthB{{40960, 49152, 53248, 57344, 59904, 60928, 61440, 61952, 62016, 65535},
                              {0, 0, 0, 0, 5, 7, 9, 13, 18, 22, 26, 34, 36}};
constexpr FixedTable kRank0{{32768, 49152, 57344, 61952, 61952, 61952, 61952, 61952, 65535},
                            {0, 0, 0, 0, 0, 8, 16, 24, 33, 33, 33, 33, 33}};
constexpr FixedTable kRank1{{8192, 49152, 57344, 61440, 61952, 61952, 63456, 65535},
                            {0, 0, 0, 0, 0, 0, 4, 44, 60, 76, 80, 80, 127}};
constexpr FixedTable kRank2{{4096, 9216, 32768, 49152, 64000, 65535, 65535, 65535},
                            {0, 0, 0, 0, 0, 0, 2, 7, 53, 117, 233, 0, 0}};
constexpr FixedTable kRank3{{2048, 9216, 60928, 65152, 65535, 65535, 65535},
                            {0, 0, 0, 0, 0, 0, 0, 2, 16, 218, 251, 0, 0}};
constexpr FixedTable kRank4{{65280, 65535, 65535, 65535, 65535, 65535},
                            {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0}};

// Every table's bound list ends with 65535 before its array does (unused slots are 0).
constexpr bool ends_with_full_bound(const FixedTable& t)
{
    for (std::uint32_t b : t.bounds)
        if (b == 65535)
            return true;
    return false;
}
static_assert(ends_with_full_bound(kLengthA) && ends_with_full_bound(kLengthB) &&
              ends_with_full_bound(kRank0) && ends_with_full_bound(kRank1) &&
              ends_with_full_bound(kRank2) && ends_with_full_bound(kRank3) &&
              ends_with_full_bound(kRank4));

std::uint32_t decode_by_table(BitInput& in, std::uint32_t start, const FixedTable& t)
{
    const std::uint32_t b = in.peek16() & 0xFFF0u;
    std::uint32_t n = start;
    std::uint32_t i = 0;
    while (t.bounds[i] <= b) {
        ++i;
        ++n;
    }
    assert(n < t.bases.size());
    in.skip_bits(n);
    const std::uint32_t below = i == 0 ? 0 : t.bounds[i - 1];
    return ((b - below) >> (16 - n)) + t.bases[n];
}

// Short lengths: entry i is a code of bits[i] bits whose value, left-aligned in a byte, is
// code[i]. Entry kShortAVariable of short_a and kShortBVariable of short_b have 3 or 4 bits.
constexpr std::uint32_t kShortCodes = 15;
constexpr std::array<std::uint8_t, kShortCodes> kShortABits = {1, 3, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 4};
constexpr std::array<std::uint8_t, kShortCodes> kShortACode = {0, 160, 208, 224, 240, 248, 252, 254, 255,
                                                               192, 128, 144, 152, 156, 176};
constexpr std::array<std::uint8_t, kShortCodes> kShortBBits = {2, 3, 3, 3, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 4};
constexpr std::array<std::uint8_t, kShortCodes> kShortBCode = {0, 64, 96, 160, 208, 224, 240, 248, 252,
                                                               192, 128, 144, 152, 156, 176};
constexpr std::uint32_t kShortAVariable = 1;
constexpr std::uint32_t kShortBVariable = 3;
constexpr std::uint32_t kShortRepeat = 9;         // repeat the last match
constexpr std::uint32_t kShortRecentFirst = 10;   // 10..13: a recent distance
constexpr std::uint32_t kShortFar = 14;           // a length and a 15-bit distance
constexpr std::uint32_t kBiasToggleLength = 257;  // with code 10: toggle short_len_bias

// Which limit ends an ordering table's counters.
enum class CounterLimit { kWrap, kLiteral };

// Gives the 256 entries counters 7 (entries 0..31) down to 0 (224..255) and points each
// counter's next position at the start of its group.
void renumber(std::array<std::uint32_t, 256>& order, std::array<std::uint32_t, 256>& next)
{
    for (std::uint32_t i = 0; i < 256; ++i)
        order[i] = (order[i] & ~0xFFu) | (7 - i / 32);
    next.fill(0);
    for (std::uint32_t c = 0; c < 7; ++c)
        next[c] = (7 - c) * 32;
}

// Moves entry k one group towards the front (swapping it with the first entry of its group)
// and counts its use; returns the entry as now stored (counter included).
std::uint32_t move_up(std::array<std::uint32_t, 256>& order, std::array<std::uint32_t, 256>& next,
    std::uint32_t k, CounterLimit limit)
{
    k &= 0xFF;
    for (;;) {
        const std::uint32_t e = order[k];
        const std::uint32_t counter = e & 0xFF;
        const std::uint32_t m = next[counter] & 0xFF;
        ++next[counter];
        const std::uint32_t bumped = (counter + 1) & 0xFF;
        if (limit == CounterLimit::kWrap ? bumped == 0 : bumped > kLitCounterLimit) {
            renumber(order, next);
            continue;                      // the entry's counter is at most 7 now
        }
        order[k] = order[m];
        order[m] = e + 1;
        return e + 1;
    }
}

}  // namespace

OldMethodDecoder::OldMethodDecoder(Unpack& unpack) : u_(unpack)
{
    init_tables();
}

void OldMethodDecoder::init_tables()
{
    for (std::uint32_t i = 0; i < 256; ++i) {
        lit_order_[i] = i << 8;
        short_dist_order_[i] = i;
        long_dist_order_[i] = i << 8;
        flag_order_[i] = ((256 - i) & 0xFF) << 8;
    }
    lit_next_.fill(0);
    long_dist_next_.fill(0);
    flag_next_.fill(0);
    renumber(long_dist_order_, long_dist_next_);
    avg_lit_ = 0x3500;
    avg_long_dist_ = avg_short_len_ = avg_long_len_ = zero_len_stat_ = 0;
    short_len_bias_ = 0;
    far_dist_ = kFarDistNear;
    lit_weight_ = lz_weight_ = 0x80;
    literal_run_ = 0;
}

void OldMethodDecoder::unpack(bool solid)
{
    if (u_.paused_) {
        // Resumption after a hand-over: the loop goes on with the flag byte and count it had.
        if (u_.entry_finished_)
            return;
        u_.out_pos_ = u_.flushed_pos_;
        run();
        return;
    }
    u_.entry_finished_ = false;
    u_.input_ended_ = false;
    u_.reset_state(solid);
    if (!solid)
        init_tables();
    flag_bits_left_ = 0;
    flag_byte_ = 0;
    literal_mode_ = false;
    repeat_count_ = 0;
    if (!u_.in_.fill_initial(u_.io_))
        u_.input_ended_ = true;
    u_.out_pos_ = solid ? u_.flushed_pos_ : 0;
    --u_.bytes_left_;
    if (u_.bytes_left_ >= 0 && !u_.input_ended_) {
        read_flags();
        flag_bits_left_ = 8;
    }
    run();
}

void OldMethodDecoder::run()
{
    BitInput& in = u_.in_;
    while (u_.bytes_left_ >= 0 && !u_.input_ended_) {
        u_.out_pos_ &= kWindowMask;
        if (in.in_pos > kSymbolRefillAt && !in.refill(u_.io_)) {
            u_.input_ended_ = true;
            break;
        }
        // Stale bits past the end of the packed data are not decoded: a declared size far
        // beyond the data would otherwise give that much output from zero bits.
        if (in.is_overrun()) {
            u_.input_ended_ = true;
            break;
        }
        if (((u_.flushed_pos_ - u_.out_pos_) & kWindowMask) < kFlushMargin &&
            u_.flushed_pos_ != u_.out_pos_) {
            u_.flush_window();
            if (u_.paused_)
                return;
        }
        if (literal_mode_) {
            decode_literal();
            continue;
        }
        next_flag_bit();
        if ((flag_byte_ & 0x80) != 0) {
            flag_byte_ = (flag_byte_ << 1) & 0xFF;
            if (lz_weight_ > lit_weight_)
                decode_long_match();
            else
                decode_literal();
            continue;
        }
        flag_byte_ = (flag_byte_ << 1) & 0xFF;
        next_flag_bit();
        const bool set = (flag_byte_ & 0x80) != 0;
        flag_byte_ = (flag_byte_ << 1) & 0xFF;
        if (!set)
            decode_short_match();
        else if (lz_weight_ > lit_weight_)
            decode_literal();
        else
            decode_long_match();
    }
    u_.entry_finished_ = true;
    u_.flush_window();
    if (u_.input_ended_)
        u_.bytes_left_ = -1;
}

void OldMethodDecoder::next_flag_bit()
{
    if (--flag_bits_left_ < 0) {
        read_flags();
        flag_bits_left_ = 7;
    }
}

void OldMethodDecoder::read_flags()
{
    const std::uint32_t k = decode_by_table(u_.in_, 5, kRank2) & 0xFF;
    flag_byte_ = (flag_order_[k] >> 8) & 0xFF;
    move_up(flag_order_, flag_next_, k, CounterLimit::kWrap);
}

void OldMethodDecoder::decode_literal()
{
    BitInput& in = u_.in_;
    const std::uint32_t b = in.peek16();
    std::uint32_t rank;
    if (avg_lit_ > 0x75FF)
        rank = decode_by_table(in, 8, kRank4);
    else if (avg_lit_ > 0x5DFF)
        rank = decode_by_table(in, 6, kRank3);
    else if (avg_lit_ > 0x35FF)
        rank = decode_by_table(in, 5, kRank2);
    else if (avg_lit_ > 0x0DFF)
        rank = decode_by_table(in, 5, kRank1);
    else
        rank = decode_by_table(in, 4, kRank0);
    std::uint32_t k = rank & 0xFF;
    if (literal_mode_) {
        // Ranks are shifted by one here: the masked 256 (a zero rank from a long code) is the
        // last literal, and rank 0 escapes.
        if (k == 0 && b > 0x0FFF)
            k = 256;
        if (k == 0) {
            const std::uint32_t b2 = in.peek16();
            in.skip_bits(1);
            if ((b2 & 0x8000) != 0) {
                literal_mode_ = false;
                literal_run_ = 0;
                return;
            }
            const std::uint32_t length = (b2 & 0x4000) != 0 ? 4 : 3;
            in.skip_bits(1);
            const std::uint32_t d = decode_by_table(in, 5, kRank2);
            const std::uint32_t distance = (d << 5) | (in.peek16() >> 11);
            in.skip_bits(5);
            copy(distance, length);
            return;
        }
        --k;
    } else {
        if (literal_run_ >= kLiteralModeRun && flag_bits_left_ == 0)
            literal_mode_ = true;
        ++literal_run_;
    }
    avg_lit_ += k;
    avg_lit_ -= avg_lit_ >> 8;
    lit_weight_ += 16;
    if (lit_weight_ > 0xFF) {
        lit_weight_ = 0x90;
        lz_weight_ >>= 1;
    }
    u_.window_[u_.out_pos_ & kWindowMask] = static_cast<std::uint8_t>(lit_order_[k] >> 8);
    u_.out_pos_ = (u_.out_pos_ + 1) & kWindowMask;
    --u_.bytes_left_;
    move_up(lit_order_, lit_next_, k, CounterLimit::kLiteral);
}

void OldMethodDecoder::decode_long_match()
{
    BitInput& in = u_.in_;
    literal_run_ = 0;
    lz_weight_ += 16;
    if (lz_weight_ > 0xFF) {
        lz_weight_ = 0x90;
        lit_weight_ >>= 1;
    }
    const std::uint32_t avg_len_before = avg_long_len_;
    std::uint32_t length;
    if (avg_long_len_ >= 122) {
        length = decode_by_table(in, 3, kLengthB);
    } else if (avg_long_len_ >= 64) {
        length = decode_by_table(in, 2, kLengthA);
    } else {
        const std::uint32_t b = in.peek16();
        if (b < 0x100) {
            length = b;
            in.skip_bits(16);
        } else {
            length = static_cast<std::uint32_t>(std::countl_zero(static_cast<std::uint16_t>(b)));
            in.skip_bits(length + 1);
        }
    }
    avg_long_len_ += length;
    avg_long_len_ -= avg_long_len_ >> 5;

    std::uint32_t k;
    if (avg_long_dist_ > 0x28FF)
        k = decode_by_table(in, 5, kRank2);
    else if (avg_long_dist_ > 0x6FF)
        k = decode_by_table(in, 5, kRank1);
    else
        k = decode_by_table(in, 4, kRank0);
    k &= 0xFF;
    avg_long_dist_ += k;
    avg_long_dist_ -= avg_long_dist_ >> 8;
    const std::uint32_t entry = move_up(long_dist_order_, long_dist_next_, k, CounterLimit::kWrap);
    const std::uint32_t distance = ((entry & 0xFF00) | (in.peek16() >> 8)) >> 1;
    in.skip_bits(7);

    const std::uint32_t zero_stat_before = zero_len_stat_;
    if (length != 1 && length != 4) {
        if (length == 0 && distance <= far_dist_) {
            ++zero_len_stat_;
            zero_len_stat_ -= zero_len_stat_ >> 8;
        } else if (zero_len_stat_ > 0) {
            --zero_len_stat_;
        }
    }
    length += 3;
    if (distance >= far_dist_)
        ++length;
    if (distance <= 256)
        length += 8;
    far_dist_ = zero_stat_before > 0xB0 || (avg_lit_ >= 0x2A00 && avg_len_before < 0x40) ? kFarDistFar
                                                                                        : kFarDistNear;
    u_.recent_dist_[u_.recent_index_ & 3] = distance;
    u_.recent_index_ = (u_.recent_index_ + 1) & 3;
    u_.prev_match_len_ = length;
    u_.prev_match_dist_ = distance;
    copy(distance, length);
}

void OldMethodDecoder::decode_short_match()
{
    BitInput& in = u_.in_;
    literal_run_ = 0;
    std::uint32_t b = in.peek16();
    if (repeat_count_ == 2) {
        in.skip_bits(1);
        if (b >= 0x8000) {
            copy(u_.prev_match_dist_, u_.prev_match_len_);
            return;
        }
        b <<= 1;
        repeat_count_ = 0;
    }
    const std::uint32_t n = short_length((b >> 8) & 0xFF, avg_short_len_ >= 37);
    if (n == kShortRepeat) {
        ++repeat_count_;
        copy(u_.prev_match_dist_, u_.prev_match_len_);
        return;
    }
    repeat_count_ = 0;
    if (n == kShortFar) {
        const std::uint32_t length = decode_by_table(in, 3, kLengthB) + 5;
        const std::uint32_t distance = (in.peek16() >> 1) | 0x8000;
        in.skip_bits(15);
        u_.prev_match_len_ = length;
        u_.prev_match_dist_ = distance;
        copy(distance, length);
        return;
    }
    std::uint32_t distance;
    std::uint32_t length;
    if (n >= kShortRecentFirst) {
        distance = u_.recent_dist_[(u_.recent_index_ - (n - kShortRepeat)) & 3];
        length = decode_by_table(in, 2, kLengthA) + 2;
        if (length == kBiasToggleLength && n == kShortRecentFirst) {
            short_len_bias_ ^= 1;
            return;
        }
        if (distance > 256)
            ++length;
        if (distance >= far_dist_)
            ++length;
    } else {
        avg_short_len_ += n;
        avg_short_len_ -= avg_short_len_ >> 4;
        const std::uint32_t k = decode_by_table(in, 5, kRank2) & 0xFF;
        distance = short_dist_order_[k];
        if (k > 0)
            std::swap(short_dist_order_[k], short_dist_order_[k - 1]);
        ++distance;
        length = n + 2;
    }
    u_.recent_dist_[u_.recent_index_ & 3] = distance;
    u_.recent_index_ = (u_.recent_index_ + 1) & 3;
    u_.prev_match_len_ = length;
    u_.prev_match_dist_ = distance;
    copy(distance, length);
}

std::uint32_t OldMethodDecoder::short_length(std::uint32_t b, bool table_b)
{
    std::array<std::uint8_t, kShortCodes> bits = table_b ? kShortBBits : kShortABits;
    const std::array<std::uint8_t, kShortCodes>& code = table_b ? kShortBCode : kShortACode;
    bits[table_b ? kShortBVariable : kShortAVariable] = static_cast<std::uint8_t>(short_len_bias_ + 3);
    // Both code sets are complete with either variable length, so some entry matches; the
    // bound only keeps a changed table from reading past its end.
    std::uint32_t i = 0;
    while (i + 1 < kShortCodes && ((b ^ code[i]) & (0xFF00u >> bits[i]) & 0xFF) != 0)
        ++i;
    u_.in_.skip_bits(bits[i]);
    return i;
}

void OldMethodDecoder::copy(std::uint32_t distance, std::uint32_t length)
{
    assert(length <= kMaxMatchLength);
    u_.bytes_left_ -= length;
    std::uint8_t* const win = u_.window_;
    std::uint32_t op = u_.out_pos_;
    for (std::uint32_t i = 0; i < length; ++i, ++op)
        win[op & kWindowMask] = win[(op - distance) & kWindowMask];
    u_.out_pos_ = op & kWindowMask;
}

}  // namespace archiver::engine
