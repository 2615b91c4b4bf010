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

    constexpr std::uint32_t kQuick = DecodeTable::kQuickBits;
    std::uint64_t kraft = 0;   // in units of 2^-15
    for (std::uint32_t l = 1; l < 16; ++l)
        kraft += std::uint64_t{len_count[l]} << (15 - l);
    if (kraft > (1u << 15)) {
        // Over-subscribed: the bounds saturate; ask the search for every prefix.
        for (std::uint32_t p = 0; p < t.quick.size(); ++p) {
            const DecodedSymbol d = search(t, p << (16 - kQuick), kQuick);
            t.quick[p] = d.bits == 0 ? 0 : static_cast<std::uint16_t>(d.symbol | (d.bits << 12));
        }
        return;
    }
    // A sound (complete or incomplete) code: the codes of length l are consecutive from
    // len_limit[l - 1], one per sorted symbol; each covers 2^(kQuick - l) prefixes.
    t.quick.fill(0);
    for (std::uint32_t l = 1; l <= kQuick; ++l) {
        const std::uint32_t span = 1u << (kQuick - l);
        std::uint32_t p = t.len_limit[l - 1] >> (16 - kQuick);
        for (std::uint32_t j = 0; j < len_count[l]; ++j, p += span) {
            const auto entry = static_cast<std::uint16_t>(t.sorted_symbols[t.first_index[l] + j] | (l << 12));
            std::fill_n(t.quick.begin() + p, span, entry);
        }
    }
}

}  // namespace archiver::engine
