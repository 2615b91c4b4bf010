// Block encoding, in four steps: the mode tokens at the buffer's head, pass 1 counting symbol
// frequencies over the buffered tokens, the codes, and pass 2 writing the table block and the
// tokens. The symbol that announces a
// table block (main 269, or audio 256 of the channel that comes next) is sent with the tables of
// the block before, so the decoder learns of the switch with the codes it already has.
#include "archiver/engine/block_encoder.h"

#include <cassert>
#include <cstring>

namespace archiver::engine {

namespace {

constexpr std::uint8_t kTokenMatchWithSlot = 20;   // 20 + distance slot, written by pass 1
constexpr std::uint32_t kKeepMinimumTokens = 1000;

template <std::size_t N>
constexpr std::array<std::uint8_t, 256> slot_table(const std::array<std::uint32_t, N>& base)
{
    std::array<std::uint8_t, 256> t{};
    std::size_t s = 0;
    for (std::size_t v = 0; v < 256; ++v) {
        while (s + 1 < N && base[s + 1] <= v)
            ++s;
        t[v] = static_cast<std::uint8_t>(s);
    }
    return t;
}

constexpr std::array<std::uint8_t, 256> kLengthSlotOf = slot_table(kLengthBase);
constexpr std::array<std::uint8_t, 256> kShortSlotOf = slot_table(kShortBase);

}  // namespace

unsigned length_slot(unsigned length_byte) { return kLengthSlotOf[length_byte & 0xFF]; }
unsigned short_slot(unsigned dist_minus_1) { return kShortSlotOf[dist_minus_1 & 0xFF]; }

BlockEncoder::BlockEncoder(StreamIO& io) : io_(io), tokens_(new std::uint8_t[kTokenBufferSize])
{
    reset(false);
}

void BlockEncoder::reset(bool keep)
{
    if (keep)
        return;
    token_count_ = 0;
    bit_buf_ = 0;
    pending_bits_ = 0;
    out_len_ = 0;
    prev_block_tokens_ = 0;
    next_channel_ = 0;
    prev_lengths_.fill(0);
}

void BlockEncoder::write_word()
{
    pending_bits_ -= 32;
    const std::uint32_t word = static_cast<std::uint32_t>(bit_buf_ >> pending_bits_);
    std::uint8_t* o = out_buf_.data() + out_len_;
    o[0] = static_cast<std::uint8_t>(word >> 24);
    o[1] = static_cast<std::uint8_t>(word >> 16);
    o[2] = static_cast<std::uint8_t>(word >> 8);
    o[3] = static_cast<std::uint8_t>(word);
    out_len_ += 4;
    // out_len_ starts at 0 after every flush and grows by 4, so it meets the flush size exactly.
    if (out_len_ >= kOutFlushSize)
        write_out();
}

void BlockEncoder::add_match(unsigned length_byte, std::uint32_t dist_minus_1)
{
    std::uint8_t* t = &tokens_[token_count_];
    t[0] = kTokenMatch;
    t[1] = static_cast<std::uint8_t>(length_byte);
    t[2] = static_cast<std::uint8_t>(dist_minus_1);
    t[3] = static_cast<std::uint8_t>(dist_minus_1 >> 8);
    t[4] = static_cast<std::uint8_t>(dist_minus_1 >> 16);
    token_count_ += 5;
}

void BlockEncoder::add_short_match(unsigned dist_minus_1)
{
    tokens_[token_count_] = kTokenShortMatch;
    tokens_[token_count_ + 1] = static_cast<std::uint8_t>(dist_minus_1);
    token_count_ += 2;
}

void BlockEncoder::add_repeat_last() { tokens_[token_count_++] = kTokenRepeatLast; }

void BlockEncoder::add_old_distance(unsigned index, unsigned length_byte)
{
    tokens_[token_count_] = kTokenOldDistance;
    tokens_[token_count_ + 1] = static_cast<std::uint8_t>(index);
    tokens_[token_count_ + 2] = static_cast<std::uint8_t>(length_byte);
    token_count_ += 3;
}

void BlockEncoder::add_audio_delta(unsigned channel, std::uint8_t delta)
{
    tokens_[token_count_] = static_cast<std::uint8_t>(kTokenAudioDelta + channel);
    tokens_[token_count_ + 1] = delta;
    token_count_ += 2;
}

void BlockEncoder::add_file_end() { tokens_[token_count_++] = kTokenFileEnd; }

void BlockEncoder::flush_bits()
{
    if (pending_bits_ > 0) {
        // Zero bits up to the next byte, as the decoder's fresh start at each file expects.
        const std::uint32_t word = static_cast<std::uint32_t>(bit_buf_ << (32 - pending_bits_));
        for (unsigned i = 0; i < (pending_bits_ + 7) / 8; ++i)
            out_buf_[out_len_++] = static_cast<std::uint8_t>(word >> (24 - 8 * i));
        pending_bits_ = 0;
        bit_buf_ = 0;
    }
    write_out();
}

void BlockEncoder::write_out()
{
    // A block cipher in the sink writes whole 16-byte blocks; the tail must be defined bytes.
    const std::size_t padded = (out_len_ + 15) & ~std::size_t{15};
    std::memset(out_buf_.data() + out_len_, 0, padded - out_len_);
    if (out_len_ > 0)
        io_.pack_write(out_buf_.data(), out_len_);
    out_len_ = 0;
}

void BlockEncoder::add_file_start(bool solid)
{
    if (token_count_ == 0)
        head_file_solid_ = solid;
    tokens_[token_count_++] = kTokenFileStart;
}

void BlockEncoder::add_audio_start(unsigned channels)
{
    assert(token_count_ == 0 && channels >= 1 && channels <= kAudioChannelsMax);
    tokens_[token_count_++] = kTokenAudioStart;
    tokens_[token_count_++] = static_cast<std::uint8_t>(channels);
}

void BlockEncoder::add_audio_end()
{
    assert(token_count_ == 0);
    tokens_[token_count_++] = kTokenAudioEnd;
}

void BlockEncoder::finish()
{
    if (token_count_ > 0)
        encode_block();
    flush_bits();
}

void BlockEncoder::adopt(const std::uint8_t* prev_lengths, std::uint32_t new_table_code,
                         unsigned new_table_len, bool audio, unsigned channels, unsigned next_channel)
{
    std::memcpy(prev_lengths_.data(), prev_lengths, kPrevLengthsSize);
    new_table_code_ = new_table_code;
    new_table_len_ = new_table_len;
    audio_ = audio;
    channels_ = channels >= 1 && channels <= kAudioChannelsMax ? channels : 1;
    next_channel_ = next_channel < channels_ ? next_channel : 0;
    // The old stream ended with a file; a fresh block starts the next one.
    prev_block_tokens_ = 0;
}

// Run-length coding of a table against the previous lengths. emit(symbol, extra_bits, extra).
template <class Emit>
void BlockEncoder::code_lengths(const std::uint8_t* L, std::size_t size, Emit&& emit) const
{
    const std::uint8_t* P = prev_lengths_.data();
    std::size_t p = 0;
    while (p < size) {
        if (p + 2 < size && L[p] == 0 && L[p + 1] == 0 && L[p + 2] == 0) {
            std::size_t i = 0;
            while (i < 135 && p + 3 + i < size && L[p + 3 + i] == 0)
                ++i;
            if (i > 7)
                emit(18u, 7u, static_cast<std::uint32_t>(i - 8));
            else
                emit(17u, 3u, static_cast<std::uint32_t>(i));
            p += 3 + i;
        } else if (p + 2 < size && p > 0 && L[p] == L[p - 1] && L[p] == L[p + 1] && L[p] == L[p + 2]) {
            std::size_t i = 0;
            while (i < 3 && p + 3 + i < size && L[p + 3 + i] == L[p + 2 + i])
                ++i;
            emit(16u, 2u, static_cast<std::uint32_t>(i));
            p += 3 + i;
        } else {
            emit(static_cast<unsigned>((L[p] - P[p]) & 15), 0u, 0u);
            ++p;
        }
    }
}

void BlockEncoder::write_table_block(const std::uint8_t* lengths, std::size_t table_size)
{
    const bool keep = !(prev_block_tokens_ < kKeepMinimumTokens || reset_tables_);
    if (!keep)
        prev_lengths_.fill(0);
    put_bits(1, audio_ ? 1 : 0);
    put_bits(1, keep ? 1 : 0);
    if (audio_)
        put_bits(2, channels_ - 1);

    std::array<std::uint32_t, 2 * kCodeLengthSymbols> freq{};
    code_lengths(lengths, table_size, [&](unsigned sym, unsigned, std::uint32_t) { ++freq[sym]; });
    ensure_two_symbols(freq.data(), kCodeLengthSymbols);
    std::array<std::uint8_t, kCodeLengthSymbols> len{};
    std::array<std::uint32_t, kCodeLengthSymbols> code{};
    CodeLengthBuilder builder;
    builder.build_code_lengths(kCodeLengthSymbols, freq.data(), len.data(), code.data());
    for (std::size_t s = 0; s < kCodeLengthSymbols; ++s)
        put_bits(4, len[s]);
    code_lengths(lengths, table_size, [&](unsigned sym, unsigned extra_bits, std::uint32_t extra) {
        put_bits(len[sym], code[sym]);
        put_bits(extra_bits, extra);
    });
}

void BlockEncoder::begin_file_data(bool& starts_with_file, bool send_symbol)
{
    flush_bits();
    if (file_hooks_)
        file_hooks_->file_data_start();
    if (starts_with_file) {
        if (send_symbol)
            send_new_table_symbol();
        write_table_block(lengths_.data(), audio_ ? channels_ * kAudioSymbols : kLzTableSymbols);
        starts_with_file = false;
    }
}

void BlockEncoder::encode_block()
{
    if (file_hooks_)
        file_hooks_->block_begin();
    if (token_observer_)
        token_observer_(token_observer_context_, tokens_.get(), token_count_);
    BlockHead head = read_block_head();
    count_frequencies(head.body);
    build_codes();
    write_tokens(head);
    finish_block();
    if (file_hooks_)
        file_hooks_->block_end();
}

// The mode tokens at the buffer's head: a file start resets the tables to LZ, an audio end
// likewise, an audio start switches to the audio alphabets.
BlockEncoder::BlockHead BlockEncoder::read_block_head()
{
    const std::uint8_t* t = tokens_.get();
    const std::size_t end = token_count_;
    BlockHead head{};
    head.starts_with_file = end > 0 && t[0] == kTokenFileStart;
    const bool file_solid = file_hooks_ ? file_hooks_->current_file_solid() : head_file_solid_;
    head.send_symbol = !head.starts_with_file || file_solid;
    reset_tables_ = false;

    std::size_t pos = 0;
    if (head.starts_with_file) {
        audio_ = false;
        reset_tables_ = true;
    } else if (end > 0 && t[0] == kTokenAudioEnd) {
        reset_tables_ = true;
        audio_ = false;
        pos = 1;
    }
    if (pos + 1 < end && t[pos] == kTokenAudioStart) {
        reset_tables_ = true;
        audio_ = true;
        channels_ = t[pos + 1] >= 1 && t[pos + 1] <= kAudioChannelsMax ? t[pos + 1] : 1;
        pos += 2;
        if (next_channel_ >= channels_)
            next_channel_ = 0;
    }
    head.body = pos;
    return head;
}

// Pass 1: symbol frequencies. Each long match's first byte becomes 20 + its distance slot, so
// pass 2 need not look the slot up again.
void BlockEncoder::count_frequencies(std::size_t body)
{
    std::uint8_t* t = tokens_.get();
    const std::size_t end = token_count_;
    if (audio_) {
        for (auto& f : audio_freq_) {
            std::fill(f.begin(), f.begin() + kAudioSymbols, 0u);
            f[kAudioSymbolNewTable] = 1;
        }
    } else {
        std::fill(main_freq_.begin(), main_freq_.begin() + kMainSymbols, 0u);
        std::fill(dist_freq_.begin(), dist_freq_.begin() + kDistanceSymbols, 0u);
        std::fill(replen_freq_.begin(), replen_freq_.begin() + kRepeatLengthSymbols, 0u);
        main_freq_[kSymbolNewTable] = 1;
    }
    std::uint32_t* main_freq = main_freq_.data();
    for (std::size_t pos = body; pos < end;) {
        if (t[pos] == kTokenLiteral) {
            ++main_freq[t[pos + 1]];
            pos += 2;
            continue;
        }
        switch (t[pos]) {
        case kTokenMatch: {
            ++main_freq_[kSymbolMatchFirst + kLengthSlotOf[t[pos + 1]]];
            const std::uint32_t v = t[pos + 2] | (t[pos + 3] << 8) | (std::uint32_t{t[pos + 4]} << 16);
            const unsigned s = distance_slot(v);
            ++dist_freq_[s];
            t[pos] = static_cast<std::uint8_t>(kTokenMatchWithSlot + s);
            pos += 5;
            break;
        }
        case kTokenShortMatch:
            ++main_freq_[kSymbolShortFirst + kShortSlotOf[t[pos + 1]]];
            pos += 2;
            break;
        case kTokenRepeatLast:
            ++main_freq_[kSymbolRepeatLast];
            pos += 1;
            break;
        case kTokenOldDistance:
            ++main_freq_[kSymbolOldDistFirst + (t[pos + 1] & 3)];
            ++replen_freq_[kLengthSlotOf[t[pos + 2]]];
            pos += 3;
            break;
        case kTokenFileStart:
            if (audio_) {   // the block's tables become LZ tables
                reset_tables_ = true;
                audio_ = false;
            }
            pos += 1;
            break;
        case kTokenAudioDelta + 0:
        case kTokenAudioDelta + 1:
        case kTokenAudioDelta + 2:
        case kTokenAudioDelta + 3:
            ++audio_freq_[t[pos] - kTokenAudioDelta][t[pos + 1]];
            pos += 2;
            break;
        default:
            pos += 1;
            break;
        }
    }

}

void BlockEncoder::build_codes()
{
    if (audio_) {
        for (std::size_t c = 0; c < kAudioChannelsMax; ++c) {
            ensure_two_symbols(audio_freq_[c].data(), kAudioSymbols);
            builder_.build_code_lengths(kAudioSymbols, audio_freq_[c].data(), &lengths_[c * kAudioSymbols],
                                        &codes_[c * kAudioSymbols]);
        }
    } else {
        std::uint8_t* main_len = lengths_.data();
        std::uint32_t* main_code = codes_.data();
        ensure_two_symbols(main_freq_.data(), kMainSymbols);
        builder_.build_code_lengths(kMainSymbols, main_freq_.data(), main_len, main_code);
        if (main_code[kSymbolNewTable] == 0) {
            // An all-zero code for 269 would let the zero padding at the end of a file's data
            // read as a table block; literal 0 takes that code instead.
            main_freq_[0] = 2;
            builder_.build_code_lengths(kMainSymbols, main_freq_.data(), main_len, main_code);
        }
        ensure_two_symbols(dist_freq_.data(), kDistanceSymbols);
        builder_.build_code_lengths(kDistanceSymbols, dist_freq_.data(), main_len + kMainSymbols,
                                    main_code + kMainSymbols);
        ensure_two_symbols(replen_freq_.data(), kRepeatLengthSymbols);
        builder_.build_code_lengths(kRepeatLengthSymbols, replen_freq_.data(),
                                    main_len + kMainSymbols + kDistanceSymbols,
                                    main_code + kMainSymbols + kDistanceSymbols);
    }
}

// Pass 2: the table block (unless the block starts a file, whose marker comes first) and the
// tokens as codes and extra bits. The bit buffer lives in locals here: the output bytes are
// stores through a byte pointer, which may alias any member, so member state would be reloaded
// after each of them (measured: pass 2 was a sixth of the time on incompressible input).
void BlockEncoder::write_tokens(BlockHead& head)
{
    const std::uint8_t* t = tokens_.get();
    const std::size_t end = token_count_;
    const std::uint8_t* len = lengths_.data();
    const std::uint32_t* code = codes_.data();
    const std::uint8_t* dist_len = len + kMainSymbols;
    const std::uint32_t* dist_code = code + kMainSymbols;
    const std::uint8_t* rep_len = dist_len + kDistanceSymbols;
    const std::uint32_t* rep_code = dist_code + kDistanceSymbols;
    const std::size_t table_size = audio_ ? channels_ * kAudioSymbols : kLzTableSymbols;
    if (!head.starts_with_file) {
        if (head.send_symbol)
            send_new_table_symbol();
        write_table_block(len, table_size);
    }
    std::uint8_t* const out = out_buf_.data();
    std::uint64_t buf = bit_buf_;
    unsigned pending = pending_bits_;
    // 32 bits wide, unlike the member: with two 64-bit locals the compiler packed them into one
    // vector register on the loop's critical path (measured 10% slower).
    auto out_len = static_cast<std::uint32_t>(out_len_);
    // As put_bits, for up to 32 bits at once.
    auto put = [&](unsigned n, std::uint32_t value) {
        buf = (buf << n) | value;
        pending += n;
        if (pending >= 32) {
            pending -= 32;
            const std::uint32_t word = static_cast<std::uint32_t>(buf >> pending);
            out[out_len] = static_cast<std::uint8_t>(word >> 24);
            out[out_len + 1] = static_cast<std::uint8_t>(word >> 16);
            out[out_len + 2] = static_cast<std::uint8_t>(word >> 8);
            out[out_len + 3] = static_cast<std::uint8_t>(word);
            out_len += 4;
            if (out_len >= kOutFlushSize) {
                out_len_ = out_len;
                write_out();
                out_len = 0;
            }
        }
    };
    // Around the calls that write through the members.
    auto store = [&] {
        bit_buf_ = buf;
        pending_bits_ = pending;
        out_len_ = out_len;
    };
    auto load = [&] {
        buf = bit_buf_;
        pending = pending_bits_;
        out_len = static_cast<std::uint32_t>(out_len_);
    };
    for (std::size_t pos = head.body; pos < end;) {
        const std::uint8_t k = t[pos];
        if (k == kTokenLiteral) {
            put(len[t[pos + 1]], code[t[pos + 1]]);
            pos += 2;
            continue;
        }
        if (k >= kTokenMatchWithSlot) {
            const unsigned s = k - kTokenMatchWithSlot;
            const unsigned l = t[pos + 1];
            const unsigned ls = kLengthSlotOf[l];
            const unsigned sym = kSymbolMatchFirst + ls;
            put(len[sym] + kLengthBits[ls], (code[sym] << kLengthBits[ls]) | (l & ((1u << kLengthBits[ls]) - 1)));
            const std::uint32_t v = t[pos + 2] | (t[pos + 3] << 8) | (std::uint32_t{t[pos + 4]} << 16);
            put(dist_len[s] + kDistanceBits[s],
                (dist_code[s] << kDistanceBits[s]) | (v & ((1u << kDistanceBits[s]) - 1)));
            pos += 5;
            continue;
        }
        switch (k) {
        case kTokenShortMatch: {
            const unsigned d = t[pos + 1];
            const unsigned s = kShortSlotOf[d];
            put(len[kSymbolShortFirst + s] + kShortBits[s],
                (code[kSymbolShortFirst + s] << kShortBits[s]) | (d & ((1u << kShortBits[s]) - 1)));
            pos += 2;
            break;
        }
        case kTokenRepeatLast:
            put(len[kSymbolRepeatLast], code[kSymbolRepeatLast]);
            pos += 1;
            break;
        case kTokenOldDistance: {
            const unsigned sym = kSymbolOldDistFirst + (t[pos + 1] & 3);
            const unsigned l = t[pos + 2];
            const unsigned ls = kLengthSlotOf[l];
            put(len[sym], code[sym]);
            put(rep_len[ls] + kLengthBits[ls], (rep_code[ls] << kLengthBits[ls]) | (l & ((1u << kLengthBits[ls]) - 1)));
            pos += 3;
            break;
        }
        case kTokenFileStart:
            store();
            begin_file_data(head.starts_with_file, head.send_symbol);
            load();
            pos += 1;
            break;
        case kTokenFileEnd:
            store();
            flush_bits();
            if (file_hooks_)
                file_hooks_->file_data_end();
            load();
            pos += 1;
            break;
        case kTokenAudioStart:
            pos += 2;
            break;
        case kTokenAudioDelta + 0:
        case kTokenAudioDelta + 1:
        case kTokenAudioDelta + 2:
        case kTokenAudioDelta + 3: {
            const unsigned c = k - kTokenAudioDelta;
            const unsigned sym = c * kAudioSymbols + t[pos + 1];
            put(len[sym], code[sym]);
            next_channel_ = c + 1 < channels_ ? c + 1 : 0;
            pos += 2;
            break;
        }
        default:
            pos += 1;
            break;
        }
    }
    store();
}

// Remembers what the next block's table block is coded against and announced with.
void BlockEncoder::finish_block()
{
    prev_block_tokens_ = static_cast<std::uint32_t>(token_count_);
    token_count_ = 0;

    if (audio_) {
        // The channel after the last delta is the one whose alphabet the decoder reads next.
        const unsigned next = next_channel_;
        new_table_len_ = lengths_[next * kAudioSymbols + kAudioSymbolNewTable];
        new_table_code_ = codes_[next * kAudioSymbols + kAudioSymbolNewTable];
        std::memcpy(prev_lengths_.data(), lengths_.data(), kAudioTableSymbols);
    } else {
        new_table_len_ = lengths_[kSymbolNewTable];
        new_table_code_ = codes_[kSymbolNewTable];
        std::memcpy(prev_lengths_.data(), lengths_.data(), kLzTableSymbols);
    }
}

}  // namespace archiver::engine
