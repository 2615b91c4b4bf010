// Match finding and parsing.
//
// Every position p is looked up in four tables at once: hash2 (two bytes, the low 8 bits of the
// last position), hash3 (three bytes, low 16 bits), hash4 (four bytes, a full position) and
// hash5, the head of a chain through prev_link that links positions whose five-byte hash agrees.
// The low 4 bits of the three larger hashes are the low 4 bits of the first byte, and a link is
// kept only where those bits agree, so the chain walk can drop foreign candidates cheaply.
// Lengths 2..4 come from the direct tables; only the chain search finds longer matches, and it
// follows the chain of a later position of the best match so far (the "skip") to jump over
// candidates that cannot contain it.
//
// Parsing emits one step late: the match chosen at p becomes pending, so that the next match can
// still move the boundary between the two back when that makes the first one cheaper to code.
// Above level index 1 a match may also be deferred for a literal when p + 1 promises better.
// The repeat state (four recent distances, the last match) mirrors the decoder's exactly and
// changes only when a match token is produced.
//
// Invariants: the look-ahead never exceeds 297 + 2048 bytes, so max_dist = win_size - 2352 keeps
// every match source intact; a match never reaches before the first byte of the stream until
// the window has wrapped; a match never runs past the bytes read (max_len).
#include "archiver/engine/pack.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "archiver/engine/code_length_builder.h"
#include "archiver/engine/crc32.h"
#include "archiver/engine/unpack.h"

namespace archiver::engine {

namespace {

constexpr std::uint32_t kMaxMatch = 257;
constexpr std::uint32_t kMinAhead = 297;
constexpr std::uint32_t kFirstRead = 65536;
constexpr std::uint32_t kReadAlign = 2048;
constexpr std::uint32_t kMaxDistMargin = 2352;
constexpr std::uint32_t kMirror = 512;          // window bytes repeated past win_size
constexpr std::size_t kHash2Size = 16384;
constexpr std::size_t kHashSize = 262144;
constexpr std::uint32_t kHashMask = 0x3FFFF;
constexpr std::uint32_t kAudioCheckSpan = 1024;
constexpr std::uint32_t kAudioVerdictLimit = 4000000;

struct LevelRow {
    std::uint32_t chain_depth;
    std::uint32_t lazy_depth;
    bool lazy;
};
constexpr std::array<LevelRow, kPackLevels> kLevels = {{
    {3, 0, false},
    {9, 2, false},
    {18, 4, true},
    {80, 20, true},
    {250, 62, true},
}};

// Whether a match of length L may use distance d: the tokens code length 2 only up to 255,
// length 3 below 8192 and length 4 below 0x40000 cheaply enough to pay.
bool allowed(std::uint32_t d, std::uint32_t L)
{
    if (d == 0)
        return false;
    switch (L) {
    case 0:
    case 1:
        return false;
    case 2:
        return d < 256;
    case 3:
        return d < 8192;
    case 4:
        return d < 0x40000;
    default:
        return true;
    }
}

std::uint32_t load32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint64_t load64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

std::int32_t signed_byte(std::int32_t x) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(x & 0xFF)); }
std::uint32_t abs32(std::int32_t x) { return static_cast<std::uint32_t>(x < 0 ? -x : x); }

}  // namespace

Pack::Pack(std::uint32_t win_size, StreamIO& io)
    : win_size_(win_size),
      win_mask_(win_size - 1),
      max_dist_(win_size - kMaxDistMargin),
      io_(io),
      encoder_(io),
      crc_(crc_table().data()),
      window_(new std::uint8_t[kWindowSize + kMirror]()),
      hash2_(new std::uint8_t[kHash2Size]()),
      hash3_(new std::uint16_t[kHashSize]()),
      hash4_(new std::uint32_t[kHashSize]()),
      hash5_(new std::uint32_t[kHashSize]()),
      prev_link_(new std::uint32_t[win_size]()),
      cur_dbl_(dist_by_len_[0].data()),
      pend_dbl_(dist_by_len_[1].data())
{
    assert(win_size >= kDictionaryMin && win_size <= kDictionaryMax && (win_size & win_mask_) == 0);
    init_non_solid();
}

