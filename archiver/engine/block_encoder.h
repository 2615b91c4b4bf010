// The compressor's back end. Pack appends tokens (its intermediate form of literals, matches,
// file markers and audio deltas) to a 32 KB buffer; a full buffer, or the rest of a file, is
// encoded as one block: symbol frequencies, Huffman codes, a table block coded against the
// previous block's lengths, then every token as codes and extra bits, most significant bit
// first. The packed data of each file starts and ends on a byte boundary, and the archive layer
// hears of both boundaries through FileHooks while the block is being written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "archiver/engine/alphabets.h"
#include "archiver/engine/code_length_builder.h"
#include "archiver/engine/stream_io.h"

namespace archiver::engine {

// Token bytes of the buffer (first byte of each token).
enum Token : std::uint8_t {
    kTokenLiteral = 0,       // b
    kTokenMatch = 1,         // l, d0, d1, d2 (distance - 1, low byte first)
    kTokenShortMatch = 2,    // d = distance - 1, length 2
    kTokenRepeatLast = 3,
    kTokenOldDistance = 4,   // i (0 = most recent), l
    kTokenFileStart = 5,
    kTokenFileEnd = 6,
    kTokenAudioStart = 7,    // n channels; only at the head of the buffer
    kTokenAudioEnd = 8,      // only at the head of the buffer
    kTokenAudioDelta = 9,    // 9..12: delta of channel 0..3, then the delta byte
};

inline constexpr std::size_t kTokenBufferSize = 32768;
inline constexpr std::size_t kTokenFlushSize = 32752;   // encode once more than this is buffered
inline constexpr std::size_t kOutBufferSize = 32768;
inline constexpr std::size_t kOutFlushSize = 32752;     // 0x7FF0, a multiple of the cipher block

// The archive layer's queue of file headers whose data is being encoded. Every call comes from
// inside an encode_block, in stream order.
class FileHooks {
public:
    virtual ~FileHooks() = default;
    virtual void block_begin() = 0;           // makes the first pending header current
    virtual bool current_file_solid() = 0;    // solid flag of the current header
    virtual void file_data_start() = 0;       // the current file's packed data begins here
    virtual void file_data_end() = 0;         // ... and ends here; the next header becomes current
    virtual void block_end() = 0;
};

// Slot of a value in a slot table (the last slot whose base is <= value).
unsigned length_slot(unsigned length_byte);       // 0..255 -> 0..27
// Inline: the cost-based parse prices every match through it (measured: 2.5% of level 5 as a call).
inline unsigned distance_slot(std::uint32_t v)   // distance - 1: 0..1048575 -> 0..47
{
    if (v < 4)
        return v;
    if (v >= 131072)
        return 32 + (v >> 16);   // slots 34..47 step by 65536
    const unsigned k = 31 - static_cast<unsigned>(__builtin_clz(v));   // 2..16
    return 2 * k + ((v >> (k - 1)) & 1);
}
unsigned short_slot(unsigned dist_minus_1);       // 0..255 -> 0..7

class BlockEncoder {
public:
    explicit BlockEncoder(StreamIO& io);
    BlockEncoder(const BlockEncoder&) = delete;
    BlockEncoder& operator=(const BlockEncoder&) = delete;

    // Bit writer. put_bits appends the low n (0..16) bits of value, which has no higher bits.
    // Inline: it runs several times per token (measured: 8% of level 1 as a call).
    void put_bits(unsigned n, std::uint32_t value)
    {
        bit_buf_ = (bit_buf_ << n) | value;
        pending_bits_ += n;
        if (pending_bits_ >= 32)
            write_word();
    }
    void flush_bits();   // pad to a byte with zero bits and hand everything to the sink
    void write_out();    // hand out_buf to the sink (zero-filled to 16 bytes, unfilled length)
    // keep = false: a fresh stream (no tokens, no bits, previous lengths zero);
    // keep = true: the next file of a solid archive, everything stays.
    void reset(bool keep);

    // Tokens. Pack checks encode_if_full after each literal, match and delta.
    void add_literal(std::uint8_t b)
    {
        tokens_[token_count_] = kTokenLiteral;
        tokens_[token_count_ + 1] = b;
        token_count_ += 2;
    }
    // `count` literals, each followed by encode_if_full (the same blocks), in runs that fit.
    void add_literals(const std::uint8_t* bytes, std::size_t count)
    {
        while (count > 0) {
            // The run ends with the literal after which a literal-by-literal caller would encode.
            const std::size_t fit = token_count_ >= kTokenFlushSize ? 1 : (kTokenFlushSize - token_count_) / 2 + 1;
            const std::size_t n = count < fit ? count : fit;
            std::uint8_t* t = &tokens_[token_count_];
            for (std::size_t i = 0; i < n; ++i) {
                t[2 * i] = kTokenLiteral;
                t[2 * i + 1] = bytes[i];
            }
            token_count_ += 2 * n;
            bytes += n;
            count -= n;
            encode_if_full();
        }
    }
    void add_match(unsigned length_byte, std::uint32_t dist_minus_1);
    void add_short_match(unsigned dist_minus_1);
    void add_repeat_last();
    void add_old_distance(unsigned index, unsigned length_byte);
    void add_audio_delta(unsigned channel, std::uint8_t delta);
    void add_file_start(bool solid);   // token 5; `solid` serves when no hooks are set
    void add_file_end();
    void add_audio_start(unsigned channels);   // token 7; the buffer must be empty
    void add_audio_end();                      // token 8; the buffer must be empty

