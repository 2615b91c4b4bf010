// Canonical Huffman decode table built from code lengths (at most 15 bits). The canonical
// search compares the next 16 bits with the upper bound of each code length; a lookup on the
// first kQuickBits bits answers every code of up to kQuickBits bits in one step and gives the
// same symbol as the search (the bounds of lengths <= kQuickBits are multiples of
// 2^(16 - kQuickBits) or saturated, so they decide a whole prefix at once).
#pragma once

#include <array>
#include <cassert>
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
    // The quick table is built (lookup_symbol needs it; a table read only through its entry
    // table, see build_fast_table, skips it: one fill fewer per block).
    bool has_quick = true;
};

// Builds `table` from n lengths (n <= 298, each taken modulo 16).
void build_decode_table(const std::uint8_t* lengths, DecodeTable& table, std::uint32_t n, bool with_quick = true);

// Entry tables of the decoder's inner loops: one 32-bit entry per first-`table_bits` prefix of
// the bit stream that carries what the symbol means (a literal byte, a match's length base and
// its extra-bit count, ...) next to its code length, so a symbol costs one load and no further
// table lookups. Codes longer than the main part are resolved by one sub-table per prefix,
// indexed by the bits after the prefix: no search. Every entry gives the same symbol and code
// length as the canonical search of lookup_symbol, corrupt (over-subscribed or incomplete)
// codes included, so the choice of table changes no output.
//
// Entry layout (FastEntry):
//   bits 0..3    code length 1..15; 0 marks a sub-table pointer
//   bits 4..5    zero, so that a shift by the entry's low six bits (which is what a 64-bit shift
//                instruction takes of its count) consumes the code: no mask on the path from
//                one symbol's lookup to the next
//   bits 6..10   extra bits that follow the code (0..16); a pointer: the sub-table's index bits
//   bits 11..31  value: for the main alphabet a literal byte (0..255) or kind * 512 + a number
//                (length base, short-distance base, old-distance number); for the others the
//                base; a pointer: the sub-table's start
struct FastEntry {
    static constexpr std::uint32_t kLengthMask = 15;
    static constexpr unsigned kExtraShift = 6;
    static constexpr std::uint32_t kExtraMask = 31;
    static constexpr unsigned kValueShift = 11;

    // Kinds of the main alphabet's values; a literal is a value below 256 (kind 0).
    static constexpr unsigned kKindShift = 9;
    static constexpr std::uint32_t kLiteral = 0;
    static constexpr std::uint32_t kMatch = 1;         // number: length base + 3
    static constexpr std::uint32_t kShort = 2;         // number: distance base + 1
    static constexpr std::uint32_t kOldDistance = 3;   // number: 1..4 back
    static constexpr std::uint32_t kRepeatLast = 4;
    static constexpr std::uint32_t kNewTable = 5;

    static constexpr std::uint32_t make(std::uint32_t value, std::uint32_t extra_bits)
    {
        return (value << kValueShift) | (extra_bits << kExtraShift);
    }
    static constexpr std::uint32_t make_main(std::uint32_t kind, std::uint32_t number, std::uint32_t extra_bits)
    {
        return make((kind << kKindShift) | number, extra_bits);
    }
    static std::uint32_t length(std::uint32_t e) { return e & kLengthMask; }
    static std::uint32_t extra_bits(std::uint32_t e) { return (e >> kExtraShift) & kExtraMask; }
    static std::uint32_t value(std::uint32_t e) { return e >> kValueShift; }
    static bool is_subtable(std::uint32_t e) { return length(e) == 0; }
    // Main alphabet only.
    static bool is_literal(std::uint32_t e) { return e < (256u << kValueShift); }
    static std::uint32_t kind(std::uint32_t e) { return value(e) >> kKindShift; }
    static std::uint32_t number(std::uint32_t e) { return value(e) & ((1u << kKindShift) - 1); }
};

// Size of an entry table: the main part plus the largest sub-tables any n-symbol code can need
// (a prefix gets a sub-table only when a code of more than `table_bits` bits starts in it or the
// unused tail of an incomplete code begins there, and one is at most 2^(15 - table_bits)).
constexpr std::size_t fast_table_size(unsigned table_bits, std::size_t symbols)
{
    return (std::size_t{1} << table_bits) + ((symbols + 1) << (15 - table_bits));
}

// Fills `entries` (fast_table_size(table_bits, t.symbol_count) of them) for the canonical table
// `t`; payload[s] is FastEntry::make(...) for symbol s (no code length).
void build_fast_table(const DecodeTable& t, const std::uint32_t* payload, unsigned table_bits,
    std::uint32_t* entries);

// The entry for the stream bits `bits` (first bit in bit 63). Inline: the decoder's inner loop.
inline std::uint32_t fast_lookup(const std::uint32_t* entries, unsigned table_bits, std::uint64_t bits)
{
    std::uint32_t e = entries[bits >> (64 - table_bits)];
    if (FastEntry::is_subtable(e)) [[unlikely]]
        e = entries[FastEntry::value(e) + ((bits << table_bits) >> (64 - FastEntry::extra_bits(e)))];
    return e;
}

// The symbol for the 16-bit window `b` (its lowest bit is ignored) and its code length.
struct DecodedSymbol {
    std::uint32_t symbol;
    std::uint32_t bits;
};
inline DecodedSymbol lookup_symbol(const DecodeTable& t, std::uint32_t b)
{
    assert(t.has_quick);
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
