// The compressor's match finders, one per group of levels (see pack_levels.h). Each indexes
// window positions (taken modulo the dictionary size) and offers candidate earlier positions;
// none of them vouches for a candidate: Pack checks the distance (not 0, within max_dist, not
// before the start of the data) and compares the bytes itself, so a stale or colliding entry
// can cost a match but never produce a wrong one. All reads stay within the window plus its
// mirror (the first window bytes repeated after the top), so none of them masks.
//
// The hot functions are in this header so that they inline into the parse loops: measured on
// the corpus, a call per position cost level 1 about a fifth of its speed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace archiver::engine {

inline std::uint32_t load32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline std::uint64_t load64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Equal bytes at a and b, at most limit; a and b point into the window, limit <= the mirror.
inline std::uint32_t common_length(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t limit)
{
    std::uint32_t k = 0;
    while (k + 8 <= limit) {
        const std::uint64_t x = load64(a + k) ^ load64(b + k);
        if (x != 0)
            return k + static_cast<std::uint32_t>(__builtin_ctzll(x) >> 3);
        k += 8;
    }
    while (k < limit && a[k] == b[k])
        ++k;
    return k;
}

// A multiplicative hash of the 5 (or 4) bytes at p; the top bits are the well-mixed ones.
inline std::uint64_t hash_product5(const std::uint8_t* p) { return (load64(p) << 24) * 0xCF1BBCDCB7A56463ull; }
inline std::uint64_t hash_product4(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(load32(p)) * 0x9E3779B97F4A7C15ull;
}

// Level 1: the latest position of each 5-byte hash, one probe per lookup.
class SingleProbeHash {
public:
    explicit SingleProbeHash(unsigned bits) : bits_(bits), slots_(new std::uint32_t[std::size_t{1} << bits]) {}
    void reset() { std::memset(slots_.get(), 0, (std::size_t{1} << bits_) * sizeof(std::uint32_t)); }
    static std::size_t memory_size(unsigned bits) { return (std::size_t{1} << bits) * sizeof(std::uint32_t); }

    // Returns the position last stored under p's hash and stores p in its place.
    std::uint32_t exchange(const std::uint8_t* w, std::uint32_t p)
    {
        std::uint32_t& slot = slots_[hash_product5(w + p) >> (64 - bits_)];
        const std::uint32_t c = slot;
        slot = p;
        return c;
    }
    void insert(const std::uint8_t* w, std::uint32_t p) { slots_[hash_product5(w + p) >> (64 - bits_)] = p; }

private:
    unsigned bits_;
    std::unique_ptr<std::uint32_t[]> slots_;
};

// Levels 2-4: per 4-byte hash a bucket of the last `ways` positions. An entry holds the
// position in its low 20 bits and 12 further bits of the hash above them, so candidates of
// another hash are refused without touching the window. Each bucket is a ring whose next slot
// is kept in a byte per bucket; a lookup visits the entries newest first. Beside the buckets,
// levels 2-3 keep the latest position per 3-byte hash for the short matches a 4-byte key misses.
class BucketHash {
public:
    static constexpr unsigned kMaxWays = 16;

    // Room for 2^max_bits buckets; reset chooses how many of them a level uses.
    explicit BucketHash(unsigned max_bits)
        : max_bits_(max_bits), buckets_(new Bucket[std::size_t{1} << max_bits]),
          next_(new std::uint8_t[std::size_t{1} << max_bits]),
          near3_(new std::uint32_t[std::size_t{1} << kNear3Bits])
    {
    }
    void reset(unsigned bits, unsigned ways)
    {
        bits_ = std::min(bits, max_bits_);
        ways_ = ways;
        std::memset(static_cast<void*>(buckets_.get()), 0, (std::size_t{1} << bits_) * sizeof(Bucket));
        std::memset(next_.get(), 0, std::size_t{1} << bits_);
        std::memset(near3_.get(), 0, (std::size_t{1} << kNear3Bits) * 4);
    }
    static constexpr unsigned kNear3Bits = 12;
    static std::size_t memory_size(unsigned bits)
    {
        return (std::size_t{1} << bits) * (sizeof(Bucket) + 1) + (std::size_t{4} << kNear3Bits);
    }

    struct Key {
        std::uint32_t bucket;
        std::uint32_t tag;   // already shifted to bits 20..31
    };
    Key key(const std::uint8_t* w, std::uint32_t p) const
    {
        const std::uint64_t h = hash_product4(w + p);
        return {static_cast<std::uint32_t>(h >> (64 - bits_)),
                static_cast<std::uint32_t>(h >> (64 - bits_ - 12)) << 20};
    }
    // Asks for p's bucket ahead of its lookup: the bucket is the one cache miss of a lookup
    // that the window does not share.
    void prefetch(const std::uint8_t* w, std::uint32_t p) const
    {
        __builtin_prefetch(&buckets_[hash_product4(w + p) >> (64 - bits_)]);
    }
    // The latest position of p's 3-byte hash, replaced by p.
    std::uint32_t exchange3(const std::uint8_t* w, std::uint32_t p)
    {
        const std::uint32_t v = load32(w + p) & 0xFFFFFFu;
        std::uint32_t& slot = near3_[(v * 0x9E3779B1u) >> (32 - kNear3Bits)];
        const std::uint32_t c = slot;
        slot = p;
        return c;
    }
    void insert(Key k, std::uint32_t p)
    {
        const std::uint32_t slot = next_[k.bucket]++ & (ways_ - 1);
        buckets_[k.bucket].entries[slot] = p | k.tag;
    }
    void insert(const std::uint8_t* w, std::uint32_t p) { insert(key(w, p), p); }

