// Match finding and parsing.
//
// Each level picks a match finder and a parse (the table in pack_levels.h):
//
// - Level 1, greedy over a single-probe hash. Each position first tries the four recent
//   distances, then the one position last seen under its 5-byte hash; a match of 4 or more is
//   taken at once and only three of its positions are entered. One 256 KB table and one probe
//   per position are what keeps level 1 ahead of the peer's fastest level.
// - Levels 2-3, a bucketed hash: every position enters a 16-way bucket of its 4-byte hash (8
//   ways and half the buckets at level 2), with 12 further hash bits beside each position so
//   that nearly every foreign candidate is refused from the bucket alone. A lookup tries the
//   four recent distances, the bucket and, failing those, the latest position of the same 3
//   bytes, and keeps the match of the best estimated gain (four
//   points per byte against the bits of the distance); level 3 then looks one position ahead
//   and sends a literal instead when the next match gains more than the literal costs.
// - Levels 4-5, a forward cost-based parse over chunks of up to 4096 positions, fed at level 4 by
//   the bucketed hash (the matches of increasing length in the bucket) and at level 5 by a binary
//   tree per 4-byte hash (match_finders.h) that reports every match length at each position:
//   every position is reached by the cheapest path of literals, matches and old-distance
//   matches, priced with the code lengths of the last block encoded; each path node carries
//   its own four recent distances, so old-distance matches are priced as the decoder will read
//   them.
//
// Incompressible input: after a run of literals each level widens its step (levels 1-3 skip
// positions, levels 4-5 fall back from the parse to probing every step-th position), and the
// step narrows again at the first match, so data without matches runs at the speed of literal
// coding. Levels 4-5 also resume probing after a chunk that matched almost nothing, and end a
// chunk early when no match reaches its last 64 positions and those look like random bytes (as
// many distinct values as noise has), so the short runs of headers and tables inside compressed
// files cost the parse little more than their own length.
//
// The repeat state (four recent distances, the last match) mirrors the decoder's and changes
// only in emit_match. Every parse keeps to the token rules: a distance is usable when it is not
// 0, at most max_dist and (until the window has wrapped) not before the first byte of the
// stream; its shortest length is 2 up to 256, 3 below 0x2000, 4 below 0x40000 and 5 beyond.
//
// Invariants: the look-ahead never exceeds 297 + 2048 bytes, so max_dist = win_size - 2352 keeps
// every match source intact; no match runs past the bytes read (max_len, or the chunk end);
// bytes just past the data are zero until the window wraps, so the hashes that read them give
// the same output whatever the window held before.
#include "archiver/engine/pack.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "archiver/engine/code_length_builder.h"
#include "archiver/engine/unpack.h"

namespace archiver::engine {
namespace {

constexpr std::uint32_t kMaxMatch = 257;
constexpr std::uint32_t kMinAhead = 297;
constexpr std::uint32_t kFirstRead = 65536;
constexpr std::uint32_t kReadAlign = 2048;
constexpr std::uint32_t kMaxDistMargin = 2352;
constexpr std::uint32_t kMirror = 512;          // window bytes repeated past win_size
constexpr std::uint32_t kTailGuard = 16;        // bytes zeroed after the data until the window wraps
constexpr std::uint32_t kAudioCheckSpan = 1024;
constexpr std::uint32_t kAudioVerdictLimit = 4000000;
constexpr unsigned kRepeatHashBits = 14;
constexpr std::uint32_t kMaxStep = 64;          // the widest step over a run of literals
constexpr std::uint32_t kOptimalChunk = 4096;   // positions per cost-based parse
constexpr std::uint32_t kInfiniteCost = 0xFFFFFFFFu;
constexpr std::uint32_t kProbeMatchLength = 4;     // probing parses again after a match this long,
constexpr std::uint32_t kReturnChunk = 512;        // first in a chunk of this size
constexpr std::uint32_t kProbeResumeRun = 256;     // probing resumed after a chunk that did not pay
                                                   // starts at the step of this many literals
constexpr std::uint32_t kParseCutRun = 64;       // positions past the reach of every match
constexpr std::uint32_t kAudioReentrySize = 65536;   // bytes of sound entered when LZ resumes

// The shortest match the tokens can code at a distance (for a new or an old distance alike).
std::uint32_t min_length(std::uint32_t dist)
{
    return dist <= 256 ? 2 : dist < 0x2000 ? 3 : dist < 0x40000 ? 4 : 5;
}

// A level index out of range means the nearest level.
const LevelParams& level_params(int level_index)
{
    return kLevelParams[static_cast<std::size_t>(std::clamp(level_index, 0, kPackLevels - 1))];
}

unsigned bit_width(std::uint32_t v) { return 32 - static_cast<unsigned>(__builtin_clz(v | 1)); }

// The estimated gain of a match: four points per byte, less the bits of its distance; an old
// distance costs about as much as its index.
std::int32_t new_distance_gain(std::uint32_t length, std::uint32_t dist)
{
    return static_cast<std::int32_t>(4 * length) - static_cast<std::int32_t>(bit_width(dist));
}
std::int32_t old_distance_gain(std::uint32_t length, unsigned index)
{
    return static_cast<std::int32_t>(4 * length) - static_cast<std::int32_t>(index) - 1;
}

// Whether the kParseCutRun bytes from p hold as many distinct values as random bytes do:
// at least 48 of 64 in 95% of the corpus's compressed class, in 1% of its binaries and
// sampled sound, never in its text or databases.
bool looks_random(const std::uint8_t* w, std::uint32_t p)
{
    std::uint64_t seen[4] = {};
    for (std::uint32_t k = 0; k < kParseCutRun; ++k) {
        const std::uint8_t b = w[p + k];   // p + k stays within the mirror
        seen[b >> 6] |= std::uint64_t{1} << (b & 63);
    }
    const int distinct = __builtin_popcountll(seen[0]) + __builtin_popcountll(seen[1]) +
                         __builtin_popcountll(seen[2]) + __builtin_popcountll(seen[3]);
    return distinct >= 48;
}

std::int32_t signed_byte(std::int32_t x) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(x & 0xFF)); }
std::uint32_t abs32(std::int32_t x) { return static_cast<std::uint32_t>(x < 0 ? -x : x); }

}  // namespace

