// Most-significant-bit-first reader over a small sliding buffer of packed input. The buffer
// holds 8192 bytes plus slack that no read ever fills; the decoders refill it when `in_pos`
// passes their thresholds (8162 between symbols, 8187 inside a table block), so every code
// and its extra bits are read from real or slack bytes without a bounds check per symbol.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archiver/engine/stream_io.h"

namespace archiver::engine {

struct BitInput {
    static constexpr std::uint32_t kBufferSize = 8192;
    static constexpr std::uint32_t kRefillKeep = 32;                    // bytes moved down
    static constexpr std::uint32_t kRefillShift = kBufferSize - kRefillKeep;   // 8160
    // Loads take 8 bytes at once. With the refill thresholds a load starts at most at byte
    // 8190 (inside a table block) and the decoders' bit buffers at most at 8170, so every
    // load stays within these zero bytes, which sound data never needs for a code.
    static constexpr std::uint32_t kSlackSize = 16;

    // Packed input; bytes at and beyond `in_count` are stale or zero, never uninitialised.
    std::array<std::uint8_t, kBufferSize + kSlackSize> in_buf{};
    std::uint32_t in_pos = 0;     // byte holding the next unread bit
    std::uint32_t bit_pos = 0;    // 0..7 bits of in_buf[in_pos] already consumed
    std::int32_t in_count = 0;    // valid bytes in in_buf; in_pos beyond it means input ran out

    // The next 16 bits, first stream bit in bit 15, without consuming them. Inline: it runs
    // once or twice per decoded symbol.
    std::uint32_t peek16() const
    {
        assert(in_pos + 8 <= in_buf.size());
        std::uint64_t w;
        std::memcpy(&w, in_buf.data() + in_pos, sizeof w);
        w = __builtin_bswap64(w);
        return static_cast<std::uint32_t>((w << bit_pos) >> 48);
    }
    void skip_bits(std::uint32_t n)
    {
        bit_pos += n;
        in_pos += bit_pos >> 3;
        bit_pos &= 7;
    }
    // Consumes and returns n (0..16) bits.
    std::uint32_t get_bits(std::uint32_t n)
    {
        const std::uint32_t v = n == 0 ? 0 : peek16() >> (16 - n);
        skip_bits(n);
        return v;
    }

    // The input has been read past its last valid byte (a whole byte or more).
    bool is_overrun() const { return static_cast<std::int64_t>(in_pos) > in_count; }

    // Reads up to 8192 bytes from the start; false only when a read reports failure (-1).
    bool fill_initial(StreamIO& io);
    // Moves bytes 8160..8191 to the start and reads up to 8160 more behind them. Call only
    // when in_pos > 8160. False only when a read reports failure; the end of data is not one.
    bool refill(StreamIO& io);
};

}  // namespace archiver::engine