std::size_t Pack::memory_size(std::uint32_t win_size)
{
    return sizeof(Pack) + kWindowSize + kMirror + kHash2Size + kHashSize * (2 + 4 + 4) +
           std::size_t{win_size} * 4 + kTokenBufferSize;
}

void Pack::init_non_solid()
{
    // The window too: bytes just past the end of a source are looked at (hashes, guards,
    // look-ahead), so a clean window keeps a file's output independent of what came before.
    std::memset(window_.get(), 0, win_size_ + kMirror);
    std::memset(hash2_.get(), 0, kHash2Size);
    std::memset(hash3_.get(), 0, kHashSize * sizeof(std::uint16_t));
    std::memset(hash4_.get(), 0, kHashSize * sizeof(std::uint32_t));
    std::memset(hash5_.get(), 0, kHashSize * sizeof(std::uint32_t));
    recent_dist_.fill(0);
    recent_index_ = 0;
    prev_match_dist_ = prev_match_len_ = 0;
    last_read_ = 0;
    fill_pos_ = start_pos_ = cur_pos_ = 0;
    window_wrapped_ = window_has_data_ = false;
    pend_match_ = pend_literal_ = false;
    lazy_dist_ = prev_lazy_dist_ = lazy_len_ = 0;
    audio_.fill(AudioChannel{});
    next_channel_ = 0;
    cross_delta_ = 0;
    channels_ = 1;
    next_check_ = multimedia_ == Multimedia::off ? -1 : 0;
    pair_table_.fill(0);
}

std::uint32_t Pack::h2(std::uint32_t p) const
{
    const std::uint8_t* w = window_.get() + p;
    return (w[0] + (std::uint32_t{w[1]} << 8)) & 0x3FFF;
}

std::uint32_t Pack::h3(std::uint32_t p) const
{
    const std::uint8_t* w = window_.get() + p;
    return ((crc_[w[2]] << 10) + (crc_[w[1]] << 4) + w[0]) & kHashMask;
}

std::uint32_t Pack::h4(std::uint32_t p) const
{
    return (h3(p) + (crc_[window_[p + 3]] << 6)) & kHashMask;
}

std::uint32_t Pack::h5(std::uint32_t p) const
{
    return (h4(p) + (std::uint32_t{window_[p + 4]} << 8)) & kHashMask;
}

void Pack::insert(std::uint32_t p)
{
    const std::uint8_t* w = window_.get();
    const std::uint32_t v3 = h3(p);
    const std::uint32_t v4 = (v3 + (crc_[w[p + 3]] << 6)) & kHashMask;
    const std::uint32_t v5 = (v4 + (std::uint32_t{w[p + 4]} << 8)) & kHashMask;
    hash2_[h2(p)] = static_cast<std::uint8_t>(p);
    hash3_[v3] = static_cast<std::uint16_t>(p);
    hash4_[v4] = p;
    const std::uint32_t c = hash5_[v5];
    hash5_[v5] = p;
    prev_link_[p] = ((w[c] ^ w[p]) & 15) == 0 ? c : 0;
}