// Working memory of the cost-based parse: one node per position of a chunk (the cheapest way
// found to reach it), the matches the tree reported at the position being relaxed, and the
// prices in bits of every symbol.
struct OptimalParseState {
    struct Node {
        std::uint32_t cost;
        std::uint32_t length;   // of the step that reaches this node: 1 = literal
        std::uint32_t dist;
    };
    std::vector<Node> nodes = std::vector<Node>(kOptimalChunk + 1);
    // The four recent distances at each node, most recent first, after the step that reaches
    // it. Set when the parse arrives at the node, whose step is final then: keeping them out of
    // Node makes each relaxation a 12-byte store (measured: the parse about a tenth faster).
    using Recent = std::array<std::uint32_t, 4>;
    std::vector<Recent> recent = std::vector<Recent>(kOptimalChunk + 1);
    std::array<BinaryTreeFinder::Match, kMaxMatch + 1> matches{};
    std::array<std::uint32_t, kMainSymbols> main_price{};
    std::array<std::uint32_t, kDistanceSymbols> dist_price{};
    std::array<std::uint32_t, kRepeatLengthSymbols> rep_length_price{};
    std::vector<std::uint32_t> path;
    std::uint32_t literal_run = 0;   // literals since the last match the parse chose
    std::uint32_t chunk_size = kOptimalChunk;   // smaller for the first chunks after probing

    void set_prices(const std::uint8_t* lengths, bool valid)
    {
        // A symbol the last block did not use is priced as a rare one; with no block yet, as
        // a flat code would cost, except that the recent-distance symbols get 4 bits: they are
        // the commonest of the non-literals once a code has adapted, and priced at 7 the first
        // block of a stream took far matches instead and paid for them (measured: 30 small
        // tables packed one by one at level 5 came out 12% smaller, the corpus's many small
        // files 1% smaller, the large files the same).
        auto price = [&](std::size_t i, std::uint32_t flat) {
            return !valid ? flat : lengths[i] != 0 ? lengths[i] : std::uint32_t{kMaxCodeLength};
        };
        for (std::size_t s = 0; s < kMainSymbols; ++s)
            main_price[s] = price(s, s < kSymbolRepeatLast ? 8 : s < kSymbolShortFirst ? 4 : 7);
        for (std::size_t s = 0; s < kDistanceSymbols; ++s)
            dist_price[s] = price(kMainSymbols + s, 6) + kDistanceBits[s];
        for (std::size_t s = 0; s < kRepeatLengthSymbols; ++s)
            rep_length_price[s] = price(kMainSymbols + kDistanceSymbols + s, 4) + kLengthBits[s];
        set_length_prices();
    }
    std::uint32_t new_match_price(std::uint32_t length, std::uint32_t dist) const
    {
        if (length == 2) {
            const unsigned s = short_slot(dist - 1);
            return main_price[kSymbolShortFirst + s] + kShortBits[s];
        }
        const unsigned l = length - 3 - (dist >= 0x2000) - (dist >= 0x40000);
        return match_length_price[l] + dist_price[distance_slot(dist - 1)];
    }
    std::uint32_t old_match_price(std::uint32_t length, std::uint32_t dist, unsigned index) const
    {
        const unsigned l = length - 2 - (dist > 256) - (dist >= 0x2000) - (dist >= 0x40000);
        return main_price[kSymbolOldDistFirst + index] + old_length_price[l];
    }
    // Per length byte: the match symbol with its extra bits, and the repeat-length code with its.
    std::array<std::uint32_t, 256> match_length_price{};
    std::array<std::uint32_t, 256> old_length_price{};
    void set_length_prices()
    {
        for (unsigned l = 0; l < 256; ++l) {
            const unsigned ls = length_slot(l);
            match_length_price[l] = main_price[kSymbolMatchFirst + ls] + kLengthBits[ls];
            old_length_price[l] = rep_length_price[ls];
        }
    }
};

Pack::Pack(std::uint32_t win_size, StreamIO& io)
    : win_size_(win_size),
      win_mask_(win_size - 1),
      max_dist_(win_size - kMaxDistMargin),
      io_(io),
      encoder_(io),
      window_(new std::uint8_t[kWindowSize + kMirror]())
{
    assert(win_size >= kDictionaryMin && win_size <= kDictionaryMax && (win_size & win_mask_) == 0);
    init_non_solid();
}

Pack::~Pack() = default;

std::size_t Pack::memory_size(std::uint32_t win_size)
{
    // Every finder a level may make, since a Pack keeps what an earlier file's level made, and
    // the cost-based parse's nodes.
    std::size_t single = 0, bucket = 0, tree = 0;
    for (const LevelParams& l : kLevelParams) {
        switch (l.finder) {
        case MatchFinderKind::single_probe:
            single = std::max(single, SingleProbeHash::memory_size(l.hash_bits));
            break;
        case MatchFinderKind::bucket:
            bucket = BucketHash::memory_size(kBucketHashBits);
            break;
        case MatchFinderKind::binary_tree:
            tree = std::max(tree, BinaryTreeFinder::memory_size(l.hash_bits, win_size));
            break;
        }
    }
    const std::size_t parse = sizeof(OptimalParseState) + (kOptimalChunk + 1) * (sizeof(OptimalParseState::Node) + sizeof(OptimalParseState::Recent) + 4);
    return sizeof(Pack) + kWindowSize + kMirror + single + bucket + tree + parse + (std::size_t{4} << kRepeatHashBits) +
           kTokenBufferSize;
}

