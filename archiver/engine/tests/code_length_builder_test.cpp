#include "archiver/engine/code_length_builder.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

#include <gtest/gtest.h>

#include "archiver/testing/sample_data.h"

namespace archiver::engine {
namespace {

struct Built {
    std::vector<std::uint8_t> lengths;
    std::vector<std::uint32_t> codes;
};

Built build(std::vector<std::uint32_t> freq)
{
    const std::size_t n = freq.size();
    freq.resize(frequency_room(n));
    Built b{std::vector<std::uint8_t>(n), std::vector<std::uint32_t>(n)};
    CodeLengthBuilder builder;
    builder.build_code_lengths(n, freq.data(), b.lengths.data(), b.codes.data());
    return b;
}

// The cost of an optimal prefix code: the sum of all merged weights of a Huffman merge.
std::uint64_t optimal_cost(const std::vector<std::uint32_t>& freq)
{
    std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> q;
    for (std::uint32_t f : freq)
        if (f != 0)
            q.push(f);
    std::uint64_t cost = 0;
    while (q.size() > 1) {
        const std::uint64_t a = q.top();
        q.pop();
        const std::uint64_t b = q.top();
        q.pop();
        cost += a + b;
        q.push(a + b);
    }
    return cost;
}

std::uint32_t kraft_sum(const std::vector<std::uint8_t>& lengths)
{
    std::uint32_t sum = 0;
    for (std::uint8_t l : lengths)
        if (l != 0)
            sum += 1u << (kMaxCodeLength - l);
    return sum;
}

// Canonical: within one length the codes count up by symbol number, and each length's first
// code follows on from the previous length's last one; together with a Kraft sum of 2^15 that
// makes the code prefix-free and complete.
void expect_canonical(const Built& b)
{
    std::vector<std::size_t> order;
    for (std::size_t s = 0; s < b.lengths.size(); ++s)
        if (b.lengths[s] != 0)
            order.push_back(s);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return b.lengths[x] < b.lengths[y]; });
    std::uint32_t next = 0;
    unsigned len = order.empty() ? 0 : b.lengths[order[0]];
    for (std::size_t s : order) {
        next <<= (b.lengths[s] - len);
        len = b.lengths[s];
        EXPECT_EQ(b.codes[s], next) << "symbol " << s;
        ++next;
    }
    EXPECT_EQ(next, 1u << len);   // the last code of the longest length is all ones
}

TEST(CodeLengthBuilder, MatchesOptimalCostWhenNoLimitApplies)
{
    std::uint32_t x = 12345;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const std::size_t n = 2 + testing::next_random(x) % 40;
        std::vector<std::uint32_t> freq(n);
        for (auto& f : freq)
            f = testing::next_random(x) % 4 == 0 ? 0 : 1 + testing::next_random(x) % 1000;
        freq[0] = std::max<std::uint32_t>(freq[0], 1);
        freq[n - 1] = std::max<std::uint32_t>(freq[n - 1], 1);
        const Built b = build(freq);
        std::uint64_t cost = 0;
        for (std::size_t s = 0; s < n; ++s) {
            EXPECT_EQ(b.lengths[s] == 0, freq[s] == 0);
            cost += std::uint64_t{freq[s]} * b.lengths[s];
        }
        EXPECT_EQ(cost, optimal_cost(freq));
        EXPECT_EQ(kraft_sum(b.lengths), 0x8000u);
        expect_canonical(b);
    }
}

TEST(CodeLengthBuilder, LimitsLengthsTo15AndKeepsTheCodeComplete)
{
    // Fibonacci frequencies make a Huffman tree as deep as there are symbols.
    for (std::size_t n : {20u, 40u, 298u}) {
        SCOPED_TRACE(n);
        std::vector<std::uint32_t> freq(n, 0);
        std::uint32_t a = 1, b = 1;
        for (std::size_t i = 0; i < std::min<std::size_t>(n, 40); ++i) {
            freq[i] = a;
            const std::uint32_t c = a + b;
            a = b;
            b = c;
        }
        for (std::size_t i = 40; i < n; ++i)
            freq[i] = 1;
        const Built built = build(freq);
        EXPECT_EQ(kraft_sum(built.lengths), 0x8000u);
        for (std::size_t s = 0; s < n; ++s) {
            EXPECT_GE(built.lengths[s], 1);
            EXPECT_LE(built.lengths[s], 15);
            if (s > 0 && s < 40) {   // more frequent never gets a longer code
                EXPECT_LE(built.lengths[s], built.lengths[s - 1]);
            }
        }
        expect_canonical(built);
    }
}

TEST(CodeLengthBuilder, EqualFrequenciesGiveTheSameLengthsEveryTime)
{
    const std::vector<std::uint32_t> freq(5, 7);
    const Built a = build(freq);
    const Built b = build(freq);
    EXPECT_EQ(a.lengths, b.lengths);
    EXPECT_EQ(a.codes, b.codes);
    EXPECT_EQ(kraft_sum(a.lengths), 0x8000u);
    const Built four = build(std::vector<std::uint32_t>(4, 3));
    EXPECT_EQ(four.lengths, std::vector<std::uint8_t>({2, 2, 2, 2}));
}

TEST(CodeLengthBuilder, CanonicalCodesOnTheirOwnMatchTheBuild)
{
    const Built b = build({5, 0, 9, 1, 1, 30, 0, 2});
    std::vector<std::uint32_t> codes(b.lengths.size());
    CodeLengthBuilder::canonical_codes(b.lengths.size(), b.lengths.data(), codes.data());
    for (std::size_t s = 0; s < codes.size(); ++s)
        if (b.lengths[s] != 0) {
            EXPECT_EQ(codes[s], b.codes[s]);
        }
}

TEST(EnsureTwoSymbols, AddsAPartnerOnlyForASingleSymbol)
{
    struct Case {
        std::vector<std::uint32_t> in, out;
    };
    for (const Case& c : {Case{{0, 0, 0}, {0, 0, 0}}, Case{{4, 0, 0}, {4, 1, 0}}, Case{{0, 0, 4}, {1, 0, 4}},
                          Case{{0, 3, 0}, {1, 3, 0}}, Case{{2, 0, 3}, {2, 0, 3}}}) {
        std::vector<std::uint32_t> f = c.in;
        ensure_two_symbols(f.data(), f.size());
        EXPECT_EQ(f, c.out);
    }
    // A single symbol then codes with two one-bit codes.
    std::vector<std::uint32_t> f(10, 0);
    f[6] = 100;
    ensure_two_symbols(f.data(), f.size());
    const Built b = build(f);
    EXPECT_EQ(b.lengths[0], 1);
    EXPECT_EQ(b.lengths[6], 1);
}

}  // namespace
}  // namespace archiver::engine
