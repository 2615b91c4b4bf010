// Canonical decode tables. Codes of length l are the values in [len_limit[l-1], len_limit[l])
// of the 16-bit window, in order of their symbols; a window at or above the last bound, or an
// index past the symbols that have a code (incomplete, over-subscribed or empty code), yields
// the first sorted symbol, so corrupt data always decodes to some symbol and consumes bits.
#include "archiver/engine/decode_table.h"

#include <algorithm>
#include <cassert>

namespace archiver::engine {
namespace {

// The canonical search for window b, as lookup_symbol does it past its quick table.
DecodedSymbol search(const DecodeTable& t, std::uint32_t b)
{
    b &= 0xFFFEu;
    std::uint32_t bits = 1;
    while (bits < 15 && b >= t.len_limit[bits])
        ++bits;
    std::uint32_t k = t.first_index[bits] + ((b - t.len_limit[bits - 1]) >> (16 - bits));
    if (k >= t.used_count)
        k = 0;
    return {t.sorted_symbols[k], bits};
}

}  // namespace

void build_fast_table(const DecodeTable& t, const std::uint32_t* payload, unsigned table_bits,
    std::uint32_t* entries)
{
    assert(table_bits >= 1 && table_bits <= 15);
    const std::uint32_t prefix_count = 1u << table_bits;
    const std::uint32_t span = 1u << (16 - table_bits);   // windows per prefix
    const auto direct = [&](const DecodedSymbol& d) { return payload[d.symbol] | d.bits; };
    [[maybe_unused]] const std::size_t size = fast_table_size(table_bits, t.symbol_count);

    // Codes per length, from the sorted layout of the canonical table.
    std::array<std::uint32_t, 16> len_count{};
    for (std::uint32_t l = 1; l < 15; ++l)
        len_count[l] = t.first_index[l + 1] - t.first_index[l];
    len_count[15] = t.used_count - t.first_index[15];
    std::uint64_t kraft = 0;   // in units of 2^-15; above 2^15 the code is over-subscribed
    for (std::uint32_t l = 1; l < 16; ++l)
        kraft += std::uint64_t{len_count[l]} << (15 - l);

    // Prefixes whose codes all have at most table_bits bits: for a sound code these are the
    // prefixes below the first longer code, filled code by code.
    std::uint32_t p = 0;
    if (kraft <= (1u << 15)) {
        for (std::uint32_t l = 1; l <= table_bits; ++l) {
            const std::uint32_t per_code = 1u << (table_bits - l);
            for (std::uint32_t j = 0; j < len_count[l]; ++j, p += per_code) {
                const std::uint32_t e = payload[t.sorted_symbols[t.first_index[l] + j]] | l;
                std::fill_n(entries + p, per_code, e);
            }
        }
        assert(p == t.len_limit[table_bits] >> (16 - table_bits) || t.len_limit[table_bits] == 0xFFFF);
    }
    // The rest one prefix at a time: the code length found for a window never falls as the
    // window grows (the bounds do not fall), so the last window of a prefix has its longest code.
    // The unused tail of an incomplete code (every window there decodes to the first symbol
    // with 15 bits, see search) starts at the last bound; an over-subscribed code has none.
    const std::uint32_t tail_start =
        kraft <= (1u << 15) && t.len_limit[15] != 0xFFFF ? t.len_limit[15] : 0x10000;
    const std::uint32_t tail_entry = direct({t.sorted_symbols[0], 15});
    std::uint32_t next_sub = prefix_count;
    for (; p < prefix_count; ++p) {
        const std::uint32_t lo = p * span;
        if (lo >= tail_start) {
            std::fill(entries + p, entries + prefix_count, tail_entry);
            break;
        }
        const DecodedSymbol last = search(t, lo + span - 1);
        if (last.bits <= table_bits) {
            entries[p] = direct(search(t, lo));   // one code for the whole prefix
            continue;
        }
        const std::uint32_t sub_bits = last.bits - table_bits;
        assert(next_sub + (1u << sub_bits) <= size);
        entries[p] = FastEntry::make(next_sub, sub_bits);   // code length 0: a pointer
        const std::uint32_t sub_span = span >> sub_bits;
        for (std::uint32_t j = 0; j < (1u << sub_bits); ++j)
            entries[next_sub + j] = direct(search(t, lo + j * sub_span));
        next_sub += 1u << sub_bits;
    }
}

void build_decode_table(const std::uint8_t* lengths, DecodeTable& t, std::uint32_t n, bool with_quick)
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
    t.has_quick = with_quick;
    if (!with_quick)
        return;

    constexpr std::uint32_t kQuick = DecodeTable::kQuickBits;
    std::uint64_t kraft = 0;   // in units of 2^-15
    for (std::uint32_t l = 1; l < 16; ++l)
        kraft += std::uint64_t{len_count[l]} << (15 - l);
    if (kraft > (1u << 15)) {
        // Over-subscribed: the bounds saturate; ask the search for every prefix.
        for (std::uint32_t p = 0; p < t.quick.size(); ++p) {
            // A code of at most kQuick bits decides the whole prefix; a longer one is searched.
            const DecodedSymbol d = search(t, p << (16 - kQuick));
            t.quick[p] = d.bits > kQuick ? 0 : static_cast<std::uint16_t>(d.symbol | (d.bits << 12));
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