void Pack::init_non_solid()
{
    recent_dist_.fill(0);
    recent_index_ = 0;
    prev_match_dist_ = prev_match_len_ = 0;
    last_read_ = 0;
    fill_pos_ = start_pos_ = cur_pos_ = 0;
    window_wrapped_ = window_has_data_ = false;
    is_indexed_ = false;
    // The bytes a hash may read past the first data; later reads keep kTailGuard zero bytes after
    // the data they bring.
    std::memset(window_.get(), 0, kTailGuard);
    sync_mirror();
    audio_.fill(AudioChannel{});
    next_channel_ = 0;
    cross_delta_ = 0;
    channels_ = 1;
    next_check_ = multimedia_ == Multimedia::off ? -1 : 0;
    pair_table_.fill(0);
    if (repeat_hash_)
        std::memset(repeat_hash_.get(), 0, (std::size_t{4} << kRepeatHashBits));
    repeat_end_ = 0;
}

// Makes the level's finder, and makes its tables describe the window: empty at a non-solid
// start, else filled from the window when another finder (or none) indexed it so far.
void Pack::prepare_finder()
{
    const LevelParams& l = *params_;
    // Buckets of another shape hold their entries in other places.
    const unsigned shape = l.finder == MatchFinderKind::bucket ? l.search_depth * 256 + l.hash_bits : 0;
    if (is_indexed_ && indexed_ == l.finder && indexed_shape_ == shape)
        return;
    switch (l.finder) {
    case MatchFinderKind::single_probe:
        if (!single_)
            single_ = std::make_unique<SingleProbeHash>(l.hash_bits);
        single_->reset();
        break;
    case MatchFinderKind::bucket:
        if (!bucket_)
            bucket_ = std::make_unique<BucketHash>(kBucketHashBits);
        bucket_->reset(l.hash_bits, l.search_depth);
        break;
    case MatchFinderKind::binary_tree:
        if (!tree_)
            tree_ = std::make_unique<BinaryTreeFinder>(l.hash_bits, win_size_);
        tree_->reset();
        break;
    }
    if (l.finder == MatchFinderKind::binary_tree || l.cost_based) {
        if (!optimal_)
            optimal_ = std::make_unique<OptimalParseState>();
    }
    indexed_ = l.finder;
    indexed_shape_ = shape;
    is_indexed_ = true;
    if (window_has_data_)
        index_window();
}

// Enters the window's data, oldest first, up to start_pos (a solid continuation, or a level
// change within a solid run).
void Pack::index_window()
{
    const std::uint32_t first = window_wrapped_ ? (start_pos_ + 1) & win_mask_ : 0;
    const std::uint32_t count = (start_pos_ - first) & win_mask_;
    insert_positions(first, count);
}

void Pack::insert_positions(std::uint32_t from, std::uint32_t count)
{
    const std::uint8_t* w = window_.get();
    std::uint32_t q = from & win_mask_;
    switch (params_->finder) {
    case MatchFinderKind::single_probe:
        for (; count != 0; --count, q = (q + 1) & win_mask_)
            single_->insert(w, q);
        break;
    case MatchFinderKind::bucket:
        for (; count != 0; --count, q = (q + 1) & win_mask_)
            bucket_->insert(w, q);
        break;
    case MatchFinderKind::binary_tree: {
        // Each insertion walks the tree; the end of what is inserted bounds the lengths.
        const std::uint32_t end = (from + count) & win_mask_;
        for (; count != 0; --count, q = (q + 1) & win_mask_) {
            const std::uint32_t limit = std::min(kMaxMatch, (end - q) & win_mask_);
            tree_->advance(w, win_mask_, q, limit, params_->search_depth, params_->nice_length,
                           [&](std::uint32_t d) { return usable(d, q); }, optimal_->matches.data());
        }
        break;
    }
    }
}

void Pack::sync_mirror()
{
    std::memcpy(window_.get() + win_size_, window_.get(), kMirror);
}

bool Pack::is_recent(std::uint32_t dist) const
{
    return dist == recent_dist_[0] || dist == recent_dist_[1] || dist == recent_dist_[2] ||
           dist == recent_dist_[3];
}

void Pack::read_source(bool first)
{
    if (!first && fill_pos_ == 0)
        window_wrapped_ = true;
    std::uint32_t n = first ? kFirstRead : kReadAlign - (fill_pos_ & (kReadAlign - 1));
    n = std::min(n, win_size_ - fill_pos_);
    std::int64_t got = io_.pack_read(window_.get() + fill_pos_, n);
    if (got < 0)
        got = 0;
    if (got > static_cast<std::int64_t>(n))
        got = n;
    last_read_ = got;
    if (got != 0)
        window_has_data_ = true;
    const std::uint32_t end = fill_pos_ + static_cast<std::uint32_t>(got);
    if (!window_wrapped_ && end < win_size_)
        std::memset(window_.get() + end, 0, std::min(kTailGuard, win_size_ - end));
    if (fill_pos_ < kMirror)
        sync_mirror();
    fill_pos_ = end & win_mask_;
}

void Pack::pack_file(bool solid, int level_index)
{
    // A non-solid file starts a fresh stream; what an earlier file left unfinished is finished
    // first rather than dropped.
    begin_replayed_file(solid);
    params_ = &level_params(level_index);
    prepare_finder();
    if (multimedia_ == Multimedia::off) {
        next_check_ = -1;
    } else {
        if (next_check_ < 0)
            next_check_ = start_pos_;
        if (!repeat_hash_)
            repeat_hash_.reset(new std::uint32_t[std::size_t{1} << kRepeatHashBits]());
    }
    audio_mode_ = false;
    detections_ = 0;
    stickiness_ = 0;
    if (optimal_) {
        optimal_->literal_run = 0;
        optimal_->chunk_size = kOptimalChunk;
    }

    fill_pos_ = start_pos_;
    read_source(!(solid && window_has_data_));
    if (last_read_ > 0)
        compress_loop(solid);
    encoder_.add_file_end();
    if (audio_mode_)
        encoder_.encode_block();   // an audio block always ends with its file
}

