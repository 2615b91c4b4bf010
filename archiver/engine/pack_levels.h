// The compressor's parameters per level, as one table so that the levels can be compared at a
// glance. Level 1 is the fastest, level 5 the smallest; each row names the match finder and
// parse it uses and how hard they search. Sizes are chosen so that the finder's tables stay in
// the second-level cache at levels 1-3 (the 1 MB window is read anyway).
#pragma once

#include <array>
#include <cstdint>

namespace archiver::engine {

enum class MatchFinderKind : std::uint8_t {
    single_probe,   // one hash table slot per 5-byte hash, greedy parse
    bucket,         // buckets of recent positions with tags, lazy parse by estimated gain
    binary_tree,    // a binary tree per 4-byte hash, every match length, cost-based parse
};

struct LevelParams {
    MatchFinderKind finder;
    std::uint8_t hash_bits;       // log2 of the table slots (single probe) or buckets
    std::uint8_t search_depth;    // ways of a bucket, or tree nodes visited per position
    std::uint16_t nice_length;    // a match this long is taken without looking further
    std::uint8_t miss_shift;      // after 2^miss_shift literals in a row the step grows by 1
    bool lazy;                    // bucket: compare with the match at the next position
    bool cost_based;              // bucket: the cost-based parse instead (the tree always has it)
};

inline constexpr unsigned kBucketHashBits = 14;   // one bucket table serves every bucket level

inline constexpr int kPackLevelCount = 5;

inline constexpr std::array<LevelParams, kPackLevelCount> kLevelParams = {{
    {MatchFinderKind::single_probe, 16, 1, 257, 5, false, false},
    {MatchFinderKind::bucket, 13, 8, 64, 6, false, false},
    {MatchFinderKind::bucket, 14, 16, 128, 7, true, false},
    {MatchFinderKind::bucket, kBucketHashBits, 16, 32, 8, false, true},
    {MatchFinderKind::binary_tree, 17, 12, 64, 9, false, false},
}};

}  // namespace archiver::engine
