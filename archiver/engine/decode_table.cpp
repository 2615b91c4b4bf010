// Canonical decode tables. Codes of length l are the values in [len_limit[l-1], len_limit[l])
// of the 16-bit window, in order of their symbols; a window at or above the last bound, or an
// index past the symbols that have a code (incomplete, over-subscribed or empty code), yields
// the first sorted symbol, so corrupt data always decodes to some symbol and consumes bits.
#include "archiver/engine/decode_table.h"

#include <algorithm>
#include <cassert>

namespace archiver::engine {
namespace {

// The canonical search for window b, as the quick table must reproduce it.
DecodedSymbol search(const DecodeTable& t, std::uint32_t b, std::uint32_t max_bits)
{
    b &= 0xFFFEu;
    std::uint32_t bits = 1;
    while (bits < max_bits && b >= t.len_limit[bits])
        ++bits;
    if (bits == max_bits && b >= t.len_limit[bits] && max_bits < 15)
        return {0, 0};   // longer than max_bits
    std::uint32_t k = t.first_index[bits] + ((b - t.len_limit[bits - 1]) >> (16 - bits));
    if (k >= t.used_count)
        k = 0;
    return {t.sorted_symbols[k], bits};
}

}  // namespace

void build_decode_table(const std::uint8_t* lengths, DecodeTable& t, std::uint32_t n)
{
    assert(n <= DecodeTable::kMaxSymbols);
    n = std::min(n, DecodeTable::kMaxSymbols);
    std::array<std::uint32_t, 16> len_count{};
    for (std::uint32_t i = 0; i < n; ++i)
        ++len_count[lengths[i] & 15u];
    len_count[0] = 0;

    t.len_limit[0] = 0;
    t.first_index[0] = 0;
    std::uint32_t code_space = 0;
    for (std::uint32_t i = 1; i < 16; ++i) {
        code_space = 2 * (code_space + len_count[i]);
        t.len_limit[i] = std::min<std::uint32_t>(code_space << (15 - i), 0xFFFFu);
        t.first_index[i] = t.first_index[i - 1] + len_count[i - 1];
    }

    std::array<std::uint32_t, 16> next = t.first_index;
    for (std::uint32_t s = 0; s < n; ++s)
        if (const std::uint32_t l = lengths[s] & 15u; l != 0)
            t.sorted_symbols[next[l]++] = static_cast<std::uint16_t>(s);
    t.used_count = next[15];
    if (t.used_count == 0)
        t.sorted_symbols[0] = 0;   // an empty code decodes every window to symbol 0
    t.symbol_count = n;

    constexpr std::uint32_t kShift = 16 - DecodeTable::kQuickBits;
    for (std::uint32_t p = 0; p < t.quick.size(); ++p) {
        const DecodedSymbol d = search(t, p << kShift, DecodeTable::kQuickBits);
        t.quick[p] = d.bits == 0 ? 0 : static_cast<std::uint16_t>(d.symbol | (d.bits << 12));
    }
}

}  // namespace archiver::engine