std::uint32_t Pack::insert_run(std::uint32_t pos, std::uint32_t count)
{
    // insert() for each position, with the table pointers in locals: stores through the byte
    // and 16-bit tables may alias any member, so a loop over insert() reloaded every pointer
    // per position. The same stores in the same order.
    const std::uint8_t* const w = window_.get();
    const std::uint32_t* const crc = crc_;
    std::uint8_t* const t2 = hash2_.get();
    std::uint16_t* const t3 = hash3_.get();
    std::uint32_t* const t4 = hash4_.get();
    std::uint32_t* const t5 = hash5_.get();
    std::uint32_t* const link = prev_link_.get();
    const std::uint32_t mask = win_mask_;
    for (; count != 0; --count) {
        const std::uint8_t* b = w + pos;
        const std::uint32_t v3 = ((crc[b[2]] << 10) + (crc[b[1]] << 4) + b[0]) & kHashMask;
        const std::uint32_t v4 = (v3 + (crc[b[3]] << 6)) & kHashMask;
        const std::uint32_t v5 = (v4 + (std::uint32_t{b[4]} << 8)) & kHashMask;
        t2[(b[0] + (std::uint32_t{b[1]} << 8)) & 0x3FFF] = static_cast<std::uint8_t>(pos);
        t3[v3] = static_cast<std::uint16_t>(pos);
        t4[v4] = pos;
        const std::uint32_t c = t5[v5];
        t5[v5] = pos;
        link[pos] = ((w[c] ^ b[0]) & 15) == 0 ? c : 0;
        pos = (pos + 1) & mask;
    }
    return pos;
}

void Pack::sync_mirror()
{
    std::memcpy(window_.get() + win_size_, window_.get(), kMirror);
}

std::uint32_t Pack::match_length(std::uint32_t a, std::uint32_t b, std::uint32_t limit) const
{
    // a, b < win_size and limit <= 257: the mirror covers the bytes read past the top.
    const std::uint8_t* pa = window_.get() + a;
    const std::uint8_t* pb = window_.get() + b;
    std::uint32_t k = 0;
    while (k + 8 <= limit) {
        const std::uint64_t x = load64(pa + k) ^ load64(pb + k);
        if (x != 0)
            return k + static_cast<std::uint32_t>(__builtin_ctzll(x) >> 3);
        k += 8;
    }
    while (k < limit && pa[k] == pb[k])
        ++k;
    return k;
}

bool Pack::is_recent(std::uint32_t dist) const
{
    return dist == recent_dist_[0] || dist == recent_dist_[1] || dist == recent_dist_[2] ||
           dist == recent_dist_[3];
}

bool Pack::reaches_before_data(std::uint32_t dist, std::uint32_t pos) const
{
    return !window_wrapped_ && dist > pos;
}

void Pack::read_source(bool first)
{
    if (!first && fill_pos_ == 0)
        window_wrapped_ = true;
    std::uint32_t n = first ? kFirstRead : kReadAlign - (fill_pos_ & (kReadAlign - 1));
    n = std::min(n, win_size_ - fill_pos_);
    std::memset(prev_link_.get() + fill_pos_, 0, n * sizeof(std::uint32_t));
    std::int64_t got = io_.pack_read(window_.get() + fill_pos_, n);
    if (got < 0)
        got = 0;
    if (got > static_cast<std::int64_t>(n))
        got = n;
    last_read_ = got;
    if (got != 0)
        window_has_data_ = true;
    if (fill_pos_ < kMirror)
        sync_mirror();
    fill_pos_ = (fill_pos_ + static_cast<std::uint32_t>(got)) & win_mask_;
}