void Pack::compress_loop(bool solid)
{
    cur_pos_ = solid ? start_pos_ : 0;
    max_len_ = static_cast<std::uint32_t>(std::min<std::int64_t>(last_read_, kMaxMatch));
    for (;;) {
        do {
            if (audio_mode_)
                audio_step();
            else
                lz_step();
        } while (ahead() >= kMinAhead);
        if (cur_pos_ == fill_pos_) {
            if (last_read_ == 0)
                break;
            read_source(false);
            if (last_read_ == 0)
                break;
        } else if (last_read_ != 0) {
            read_source(false);
        }
        max_len_ = std::min(ahead(), kMaxMatch);
    }
    start_pos_ = cur_pos_;
}

bool Pack::audio_check_due(std::uint32_t slack) const
{
    return next_check_ >= 0 &&
           ((cur_pos_ - static_cast<std::uint32_t>(next_check_)) & win_mask_) < slack &&
           max_len_ == kMaxMatch && win_size_ - cur_pos_ > kMaxMatch;
}

void Pack::start_check()
{
    const std::uint32_t n = std::min<std::uint32_t>(fill_pos_ - cur_pos_, kAudioCheckSpan);
    next_check_ = (cur_pos_ + n) & win_mask_;
    audio_mode_ = detect(n);
}

bool Pack::switch_to_audio_if_due()
{
    if (!audio_check_due(0x4000))
        return false;
    start_check();
    if (!audio_mode_)
        return false;
    if (next_channel_ >= channels_)
        next_channel_ = 0;
    encoder_.encode_block();
    encoder_.add_audio_start(channels_);
    audio_start_ = cur_pos_;
    return true;
}

void Pack::lz_step()
{
    switch (params_->finder) {
    case MatchFinderKind::single_probe:
        greedy_parse();
        break;
    case MatchFinderKind::bucket:
        if (params_->cost_based)
            optimal_parse();
        else
            lazy_parse();
        break;
    case MatchFinderKind::binary_tree:
        optimal_parse();
        break;
    }
}

// Literals from cur_pos: one, or more after a run of them (misses counts the run).
void Pack::skip_literals(std::uint32_t& misses)
{
    const std::uint32_t step = std::min({1 + (misses >> params_->miss_shift), kMaxStep, max_len_});
    emit_literals(cur_pos_, step);
    misses += step;
    cur_pos_ = (cur_pos_ + step) & win_mask_;
}

void Pack::greedy_parse()
{
    const std::uint8_t* w = window_.get();
    SingleProbeHash& table = *single_;
    std::uint32_t misses = 0;
    do {
        cur_pos_ &= win_mask_;
        if (switch_to_audio_if_due())
            return;
        const std::uint32_t p = cur_pos_;
        const std::uint32_t limit = max_len_;
        Match m;
        // The recent distances first, newest first: their bytes are in the cache, and on
        // tables and binaries the older ones often repeat (measured: elf 2.3%, databases 1.8%
        // smaller than with the most recent alone, at the same speed).
        unsigned k = 0;
        std::uint32_t recent_src = 0;
        for (; k < 4; ++k) {
            recent_src = (p - recent(k)) & win_mask_;
            if (usable(recent(k), p) && load32(w + recent_src) == load32(w + p))
                break;
        }
        if (k < 4) {
            m = {common_length(w + p, w + recent_src, limit), recent(k)};
            table.insert(w, p);
        } else {
            const std::uint32_t c = table.exchange(w, p);
            const std::uint32_t d = (p - c) & win_mask_;
            if (usable(d, p) && load32(w + c) == load32(w + p))
                m = {common_length(w + p, w + c, limit), d};
        }
        if (m.length >= 4 && m.length >= min_length(m.dist)) {
            emit_match(m.length, m.dist);
            misses = 0;
            table.insert(w, (p + 1) & win_mask_);
            table.insert(w, (p + m.length - 2) & win_mask_);
            table.insert(w, (p + m.length - 1) & win_mask_);
            cur_pos_ = (p + m.length) & win_mask_;
        } else {
            skip_literals(misses);
        }
    } while (ahead() >= kMinAhead);
}

// The match of the best estimated gain at p among the recent distances and p's bucket; enters p.
Pack::Match Pack::best_bucket_match(std::uint32_t p, std::uint32_t limit)
{
    const std::uint8_t* w = window_.get();
    Match best;
    for (unsigned k = 0; k < 4; ++k) {
        const std::uint32_t d = recent(k);
        const std::uint32_t c = (p - d) & win_mask_;
        if (!usable(d, p) || w[c] != w[p] || w[c + 1] != w[p + 1])
            continue;
        const std::uint32_t len = common_length(w + p, w + c, limit);
        const std::int32_t gain = old_distance_gain(len, k);
        if (len >= min_length(d) && gain > best.gain)
            best = {len, d, gain};
    }
    const BucketHash::Key key = bucket_->key(w, p);
    bucket_->prefetch(w, (p + 1) & win_mask_);
    if (best.length < limit) {
        bucket_->visit(key, [&](std::uint32_t c) {
            const std::uint32_t d = (p - c) & win_mask_;
            if (!usable(d, p) || w[c + best.length] != w[p + best.length])
                return true;
            const std::uint32_t len = common_length(w + p, w + c, limit);
            const std::int32_t gain = new_distance_gain(len, d);
            if (len >= 4 && len >= min_length(d) && gain > best.gain) {
                best = {len, d, gain};
                return len < params_->nice_length && len < limit;
            }
            return true;
        });
    }
    bucket_->insert(key, p);
    // With no match of 3 or more, the latest position of the same 3 bytes: codable below 0x2000
    // and worth a literal or two (measured: levels 2-3 0.3-0.5% smaller, databases 1.3%, at the
    // same speed; the table is 16 KB).
    const std::uint32_t c3 = bucket_->exchange3(w, p);
    const std::uint32_t d3 = (p - c3) & win_mask_;
    if (best.length < 3 && d3 < 0x2000 && usable(d3, p) && w[c3] == w[p] && w[c3 + 1] == w[p + 1] &&
        w[c3 + 2] == w[p + 2]) {
        // The three bytes compared may run past the data (limit < 3): not a match then.
        const std::uint32_t len = common_length(w + p, w + c3, limit);
        const std::int32_t gain = new_distance_gain(len, d3);
        if (len >= 3 && gain > best.gain)
            best = {len, d3, gain};
    }
    return best;
}

