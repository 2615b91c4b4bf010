#include "archiver/engine/decode_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace archiver::engine {
namespace {

// The canonical search done the long way (bounds compared one by one, symbols sorted by a
// plain double loop): the quick table in front of the decoder's search must find the same
// length and symbol for every 16-bit window.
class ReferenceDecoder {
public:
    explicit ReferenceDecoder(const std::vector<std::uint8_t>& lengths)
    {
        std::array<std::uint32_t, 16> count{};
        for (auto l : lengths)
            ++count[l & 15];
        count[0] = 0;
        std::uint32_t n = 0;
        for (int i = 1; i < 16; ++i) {
            n = 2 * (n + count[i]);
            limit_[i] = std::min<std::uint32_t>(n << (15 - i), 0xFFFF);
            first_[i] = first_[i - 1] + count[i - 1];
        }
        for (int l = 1; l < 16; ++l)
            for (std::uint32_t s = 0; s < lengths.size(); ++s)
                if ((lengths[s] & 15) == l)
                    sorted_.push_back(s);
    }
    DecodedSymbol decode(std::uint32_t window) const
    {
        const std::uint32_t b = window & 0xFFFE;
        std::uint32_t bits = 15;
        for (std::uint32_t i = 1; i <= 14; ++i)
            if (b < limit_[i]) {
                bits = i;
                break;
            }
        std::uint32_t k = first_[bits] + ((b - limit_[bits - 1]) >> (16 - bits));
        // Sound codes never get here; a broken one decodes to the first sorted symbol.
        if (k >= sorted_.size())
            k = 0;
        return {sorted_.empty() ? 0 : sorted_[k], bits};
    }

private:
    std::array<std::uint32_t, 16> limit_{}, first_{};
    std::vector<std::uint32_t> sorted_;
};

struct LengthCase {
    const char* name;
    std::vector<std::uint8_t> lengths;
};

std::vector<LengthCase> length_cases()
{
    std::vector<LengthCase> cases;
    cases.push_back({"two symbols", {1, 1}});
    cases.push_back({"deflate-like fixed", [] {
                         std::vector<std::uint8_t> l(288);
                         for (int i = 0; i < 288; ++i)
                             l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
                         return l;
                     }()});
    cases.push_back({"lengths 1..15 (a complete code)", [] {
                         std::vector<std::uint8_t> l;
                         for (int i = 1; i <= 15; ++i)
                             l.push_back(static_cast<std::uint8_t>(i));
                         l.push_back(15);
                         return l;
                     }()});
    cases.push_back({"incomplete: one symbol", {0, 0, 1, 0}});
    cases.push_back({"over-subscribed", std::vector<std::uint8_t>(298, 1)});
    cases.push_back({"empty", std::vector<std::uint8_t>(48, 0)});
    cases.push_back({"lengths taken mod 16", {17, 17, 18, 18}});   // as 1, 1, 2, 2: oversubscribed
    std::mt19937 rng(7);
    for (int r = 0; r < 4; ++r) {
        std::vector<std::uint8_t> l(298);
        for (auto& v : l)
            v = static_cast<std::uint8_t>(rng() % 16);
        cases.push_back({"random", l});
    }
    return cases;
}

TEST(DecodeTable, QuickLookupMatchesCanonicalSearchForEveryWindow)
{
    for (const LengthCase& c : length_cases()) {
        SCOPED_TRACE(c.name);
        DecodeTable t;
        build_decode_table(c.lengths.data(), t, static_cast<std::uint32_t>(c.lengths.size()));
        const ReferenceDecoder reference(c.lengths);
        int mismatches = 0;
        for (std::uint32_t w = 0; w < 0x10000 && mismatches < 5; ++w) {
            const DecodedSymbol got = lookup_symbol(t, w);
            const DecodedSymbol want = reference.decode(w);
            if (got.symbol != want.symbol || got.bits != want.bits) {
                ++mismatches;
                ADD_FAILURE() << "window " << w << ": got " << got.symbol << "/" << got.bits << ", want "
                              << want.symbol << "/" << want.bits;
            }
        }
    }
}

// A complete code of n symbols from a random tree (leaves split at random up to depth 15),
// with every `drop`-th symbol removed afterwards to make it incomplete (0 keeps it complete).
std::vector<std::uint8_t> random_tree_lengths(std::size_t n, std::uint32_t seed, std::size_t drop)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> depth = {0};
    while (depth.size() < n) {
        const std::size_t i = rng() % depth.size();
        if (depth[i] >= 15)
            continue;
        depth.push_back(++depth[i]);
    }
    std::shuffle(depth.begin(), depth.end(), rng);
    if (drop != 0)
        for (std::size_t i = 0; i < n; i += drop)
            depth[i] = 0;
    return depth;
}

// The decoder's entry tables against the canonical search: every 16-bit window, every table
// width the decoder uses, sound codes with long codes (complete and incomplete) and the broken
// ones of length_cases(). The payload is the symbol number, so the entry names the symbol.
TEST(DecodeTable, FastEntriesMatchCanonicalSearchForEveryWindow)
{
    std::vector<LengthCase> cases = length_cases();
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        cases.push_back({"random tree, 298 symbols", random_tree_lengths(298, seed, 0)});
        cases.push_back({"random tree, 257 symbols, incomplete", random_tree_lengths(257, seed, 5)});
        cases.push_back({"random tree, 48 symbols", random_tree_lengths(48, seed, seed % 2 ? 0 : 7)});
    }
    std::array<std::uint32_t, DecodeTable::kMaxSymbols> payload{};
    for (std::uint32_t s = 0; s < payload.size(); ++s)
        payload[s] = FastEntry::make(s, 0);
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeTable t;
        build_decode_table(c.lengths.data(), t, static_cast<std::uint32_t>(c.lengths.size()));
        for (unsigned table_bits : {9u, 10u, 11u}) {
            SCOPED_TRACE(table_bits);
            std::vector<std::uint32_t> entries(fast_table_size(table_bits, c.lengths.size()), 0xFFFFFFFFu);
            build_fast_table(t, payload.data(), table_bits, entries.data());
            int mismatches = 0;
            for (std::uint32_t w = 0; w < 0x10000 && mismatches < 5; ++w) {
                // The bits after the window are arbitrary; they must not matter.
                const std::uint64_t bits = (std::uint64_t{w} << 48) | (0x5A5A5A5A5A5Au * (w & 1));
                const std::uint32_t e = fast_lookup(entries.data(), table_bits, bits);
                const DecodedSymbol want = lookup_symbol(t, w);
                if (FastEntry::value(e) != want.symbol || FastEntry::length(e) != want.bits) {
                    ++mismatches;
                    ADD_FAILURE() << "window " << w << ": got " << FastEntry::value(e) << "/" << FastEntry::length(e)
                                  << ", want " << want.symbol << "/" << want.bits;
                }
            }
        }
    }
}

TEST(DecodeTable, RebuildOverLongerTableForgetsOldSymbols)
{
    // A table reused for a smaller code must not hand out symbols of the earlier, bigger one.
    DecodeTable t;
    const std::vector<std::uint8_t> big(298, 9);
    build_decode_table(big.data(), t, 298);
    const std::vector<std::uint8_t> one = {0, 0, 0, 1};
    build_decode_table(one.data(), t, 4);
    for (std::uint32_t w = 0; w < 0x10000; w += 97)
        EXPECT_EQ(lookup_symbol(t, w).symbol, 3u);
}

}  // namespace
}  // namespace archiver::engine