void Pack::pack_file(bool solid, int level_index)
{
    // A non-solid file starts a fresh stream; what an earlier file left unfinished is finished
    // first rather than dropped.
    if (!solid && encoder_.has_pending_output())
        encoder_.finish();
    encoder_.reset(solid);
    encoder_.add_file_start(solid);
    if (!solid)
        init_non_solid();
    level_ = std::clamp(level_index, 0, kPackLevels - 1);
    params_ = {kLevels[level_].chain_depth, kLevels[level_].lazy_depth, kLevels[level_].lazy};
    if (multimedia_ == Multimedia::off)
        next_check_ = -1;
    else if (next_check_ < 0)
        next_check_ = start_pos_;
    audio_mode_ = false;
    detections_ = 0;
    stickiness_ = 0;
    for (auto& a : dist_by_len_)
        a.fill(0);
    cur_max_found_ = pend_max_found_ = 0;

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

void Pack::lz_step()
{
    do {
        cur_pos_ &= win_mask_;
        if (audio_check_due(0x4000)) {
            start_check();
            if (audio_mode_) {
                emit_pending();
                if (next_channel_ >= channels_)
                    next_channel_ = 0;
                encoder_.encode_block();
                encoder_.add_audio_start(channels_);
                return;
            }
        }
        const std::uint32_t p = cur_pos_;
        find_matches(p);
        if (match_len_ < 2 || reaches_before_data(match_dist_, p)) {
            emit_pending();
            encoder_.add_literal(window_[p]);
            encoder_.encode_if_full();
            cur_pos_ = (p + 1) & win_mask_;
        } else if (params_.lazy && match_len_ < max_len_ && lazy_check(p)) {
            emit_pending();
            pend_byte_ = window_[p];
            prev_lazy_dist_ = lazy_dist_;
            lazy_dist_ = match_dist_;
            lazy_len_ = match_len_;
            pend_literal_ = true;
            cur_pos_ = (p + 1) & win_mask_;
        } else {
            take_match();
        }
    } while (ahead() >= kMinAhead);
    emit_pending();
}

void Pack::find_matches(std::uint32_t p)
{
    const std::uint8_t* w = window_.get();
    const std::uint32_t v3 = h3(p);
    const std::uint32_t v4 = (v3 + (crc_[w[p + 3]] << 6)) & kHashMask;
    const std::uint32_t v5 = (v4 + (std::uint32_t{w[p + 4]} << 8)) & kHashMask;
    const std::uint32_t v2 = h2(p);

    std::uint32_t cand3 = (hash3_[v3] | (p & ~0xFFFFu)) & win_mask_;
    if (cand3 >= p)
        cand3 = (cand3 - 0x10000) & win_mask_;
    hash3_[v3] = static_cast<std::uint16_t>(p);
    const std::uint32_t cand4 = hash4_[v4];
    hash4_[v4] = p;
    std::uint32_t cand5 = hash5_[v5];
    hash5_[v5] = p;
    if ((w[cand5] ^ w[p]) & 15)
        cand5 = 0;
    prev_link_[p] = cand5;
    std::uint32_t cand2 = hash2_[v2] | (p & ~0xFFu);
    hash2_[v2] = static_cast<std::uint8_t>(p);
    if (cand2 >= p)
        cand2 = (cand2 - 0x100) & win_mask_;

    match_len_ = 1;
    std::fill(cur_dbl_ + 1, cur_dbl_ + cur_max_found_ + 1, 0u);
    cur_max_found_ = 0;

    const std::uint32_t head = load32(w + p);
    std::uint32_t d = (p - cand4) & win_mask_;
    if (max_len_ > 3 && d > 0 && d < 0x40000 && d < max_dist_ && load32(w + cand4) == head) {
        match_len_ = 4;
        match_dist_ = d;
        cur_dbl_[4] = d;
    }
    if (max_len_ > 2 && ((load32(w + cand3) ^ head) & 0x00FFFFFFu) == 0) {
        d = (p - cand3) & win_mask_;
        if (match_len_ < 4 && w[cand3 + 3] == w[p + 3] && max_len_ > 3 && d > 0 && d < 0x40000 &&
            d < max_dist_) {
            match_len_ = 4;
            match_dist_ = d;
            cur_dbl_[4] = d;
        } else if (d > 0 && d < 0x2000 && (match_len_ < 4 || (match_dist_ >> 5) > d)) {
            match_len_ = 3;
            match_dist_ = d;
            cur_dbl_[3] = d;
        }
    }
    if (match_len_ < 4 && max_len_ > 1 && w[cand2] == w[p] && w[cand2 + 1] == w[p + 1]) {
        d = (p - cand2) & win_mask_;
        if (match_len_ == 1 || (match_dist_ >> 10) > d) {
            match_len_ = 2;
            match_dist_ = d;
            cur_dbl_[2] = d;
        }
    }
    if (match_len_ > 1)
        cur_max_found_ = 4;
    if (cand5 != 0)
        chain_search(p, cand5, params_.chain_depth);
}

void Pack::chain_search(std::uint32_t p, std::uint32_t cand, std::uint32_t depth)
{
    const std::uint8_t* w = window_.get();
    const std::uint32_t* link = prev_link_.get();
    std::uint32_t ml = match_len_;
    std::uint8_t guard = w[p + ml];
    std::uint32_t skip = 0;
    std::uint8_t first = w[p];
    std::uint32_t offset = ml;
    while (depth-- > 0) {
        for (int t = 0; t < 6 && w[cand + offset] != guard; ++t) {
            cand = link[cand];
            if (cand == 0)
                goto done;
        }
        if (w[cand + offset] != guard) {
            if ((w[cand] ^ first) & 15)
                goto done;
            continue;
        }
        {
            const std::uint32_t c = (cand - skip) & win_mask_;
            const std::uint32_t n = match_length(p, c, max_len_);
            if (n >= ml) {
                std::uint32_t best = link[c];
                skip = 0;
                for (std::uint32_t j = 1; j + 5 <= n; ++j) {
                    const std::uint32_t l = link[(c + j) & win_mask_];
                    if (l != 0 && l < best) {
                        best = l;
                        skip = j;
                    }
                }
                first = w[p + skip];
                offset = ml - skip;
                if (n > ml) {
                    const std::uint32_t d = (p - c) & win_mask_;
                    if (d > max_dist_ || d == 0)
                        goto done;
                    if (n > 4 && (n > ml + 1 || (d >> 5) <= match_dist_)) {
                        cur_dbl_[n] = d;
                        match_dist_ = d;
                        match_len_ = ml = n;
                        if (ml >= max_len_)
                            goto done;
                        guard = w[p + ml];
                        offset = ml - skip;
                    }
                }
            }
            cand = link[(c + skip) & win_mask_];
            if (cand == 0)
                goto done;
        }
    }
done:
    cur_max_found_ = std::max(cur_max_found_, match_len_);
}

bool Pack::lazy_check(std::uint32_t p)
{
    if (is_recent(match_dist_) || match_dist_ == lazy_dist_ || match_dist_ == prev_lazy_dist_)
        return false;
    const std::uint8_t* w = window_.get();
    const std::uint32_t q = (p + 1) & win_mask_;
    const std::uint32_t ml = match_len_;
    if (ml < 6) {
        const std::uint32_t limit = std::min<std::uint32_t>(max_len_, 7);
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t dist = (i == 3 && pend_match_) ? pend_dist_ : recent_dist_[i];
            if (dist == 0 || dist > max_dist_ || reaches_before_data(dist, cur_pos_))
                continue;
            const std::uint32_t j = match_length(q, (q - dist) & win_mask_, limit);
            if (allowed(dist, j) && j + 2 >= ml && !(j + 1 == ml && match_dist_ < 2048) &&
                !(j + 2 == ml && match_dist_ < 0x4000))
                return true;
        }
    }
    const std::uint32_t v3 = h3(q);
    const std::uint32_t v4 = (v3 + (crc_[w[q + 3]] << 6)) & kHashMask;
    const std::uint32_t v5 = (v4 + (std::uint32_t{w[q + 4]} << 8)) & kHashMask;
    if (ml < 5) {
        const std::uint32_t c = hash4_[v4];
        const std::uint32_t d = (q - c) & win_mask_;
        if (load32(w + c) == load32(w + q) && max_len_ > 3 && d > 0 && d < 0x40000 && d < max_dist_) {
            if ((ml < 3 && (d >> 2) < match_dist_) || (ml < 4 && d < match_dist_) || d < (match_dist_ >> 2))
                return true;
        }
    }
    std::uint32_t cand = hash5_[v5];
    if ((w[cand] ^ w[q]) & 15)
        return false;

    const std::uint32_t* link = prev_link_.get();
    std::uint8_t guard = w[q + ml - 1];
    std::uint32_t skip = 0;
    std::uint8_t first = w[q];
    std::uint32_t offset = ml - 1;
    std::uint32_t depth = params_.lazy_depth;
    while (depth-- > 0) {
        for (int t = 0; t < 6 && w[cand + offset] != guard; ++t) {
            cand = link[cand];
            if (cand == 0)
                return false;
        }
        if (w[cand + offset] != guard) {
            if ((w[cand] ^ first) & 15)
                return false;
            continue;
        }
        const std::uint32_t c = (cand - skip) & win_mask_;
        const std::uint32_t n = match_length(q, c, max_len_);
        if (n + 1 >= ml) {
            std::uint32_t best = link[c];
            skip = 0;
            for (std::uint32_t j = 1; j + 5 <= n; ++j) {
                const std::uint32_t l = link[(c + j) & win_mask_];
                if (l != 0 && l < best) {
                    best = l;
                    skip = j;
                }
            }
            first = w[q + skip];
            offset = ml - 1 - skip;
        }
        if (n >= ml) {
            const std::uint32_t d = (cur_pos_ - c) & win_mask_;
            if (d * 4 < match_dist_ || (n > ml && d < 2 * match_dist_) || n > ml + 1)
                return true;
            if (d > max_dist_ || d == 0)
                return false;
        }
        cand = link[(c + skip) & win_mask_];
        if (cand == 0)
            return false;
    }
    return false;
}