void Pack::lazy_parse()
{
    std::uint32_t misses = 0;
    do {
        cur_pos_ &= win_mask_;
        if (switch_to_audio_if_due())
            return;
        std::uint32_t p = cur_pos_;
        Match m = best_bucket_match(p, max_len_);
        if (m.length == 0) {
            // p is entered; the positions a wider step skips are not.
            cur_pos_ = (p + 1) & win_mask_;
            emit_literal(p);
            ++misses;
            if (misses > (1u << params_->miss_shift) && ahead() >= kMinAhead)
                skip_literals(misses);
            continue;
        }
        misses = 0;
        bool next_entered = false;
        // One step ahead: a literal now, when the match at the next position gains more than
        // the literal costs. Only with a full look-ahead, so the next match has its bytes.
        while (params_->lazy && m.length < params_->nice_length && max_len_ == kMaxMatch &&
               ((fill_pos_ - p) & win_mask_) > kMinAhead) {
            const std::uint32_t q = (p + 1) & win_mask_;
            const Match next = best_bucket_match(q, kMaxMatch);
            next_entered = true;
            if (next.gain <= m.gain + 4)
                break;
            emit_literal(p);
            p = q;
            m = next;
            next_entered = false;
        }
        emit_match(m.length, m.dist);
        const std::uint32_t skip = next_entered ? 2 : 1;
        insert_positions(p + skip, m.length - skip);
        cur_pos_ = (p + m.length) & win_mask_;
    } while (ahead() >= kMinAhead);
}

// Enters p into the finder of a cost-based level and writes the matches it finds there, with
// strictly increasing lengths, to out; returns their number.
std::uint32_t Pack::collect_matches(std::uint32_t p, std::uint32_t limit, BinaryTreeFinder::Match* out)
{
    const std::uint8_t* w = window_.get();
    if (params_->finder == MatchFinderKind::binary_tree) {
        tree_->prefetch(w, (p + 1) & win_mask_);
        return static_cast<std::uint32_t>(tree_->advance(w, win_mask_, p, limit, params_->search_depth,
                                                         params_->nice_length,
                                                         [&](std::uint32_t d) { return usable(d, p); }, out));
    }
    const BucketHash::Key key = bucket_->key(w, p);
    std::uint32_t count = 0;
    std::uint32_t best = 3;
    if (limit > best) {
        bucket_->visit(key, [&](std::uint32_t c) {
            const std::uint32_t d = (p - c) & win_mask_;
            if (!usable(d, p) || w[c + best] != w[p + best])
                return true;
            const std::uint32_t len = common_length(w + p, w + c, limit);
            if (len <= best || len < min_length(d))
                return true;
            out[count++] = {len, d};
            best = len;
            return len < params_->nice_length && len < limit;
        });
    }
    bucket_->insert(key, p);
    return count;
}