    // Calls visit(position) for the entries of k's bucket whose tag agrees, newest first,
    // until visit returns false.
    template <class Visit>
    void visit(Key k, Visit&& visit) const
    {
        const std::uint32_t* e = buckets_[k.bucket].entries;
        const std::uint32_t newest = next_[k.bucket] + ways_ - 1;
        for (std::uint32_t i = 0; i < ways_; ++i) {
            const std::uint32_t v = e[(newest - i) & (ways_ - 1)];
            if ((v & 0xFFF00000u) == k.tag && !visit(v & 0xFFFFFu))
                return;
        }
    }

private:
    struct alignas(64) Bucket {   // one cache line
        std::uint32_t entries[kMaxWays];
    };
    unsigned max_bits_;
    unsigned bits_ = 0;
    unsigned ways_ = kMaxWays;
    std::unique_ptr<Bucket[]> buckets_;
    std::unique_ptr<std::uint8_t[]> next_;
    std::unique_ptr<std::uint32_t[]> near3_;
};

// Levels 4-5: for each 4-byte hash a binary tree of earlier positions, ordered by the bytes
// that follow them, newest at the root. Inserting p walks down from the root, re-hanging the
// nodes it passes to the left or right of p by comparison, and so reports every match length
// that grows on the way: the (length, distance) pairs come out with strictly increasing length
// and each the nearest one of its length seen. Two links per window position.
class BinaryTreeFinder {
public:
    struct Match {
        std::uint32_t length;
        std::uint32_t dist;
    };

    BinaryTreeFinder(unsigned bits, std::uint32_t win_size)
        : bits_(bits), heads_(new std::uint32_t[std::size_t{1} << bits]),
          children_(new std::uint32_t[std::size_t{2} * win_size]())
    {
    }
    // The links need no clearing: a node is only reached through a head or a link written
    // since, and every candidate is checked by distance and by its bytes.
    void reset() { std::memset(heads_.get(), 0xFF, (std::size_t{1} << bits_) * sizeof(std::uint32_t)); }
    static std::size_t memory_size(unsigned bits, std::uint32_t win_size)
    {
        return (std::size_t{1} << bits) * 4 + std::size_t{8} * win_size;
    }

    // Asks for p's tree root ahead of its insertion.
    void prefetch(const std::uint8_t* w, std::uint32_t p) const
    {
        __builtin_prefetch(&heads_[hash_product4(w + p) >> (64 - bits_)]);
    }

    // Inserts p and returns the number of matches written to out (room for limit entries is
    // enough). usable(dist) says whether a distance may be used at p; the walk ends at the first
    // node that is not usable, or after depth nodes, or at a match of nice length.
    template <class Usable>
    std::size_t advance(const std::uint8_t* w, std::uint32_t mask, std::uint32_t p, std::uint32_t limit,
                        std::uint32_t depth, std::uint32_t nice, Usable&& usable, Match* out)
    {
        std::uint32_t& head = heads_[hash_product4(w + p) >> (64 - bits_)];
        std::uint32_t node = head;
        head = p;
        std::uint32_t* left = &children_[2 * p];
        std::uint32_t* right = &children_[2 * p + 1];
        std::size_t count = 0;
        std::uint32_t best = 3;
        if (limit < 4) {
            *left = *right = kNone;
            return 0;
        }
        for (;;) {
            const std::uint32_t dist = (p - node) & mask;
            if (node == kNone || depth-- == 0 || !usable(dist)) {
                *left = *right = kNone;
                return count;
            }
            // Both children are asked for before the comparison decides between them: the walk
            // waits on one cache miss per node, and the comparison's branch cannot be predicted.
            const std::uint32_t* kids = &children_[2 * node];
            __builtin_prefetch(w + (kids[0] & mask));
            __builtin_prefetch(w + (kids[1] & mask));
            __builtin_prefetch(&children_[2 * (kids[0] & mask)]);
            __builtin_prefetch(&children_[2 * (kids[1] & mask)]);
            const std::uint8_t* a = w + p;
            const std::uint8_t* b = w + node;
            // From the first byte: the usual shortcut (start at the shorter common length of the
            // last left and right nodes) needs a tree ordered on full lengths, and insertions
            // bounded by `limit` do not keep that; tried, it reported overlong matches.
            const std::uint32_t len = common_length(a, b, limit);
            if (len > best) {
                best = len;
                out[count++] = {len, dist};
                if (len >= nice || len >= limit) {
                    // p takes node's place in the tree.
                    *left = children_[2 * node];
                    *right = children_[2 * node + 1];
                    return count;
                }
            }
            if (len < limit && b[len] < a[len]) {
                *left = node;
                left = &children_[2 * node + 1];
                node = *left;
            } else {
                *right = node;
                right = &children_[2 * node];
                node = *right;
            }
        }
    }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    unsigned bits_;
    std::unique_ptr<std::uint32_t[]> heads_;
    std::unique_ptr<std::uint32_t[]> children_;
};

}  // namespace archiver::engine