void Pack::prefer_old_distance(std::uint32_t p)
{
    if (is_recent(match_dist_) || match_dist_ == pend_dist_)
        return;
    std::uint32_t best_len = 0;
    std::uint32_t best_dist = 0;
    const std::uint32_t ml = match_len_;
    for (std::uint32_t dist : recent_dist_) {
        if (dist == 0 || dist > max_dist_ || reaches_before_data(dist, cur_pos_))
            continue;
        const std::uint32_t j = match_length(p, (p - dist) & win_mask_, max_len_);
        if (allowed(dist, j) && j + 3 >= ml && j > best_len && !(j + 1 == ml && match_dist_ < 256) &&
            !(j + 2 == ml && match_dist_ < 2048) && !(j + 3 == ml && match_dist_ < 0x10000)) {
            best_len = j;
            best_dist = dist;
        }
    }
    if (best_len > 1) {
        match_len_ = best_len;
        match_dist_ = best_dist;
    }
}

void Pack::take_match()
{
    prefer_old_distance(cur_pos_);
    const std::uint32_t p = cur_pos_;
    const std::uint8_t* w = window_.get();
    bool absorbed = false;
    if (pend_match_) {
        std::uint32_t c = 0;
        std::uint32_t best = 0;
        if (!(is_recent(pend_dist_) || pend_dist_ == match_dist_)) {
            for (std::uint32_t i = 0; i < pend_len_; ++i) {
                const std::uint32_t src = (p - match_dist_ - i) & win_mask_;
                if ((!window_wrapped_ && src >= p) || i + match_len_ >= max_len_)
                    break;   // every larger i fails the same way
                if (w[(p - i) & win_mask_] != w[src])
                    break;
                const std::uint32_t L = pend_len_ - i;
                const std::uint32_t m = pend_dbl_[L];
                if ((m != 0 && allowed(m, L) && (best == 0 || m < best)) || L <= 2 || (L == 3 && best > 0x4000)) {
                    c = i;
                    best = m;
                }
            }
        }
        if (c > 0) {
            std::uint32_t count = pend_len_ - c;
            if (pend_literal_) {
                if (count < lazy_len_ && count < kMaxMatch && allowed(lazy_dist_, count + 1)) {
                    ++pend_len_;
                    ++count;
                    best = lazy_dist_;
                } else {
                    encoder_.add_literal(pend_byte_);
                    encoder_.encode_if_full();
                }
                pend_literal_ = false;
            }
            const std::uint32_t from = (p - pend_len_) & win_mask_;
            if (count > 1 && allowed(best, count) && !reaches_before_data(best, from))
                emit_match(count, best);
            else
                emit_literals(from, count);
            emit_match(match_len_ + c, match_dist_);
            pend_match_ = false;
            absorbed = true;
        } else {
            emit_pending();
        }
    }
    if (!absorbed) {
        pend_len_ = match_len_;
        pend_dist_ = match_dist_;
        std::swap(cur_dbl_, pend_dbl_);
        std::swap(cur_max_found_, pend_max_found_);
        pend_match_ = true;
    }
    cur_pos_ = insert_run((p + 1) & win_mask_, match_len_ - 1);
}