void Pack::optimal_parse()
{
    OptimalParseState& s = *optimal_;
    const std::uint8_t* w = window_.get();
    do {
        cur_pos_ &= win_mask_;
        if (switch_to_audio_if_due())
            return;
        const std::uint32_t p0 = cur_pos_;
        const std::uint32_t avail = ahead();
        std::uint32_t span = avail >= kMinAhead ? std::min(avail - kMaxMatch, s.chunk_size) : max_len_;

        const std::uint32_t probe_threshold = 4u << params_->miss_shift;
        if (s.literal_run > probe_threshold) {
            // Probing: after a long run of literals only every step-th position enters the
            // finder; a match found there returns to the parse, in a small chunk first.
            const std::uint32_t count = collect_matches(p0, max_len_, s.matches.data());
            if (count > 0 && s.matches[count - 1].length >= kProbeMatchLength) {
                s.literal_run = 0;
                s.chunk_size = kReturnChunk;
            } else {
                // The step grows by one every 16 literals past the threshold: a probe walks
                // the whole tree, so it must become rare quickly.
                const std::uint32_t step = std::min({1 + ((s.literal_run - probe_threshold) >> 4), kMaxStep, max_len_});
                emit_literals(p0, step);
                s.literal_run += step;
                cur_pos_ = (p0 + step) & win_mask_;
                continue;
            }
            // p0 has entered the finder; the parse starts after it.
            emit_literal(p0);
            cur_pos_ = (p0 + 1) & win_mask_;
            continue;
        }

        s.set_prices(encoder_.prev_lengths(), encoder_.has_lz_lengths());
        s.nodes[0].cost = 0;
        for (unsigned k = 0; k < 4; ++k)
            s.recent[0][k] = recent(k);
        for (std::uint32_t i = 1; i <= span; ++i)
            s.nodes[i].cost = kInfiniteCost;

        std::uint32_t reach = 0;   // the furthest node a match reaches so far
        bool was_cut = false;
        std::uint32_t next_cut_check = 0;
        for (std::uint32_t i = 0; i < span; ++i) {
            if (i >= reach + kParseCutRun && i >= next_cut_check) {
                // Only literals reach this far. When they look like random bytes, the chunk ends
                // here and probing resumes; else the parse goes on and asks again later.
                if (looks_random(w, (p0 + i - kParseCutRun) & win_mask_)) {
                    span = i;
                    was_cut = true;
                    break;
                }
                next_cut_check = i + kParseCutRun;
            }
            const std::uint32_t pos = (p0 + i) & win_mask_;
            const std::uint32_t limit = std::min(kMaxMatch, span - i);
            const std::uint32_t count = collect_matches(pos, limit, s.matches.data());
            const OptimalParseState::Node from = s.nodes[i];
            if (i > 0) {
                const OptimalParseState::Recent& r = s.recent[i - from.length];
                s.recent[i] = from.length == 1 ? r : OptimalParseState::Recent{from.dist, r[0], r[1], r[2]};
            }
            const OptimalParseState::Recent from_recent = s.recent[i];
            auto relax = [&](std::uint32_t length, std::uint32_t dist, std::uint32_t cost) {
                OptimalParseState::Node& to = s.nodes[i + length];
                if (cost >= to.cost)
                    return;
                to = {cost, length, dist};
            };
            relax(1, 0, from.cost + s.main_price[w[pos]]);
            std::uint32_t longest = 0;
            for (unsigned k = 0; k < 4; ++k) {
                const std::uint32_t d = from_recent[k];
                const std::uint32_t c = (pos - d) & win_mask_;
                if (!usable(d, pos) || w[c] != w[pos] || w[c + 1] != w[pos + 1])
                    continue;
                const std::uint32_t len = common_length(w + pos, w + c, limit);
                for (std::uint32_t l = min_length(d); l <= len; ++l)
                    relax(l, d, from.cost + s.old_match_price(l, d, k));
                longest = std::max(longest, len);
            }
            if (count > 0)
                longest = std::max(longest, s.matches[count - 1].length);
            if (longest >= 3)
                reach = std::max(reach, i + longest);
            std::uint32_t shorter = 3;
            for (std::uint32_t j = 0; j < count; ++j) {
                const BinaryTreeFinder::Match& m = s.matches[j];
                std::uint32_t l = std::max(shorter + 1, min_length(m.dist));
                if (l == 2) {
                    relax(2, m.dist, from.cost + s.new_match_price(2, m.dist));
                    ++l;
                }
                const std::uint32_t base = from.cost + s.dist_price[distance_slot(m.dist - 1)];
                const std::uint32_t length_byte_offset = 3 + (m.dist >= 0x2000) + (m.dist >= 0x40000);
                for (; l <= m.length; ++l)
                    relax(l, m.dist, base + s.match_length_price[l - length_byte_offset]);
                shorter = m.length;
            }
            if (longest >= params_->nice_length) {
                // A match this long (relaxed above) settles the parse here: its positions only
                // enter the tree, and the parse goes on from its end.
                for (std::uint32_t k = 1; k < longest; ++k)
                    collect_matches((pos + k) & win_mask_, std::min(kMaxMatch, span - i - k), s.matches.data());
                i += longest - 1;
            }
        }

        s.path.clear();
        for (std::uint32_t i = span; i > 0; i -= s.nodes[i].length)
            s.path.push_back(i);
        std::uint32_t pos = p0;
        std::uint32_t matched = 0;
        for (auto it = s.path.rbegin(); it != s.path.rend(); ++it) {
            const OptimalParseState::Node& n = s.nodes[*it];
            if (n.length == 1) {
                emit_literal(pos);
                ++s.literal_run;
            } else {
                emit_match(n.length, n.dist);
                s.literal_run = 0;
                matched += n.length;
            }
            pos = (pos + n.length) & win_mask_;
        }
        cur_pos_ = pos;
        // A long chunk that matches little is taken for incompressible data with a few
        // accidental matches: probing resumes at once.
        if (span >= kReturnChunk / 2 && matched * 64 < span)
            s.literal_run = std::max(s.literal_run, probe_threshold + kProbeResumeRun);
        if (was_cut)
            s.literal_run = std::max(s.literal_run, probe_threshold + kProbeResumeRun);
        // Each chunk that pays doubles the next one, up to the full size.
        s.chunk_size = std::min(s.chunk_size * 2, kOptimalChunk);
    } while (ahead() >= kMinAhead);
}

void Pack::emit_literals(std::uint32_t from, std::uint32_t count)
{
    for (std::uint32_t k = 0; k < count; ++k)
        emit_literal((from + k) & win_mask_);
}

void Pack::emit_match(std::uint32_t length, std::uint32_t dist)
{
    assert(length >= min_length(dist) && length <= kMaxMatch);
    if (record_ != nullptr) {
        record_->steps.push_back({record_->literals, length << 20 | (dist - 1)});
        record_->literals = 0;
        if (!record_encodes_) {
            // The repeat state changes as the decoder's will (the parse reads it); every form
            // below moves the ring and the last match alike, only the token differs.
            prev_match_dist_ = dist;
            prev_match_len_ = length;
            recent_dist_[recent_index_] = dist;
            recent_index_ = (recent_index_ + 1) & 3;
            return;
        }
    }
    if (is_recent(dist)) {
        if (dist == prev_match_dist_ && length == prev_match_len_) {
            recent_dist_[recent_index_] = dist;
            recent_index_ = (recent_index_ + 1) & 3;
            encoder_.add_repeat_last();
        } else {
            prev_match_dist_ = dist;
            prev_match_len_ = length;
            // The newest of equal entries, so the index is the smallest.
            unsigned index = 0;
            while (recent(index) != dist)
                ++index;
            recent_dist_[recent_index_] = dist;
            recent_index_ = (recent_index_ + 1) & 3;
            const std::uint32_t l = length - 2 - (dist > 256) - (dist >= 0x2000) - (dist >= 0x40000);
            encoder_.add_old_distance(index, l);
        }
    } else {
        prev_match_dist_ = dist;
        prev_match_len_ = length;
        recent_dist_[recent_index_] = dist;
        recent_index_ = (recent_index_ + 1) & 3;
        if (length == 2)
            encoder_.add_short_match(dist - 1);
        else
            encoder_.add_match(length - 3 - (dist >= 0x2000) - (dist >= 0x40000), dist - 1);
    }
    encoder_.encode_if_full();
}

