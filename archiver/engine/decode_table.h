// Canonical Huffman decode table built from code lengths (at most 15 bits). The canonical
// search compares the next 16 bits with the upper bound of each code length; a lookup on the
// first kQuickBits bits answers every code of up to kQuickBits bits in one step and gives the
// same symbol as the search (the bounds of lengths <= kQuickBits are multiples of
// 2^(16 - kQuickBits) or saturated, so they decide a whole prefix at once).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "archiver/engine/bit_input.h"

namespace archiver::engine {

struct DecodeTable {
    static constexpr std::uint32_t kMaxSymbols = 298;
    static constexpr std::uint32_t kQuickBits = 10;

    std::uint32_t symbol_count = 0;
    // Upper bound (exclusive), left-aligned to 16 bits, of the codes of each length; 0xFFFF
    // when saturated. Non-decreasing in the length.
    std::array<std::uint32_t, 16> len_limit{};
    // Index in sorted_symbols of the first symbol of each length.
    std::array<std::uint32_t, 16> first_index{};
    // Symbols sorted by code length, then symbol number; entries [used_count, symbol_count)
    // are 0 (a code that is not complete points there).
    std::array<std::uint16_t, kMaxSymbols> sorted_symbols{};
    std::uint32_t used_count = 0;     // symbols with a non-zero length
    // Entry per first-kQuickBits prefix: symbol | (code length << 12), or 0 when the code is
    // longer than kQuickBits and the bounds must be searched.
    std::array<std::uint16_t, 1u << kQuickBits> quick{};
};

// Builds `table` from n lengths (n <= 298, each taken modulo 16).
void build_decode_table(const std::uint8_t* lengths, DecodeTable& table, std::uint32_t n);

// The symbol for the 16-bit window `b` (its lowest bit is ignored) and its code length.
struct DecodedSymbol {
    std::uint32_t symbol;
    std::uint32_t bits;
};
inline DecodedSymbol lookup_symbol(const DecodeTable& t, std::uint32_t b)
{
    const std::uint32_t q = t.quick[b >> (16 - DecodeTable::kQuickBits)];
    if (q != 0)
        return {q & 0xFFFu, q >> 12};
    b &= 0xFFFEu;
    std::uint32_t bits = DecodeTable::kQuickBits + 1;
    while (bits < 15 && b >= t.len_limit[bits])
        ++bits;
    std::uint32_t k = t.first_index[bits] + ((b - t.len_limit[bits - 1]) >> (16 - bits));
    if (k >= t.used_count)   // also covers k >= symbol_count
        k = 0;
    return {t.sorted_symbols[k], bits};
}

// Decodes and consumes the next symbol. Inline: the decoder's inner loop.
inline std::uint32_t decode_symbol(BitInput& in, const DecodeTable& t)
{
    const DecodedSymbol d = lookup_symbol(t, in.peek16());
    in.skip_bits(d.bits);
    return d.symbol;
}

}  // namespace archiver::engine