void Pack::emit_pending()
{
    if (pend_literal_) {
        encoder_.add_literal(pend_byte_);
        encoder_.encode_if_full();
        pend_literal_ = false;
    }
    if (pend_match_) {
        emit_match(pend_len_, pend_dist_);
        pend_match_ = false;
    }
}

void Pack::emit_literals(std::uint32_t from, std::uint32_t count)
{
    for (std::uint32_t k = 0; k < count; ++k) {
        encoder_.add_literal(window_[(from + k) & win_mask_]);
        encoder_.encode_if_full();
    }
}

void Pack::emit_match(std::uint32_t length, std::uint32_t dist)
{
    assert(allowed(dist, length) || (length == 2 && dist <= 256));
    if (is_recent(dist)) {
        if (dist == prev_match_dist_ && length == prev_match_len_) {
            recent_dist_[recent_index_] = dist;
            recent_index_ = (recent_index_ + 1) & 3;
            encoder_.add_repeat_last();
        } else {
            prev_match_dist_ = dist;
            prev_match_len_ = length;
            std::uint32_t i = recent_index_;
            while (recent_dist_[i] != dist)
                i = (i + 1) & 3;
            const std::uint32_t before = recent_index_;
            recent_dist_[recent_index_] = dist;
            recent_index_ = (recent_index_ + 1) & 3;
            const std::uint32_t l = length - 2 - (dist > 256) - (dist >= 0x2000) - (dist >= 0x40000);
            encoder_.add_old_distance((before - i - 1) & 3, l);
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
    auto opposite = [](std::int32_t a, std::int32_t b) { return (a > 0 && b < 0) || (a < 0 && b > 0); };
    std::uint32_t k = 0;
    std::uint32_t samples = 0;
    for (std::uint32_t p = 0; p + 9 < n;) {
        std::int32_t a = signed_byte(d(p + 1) - d(p));
        std::int32_t a2 = signed_byte(d(p + 2) - d(p + 1));
        s1 += abs32(a);
        if (opposite(a, a2))
            e1 += abs32(a - a2);
        a = signed_byte(d(p + 2) - d(p));
        a2 = signed_byte(d(p + 4) - d(p + 2));
        s2[p % 2] += abs32(a);
        if (opposite(a, a2))
            e2[p % 2] += abs32(a - a2);
        a = signed_byte(d(p + 3) - d(p));
        a2 = signed_byte(d(p + 6) - d(p + 3));
        s3[k] += abs32(a);
        if (opposite(a, a2))
            e3[k] += abs32(a - a2);
        a = signed_byte(d(p + 4) - d(p));
        a2 = signed_byte(d(p + 8) - d(p + 4));
        s4[p % 4] += abs32(a);
        if (opposite(a, a2))
            e4[p % 4] += abs32(a - a2);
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
    const std::uint32_t c = hash5_[h5(cur_pos_)];
    if (c != 0) {
        bool same = true;
        for (int off = n <= 255 ? 125 : 255; off >= 0 && same; off -= 5)
            same = w[(c + off) & win_mask_] == w[(cur_pos_ + off) & win_mask_];
        if (same)
            return false;   // a long exact repeat: LZ codes it better
    }
    ++detections_;
    return true;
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
        const std::uint32_t h = h5(cur_pos_);
        prev_link_[cur_pos_] = hash5_[h] & win_mask_;
        hash5_[h] = cur_pos_;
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
    for (std::uint32_t p = (start_pos_ + 1) & win_mask_; p != start_pos_; p = (p + 1) & win_mask_)
        insert(p);
}

}  // namespace archiver::engine