bool Pack::level_uses_prices(int level_index)
{
    const LevelParams& l = level_params(level_index);
    return l.finder == MatchFinderKind::binary_tree || l.cost_based;
}

void Pack::prime_chunk(const std::uint8_t* before, std::size_t size)
{
    // Whatever an earlier chunk left is coded into this Pack's sink and dropped.
    if (encoder_.has_pending_output())
        encoder_.finish();
    encoder_.reset(false);
    init_non_solid();
    if (size == 0)
        return;
    const std::uint32_t keep = static_cast<std::uint32_t>(std::min<std::size_t>(size, win_size_));
    std::memcpy(window_.get(), before + size - keep, keep);
    window_wrapped_ = keep == win_size_;
    start_pos_ = keep & win_mask_;
    if (!window_wrapped_)
        std::memset(window_.get() + keep, 0, std::min(kTailGuard, win_size_ - keep));
    window_has_data_ = true;
    sync_mirror();
}

void Pack::begin_replayed_file(bool solid)
{
    if (!record_encodes_) {
        // Recording only: the file markers go nowhere, so the buffer must not fill with them.
        encoder_.reset(false);
    } else {
        if (!solid && encoder_.has_pending_output())
            encoder_.finish();
        encoder_.reset(solid);
    }
    encoder_.add_file_start(solid);
    if (!solid)
        init_non_solid();
}

void Pack::replay(const ChunkParse& parse, const std::uint8_t* data)
{
    assert(record_ == nullptr);
    for (const ChunkParse::Step& s : parse.steps) {
        encoder_.add_literals(data, s.literals);
        data += s.literals;
        const std::uint32_t length = s.match >> 20;
        emit_match(length, (s.match & 0xFFFFFu) + 1);
        data += length;
    }
    encoder_.add_literals(data, parse.literals);
}

bool Pack::detect(std::uint32_t n)
{
    if (n < 128)
        return audio_mode_;
    const std::uint8_t* w = window_.get();
    const std::uint32_t base = cur_pos_;
    auto d = [&](std::uint32_t i) -> std::int32_t { return w[(base + i) & win_mask_]; };
    std::uint32_t s1 = 0, e1 = 0, r = 0;
    std::array<std::uint32_t, 2> s2{}, e2{};
    std::array<std::uint32_t, 3> s3{}, e3{};
    std::array<std::uint32_t, 4> s4{}, e4{};
    // |a - b| when a and b have opposite signs, else 0. Without branches: on noisy data the
    // sign test is a coin toss, and its mispredictions made the check a quarter of level 5's
    // time with multimedia on.
    auto opposite_gap = [](std::int32_t a, std::int32_t b) -> std::uint32_t {
        return abs32(a - b) & (0u - static_cast<std::uint32_t>(a * b < 0));
    };
    std::uint32_t k = 0;
    std::uint32_t samples = 0;
    for (std::uint32_t p = 0; p + 9 < n;) {
        std::int32_t a = signed_byte(d(p + 1) - d(p));
        std::int32_t a2 = signed_byte(d(p + 2) - d(p + 1));
        s1 += abs32(a);
        e1 += opposite_gap(a, a2);
        a = signed_byte(d(p + 2) - d(p));
        a2 = signed_byte(d(p + 4) - d(p + 2));
        s2[p % 2] += abs32(a);
        e2[p % 2] += opposite_gap(a, a2);
        a = signed_byte(d(p + 3) - d(p));
        a2 = signed_byte(d(p + 6) - d(p + 3));
        s3[k] += abs32(a);
        e3[k] += opposite_gap(a, a2);
        a = signed_byte(d(p + 4) - d(p));
        a2 = signed_byte(d(p + 8) - d(p + 4));
        s4[p % 4] += abs32(a);
        e4[p % 4] += opposite_gap(a, a2);
        const std::uint32_t h = static_cast<std::uint32_t>((d(p + 1) ^ d(p + 2)) ^ (d(p) * 4));
        const std::uint32_t q = pair_table_[h];
        pair_table_[h] = p;
        if (q > 0 && q < p && d(q + 1) == d(p + 1) && d(q) == d(p))
            ++r;
        k = k == 2 ? 0 : k + 1;
        ++p;
        if (++samples % 12 == 0)
            p += 36;
    }
    const std::array<std::uint32_t, 4> S = {s1, s2[0] + s2[1], s3[0] + s3[1] + s3[2], s4[0] + s4[1] + s4[2] + s4[3]};
    const std::array<std::uint32_t, 4> E = {e1, std::min(e2[0], e2[1]), std::min({e3[0], e3[1], e3[2]}),
                                            std::min({e4[0], e4[1], e4[2], e4[3]})};
    std::uint32_t best = 0;
    for (std::uint32_t i = 1; i < 4; ++i)
        if (S[i] < S[best])
            best = i;
    const std::uint32_t prev = channels_ - 1;
    if (audio_mode_ && best != prev && (9 - stickiness_) * S[prev] < 10 * S[best])
        best = prev;
    if (audio_mode_ && best == prev)
        stickiness_ = stickiness_ >= 5 ? 5 : stickiness_ + 2;
    else
        stickiness_ = 0;
    channels_ = best + 1;
    if (multimedia_ == Multimedia::forced)
        return true;

    std::uint32_t e = E[best];
    if (n != kAudioCheckSpan) {
        r = r * kAudioCheckSpan / n;
        e = e * kAudioCheckSpan / n;
    }
    std::uint32_t v = channels_ * e * e + r * (50 * channels_ * e + 80000);
    v /= std::min<std::uint32_t>(detections_ + 1, 4);
    if (v >= kAudioVerdictLimit)
        return false;
    if (repeats_earlier(n))
        return false;   // a long exact repeat: LZ codes it better
    ++detections_;
    return true;
}