    void encode_if_full()
    {
        if (token_count_ > kTokenFlushSize)
            encode_block();
    }
    void encode_block();   // encodes and empties the buffer, also when it holds nothing
    void finish();         // encode what is buffered, then flush the bits

    void set_file_hooks(FileHooks* hooks) { file_hooks_ = hooks; }
    // Sees every buffer of tokens just before it is coded (tests and tools; null by default).
    using TokenObserver = void (*)(void* context, const std::uint8_t* tokens, std::size_t size);
    void set_token_observer(TokenObserver observer, void* context)
    {
        token_observer_ = observer;
        token_observer_context_ = context;
    }

    // Continuing a solid stream that a decoder has read: its previous lengths, the code that
    // announces its next table block, and its audio channel state.
    void adopt(const std::uint8_t* prev_lengths, std::uint32_t new_table_code, unsigned new_table_len,
               bool audio, unsigned channels, unsigned next_channel);

    std::size_t token_count() const { return token_count_; }
    bool has_pending_output() const { return token_count_ > 0 || pending_bits_ > 0 || out_len_ > 0; }
    const std::uint8_t* tokens() const { return tokens_.get(); }
    const std::uint8_t* prev_lengths() const { return prev_lengths_.data(); }
    // prev_lengths holds the lengths of an LZ block this stream has encoded (prices for Pack).
    bool has_lz_lengths() const { return !audio_ && prev_block_tokens_ > 0; }
    std::uint32_t new_table_code() const { return new_table_code_; }
    unsigned new_table_len() const { return new_table_len_; }

private:
    void write_word();
    struct BlockHead {
        std::size_t body;         // first token after the leading mode tokens
        bool starts_with_file;    // the first token is 5: its table block follows the marker
        bool send_symbol;         // the table block is announced by the last block's symbol
    };
    BlockHead read_block_head();
    void count_frequencies(std::size_t body);
    void build_codes();
    void write_tokens(BlockHead& head);
    void finish_block();
    void write_table_block(const std::uint8_t* lengths, std::size_t table_size);
    template <class Emit>
    void code_lengths(const std::uint8_t* lengths, std::size_t table_size, Emit&& emit) const;
    void send_new_table_symbol() { put_bits(new_table_len_, new_table_code_); }
    void begin_file_data(bool& starts_with_file, bool send_symbol);

    StreamIO& io_;
    FileHooks* file_hooks_ = nullptr;
    TokenObserver token_observer_ = nullptr;
    void* token_observer_context_ = nullptr;

    std::unique_ptr<std::uint8_t[]> tokens_;   // kTokenBufferSize bytes
    std::size_t token_count_ = 0;
    bool head_file_solid_ = false;             // solid flag of a token 5 at the buffer's head

    std::array<std::uint8_t, kOutBufferSize> out_buf_{};
    std::size_t out_len_ = 0;
    // Pending output bits sit in the low `pending_bits_` (0..31) bits of bit_buf_; whole 32-bit
    // words leave high byte first, which is the format's order of 16-bit units, high byte first.
    std::uint64_t bit_buf_ = 0;
    unsigned pending_bits_ = 0;

    std::uint32_t prev_block_tokens_ = 0;   // token bytes of the block encoded last
    bool reset_tables_ = false;             // the next table block starts from zero lengths
    bool audio_ = false;                    // the current block uses the audio alphabets
    unsigned channels_ = 1;                 // 1..4
    unsigned next_channel_ = 0;             // channel of the next delta, as the decoder counts
    std::uint32_t new_table_code_ = 0;      // code and length, in the last block's tables, of
    unsigned new_table_len_ = 0;            // the symbol announcing the next table block
    std::array<std::uint8_t, kPrevLengthsSize> prev_lengths_{};

    CodeLengthBuilder builder_;
    // Per-block code work: frequencies with room for inner nodes, then lengths and codes.
    std::array<std::uint32_t, 2 * kMainSymbols> main_freq_{};
    std::array<std::uint32_t, 2 * kDistanceSymbols> dist_freq_{};
    std::array<std::uint32_t, 2 * kRepeatLengthSymbols> replen_freq_{};
    std::array<std::array<std::uint32_t, 2 * kAudioSymbols>, kAudioChannelsMax> audio_freq_{};
    std::array<std::uint8_t, kAudioTableSymbols> lengths_{};   // LZ: main, dist, replen back to back
    std::array<std::uint32_t, kAudioTableSymbols> codes_{};
};

}  // namespace archiver::engine