// Whether the bytes at cur_pos repeat (sampled every 5 bytes over 256) at the latest earlier
// position of the same 5-byte hash. The table is brought up to date at each check, so it holds
// every position up to the end of the span being checked (at most the last 64 KB before it).
bool Pack::repeats_earlier(std::uint32_t n)
{
    const std::uint8_t* w = window_.get();
    std::uint32_t* table = repeat_hash_.get();
    const auto enter = [&](std::uint32_t end) {
        std::uint32_t count = (end - repeat_end_) & win_mask_;
        std::uint32_t p = count > 65536 ? (end - 65536) & win_mask_ : repeat_end_;
        for (count = std::min<std::uint32_t>(count, 65536); count != 0; --count, p = (p + 1) & win_mask_)
            table[hash_product5(w + p) >> (64 - kRepeatHashBits)] = p;
        repeat_end_ = end;
    };
    enter(cur_pos_);
    const std::uint32_t c = table[hash_product5(w + cur_pos_) >> (64 - kRepeatHashBits)];
    bool same = c != 0;
    for (int off = n <= 255 ? 125 : 255; off >= 0 && same; off -= 5)
        same = w[(c + off) & win_mask_] == w[(cur_pos_ + off) & win_mask_];
    enter((cur_pos_ + n) & win_mask_);
    return same;
}

void Pack::audio_step()
{
    const std::uint8_t* w = window_.get();
    do {
        cur_pos_ &= win_mask_;
        if (audio_check_due(272)) {
            const unsigned old_channels = channels_;
            start_check();
            if (!audio_mode_) {
                detections_ = 0;
                stickiness_ = 0;
                // The finder has not seen the sound; its last bytes are where a repeat of it,
                // the usual reason to leave, finds its match.
                const std::uint32_t audio_size = (cur_pos_ - audio_start_) & win_mask_;
                const std::uint32_t entered = std::min(audio_size, kAudioReentrySize);
                insert_positions((cur_pos_ - entered) & win_mask_, entered);
                encoder_.encode_block();
                encoder_.add_audio_end();
                return;
            }
            if (channels_ != old_channels) {
                if (next_channel_ >= channels_)
                    next_channel_ = 0;
                encoder_.encode_block();
                encoder_.add_audio_start(channels_);
            }
        }
        AudioChannel& v = audio_[next_channel_];
        const std::uint32_t b = w[cur_pos_];
        const std::uint32_t delta = (audio_predict(v, cross_delta_) - b) & 0xFFu;
        audio_update(v, cross_delta_, delta, b);
        encoder_.add_audio_delta(next_channel_, static_cast<std::uint8_t>(delta));
        encoder_.encode_if_full();
        if (++next_channel_ >= channels_)
            next_channel_ = 0;
        cur_pos_ = (cur_pos_ + 1) & win_mask_;
    } while (ahead() >= kMinAhead);
}

SolidDecoderState solid_decoder_state(const Unpack& decoder)
{
    SolidDecoderState s;
    std::copy(decoder.prev_lengths().begin(), decoder.prev_lengths().end(), s.prev_lengths.begin());
    std::copy(decoder.table_lengths().begin(), decoder.table_lengths().end(), s.table_lengths.begin());
    s.audio = decoder.is_audio_block();
    s.channels = decoder.channels();
    s.next_channel = decoder.next_channel();
    s.cross_delta = decoder.cross_delta();
    s.audio_channels = decoder.audio_channels();
    s.window_wrapped = decoder.window_wrapped();
    s.wrote_any = decoder.wrote_any();
    s.flushed_pos = decoder.flushed_pos();
    return s;
}

void Pack::adopt_decoder_state(const Unpack& decoder) { adopt_decoder_state(solid_decoder_state(decoder)); }

void Pack::adopt_decoder_state(const SolidDecoderState& state)
{
    // The announcing code comes from the lengths the decoder's tables were built from; the
    // previous lengths are the base of delta coding (the same unless a cut table block
    // cleared them).
    const std::uint8_t* lengths = state.table_lengths.data();
    const unsigned channels = state.channels >= 1 && state.channels <= kAudioChannelsMax ? state.channels : 1;
    const unsigned next = state.next_channel < channels ? state.next_channel : 0;
    std::array<std::uint32_t, kMainSymbols> codes{};
    std::uint32_t code = 0;
    unsigned len = 0;
    if (state.audio) {
        CodeLengthBuilder::canonical_codes(kAudioSymbols, lengths + next * kAudioSymbols, codes.data());
        code = codes[kAudioSymbolNewTable];
        len = lengths[next * kAudioSymbols + kAudioSymbolNewTable] & 15;
    } else {
        CodeLengthBuilder::canonical_codes(kMainSymbols, lengths, codes.data());
        code = codes[kSymbolNewTable];
        len = lengths[kSymbolNewTable] & 15;
    }
    encoder_.adopt(state.prev_lengths.data(), code, len, state.audio, channels, next);
    audio_ = state.audio_channels;
    next_channel_ = next;
    cross_delta_ = state.cross_delta;
    channels_ = channels;
    window_wrapped_ = state.window_wrapped;
    window_has_data_ = state.wrote_any;
    start_pos_ = state.flushed_pos & kWindowMask;
}


void Pack::rebuild_window()
{
    std::uint8_t* w = window_.get();
    if (win_size_ < kWindowSize) {
        if (win_size_ > start_pos_) {
            // The older bytes come from the top of the decoder's 1 MB ring.
            std::memmove(w + start_pos_, w + start_pos_ + kWindowSize - win_size_, win_size_ - start_pos_);
        } else {
            // The newest win_size bytes move to the bottom and packing resumes at 0.
            std::memmove(w, w + start_pos_ - win_size_, win_size_);
            start_pos_ = 0;
            window_wrapped_ = true;
        }
    }
    sync_mirror();
    // The next pack_file enters the window into the finder of its level.
    is_indexed_ = false;
    repeat_end_ = start_pos_;
}

}  // namespace archiver::engine
