// Decoder of the older method (entries of unpack_version 15 and below), which the compressor
// never writes. It shares the window, the output positions, the recent distances, the input
// buffer and the hand-over of Unpack, and keeps its own adaptive state here: ordering tables
// that map decoded ranks to bytes and distance parts, running statistics that choose among
// fixed prefix-code tables, and the flag byte that chooses literals and matches. Any input
// ends: decoding stops at the declared size (plus at most one match of 266 bytes) or once the
// packed data is used up, and every table index is bounded whatever the bits say.
#pragma once

#include <array>
#include <cstdint>

namespace archiver::engine {

class Unpack;

class OldMethodDecoder {
public:
    // A match of the older method is at most 266 bytes long.
    static constexpr std::uint32_t kMaxMatchLength = 266;

    explicit OldMethodDecoder(Unpack& unpack);

    // Decodes one entry into `unpack`'s window (or resumes it after a paused hand-over).
    void unpack(bool solid);

private:
    // An ordering table: value in bits 8..15, usage counter in bits 0..7.
    using OrderTable = std::array<std::uint32_t, 256>;
    // For each counter value, the position an entry with that counter moves to next.
    using PositionTable = std::array<std::uint32_t, 256>;

    void init_tables();
    void run();                       // the symbol loop, until the entry ends or pauses
    void read_flags();
    void next_flag_bit();
    void decode_literal();
    void decode_long_match();
    void decode_short_match();
    void copy(std::uint32_t distance, std::uint32_t length);
    std::uint32_t short_length(std::uint32_t top_byte, bool table_b);   // consumes the code

    Unpack& u_;

    OrderTable lit_order_{};
    OrderTable short_dist_order_{};   // values in bits 0..7, no counter
    OrderTable long_dist_order_{};
    OrderTable flag_order_{};
    PositionTable lit_next_{};
    PositionTable long_dist_next_{};
    PositionTable flag_next_{};

    std::uint32_t avg_lit_ = 0;       // running average of literal ranks: picks the rank table
    std::uint32_t avg_long_dist_ = 0; // of long-distance ranks
    std::uint32_t avg_short_len_ = 0; // of short lengths: picks short_a or short_b
    std::uint32_t avg_long_len_ = 0;  // of long lengths: picks the length code
    std::uint32_t zero_len_stat_ = 0; // how often long matches of length code 0 come near
    std::uint32_t short_len_bias_ = 0;   // 0 or 1: the variable short-length entry has 3 + this bits
    std::uint32_t far_dist_ = 0x2001; // distances from here on get one more length
    std::uint32_t lit_weight_ = 0x80; // compared with lz_weight_ to read a flag bit's meaning
    std::uint32_t lz_weight_ = 0x80;
    std::uint32_t literal_run_ = 0;   // literals since the last match
    bool literal_mode_ = false;       // literals (and escapes) without flag bits
    std::uint32_t repeat_count_ = 0;  // 0..2; at 2 one bit may repeat the last match
    std::uint32_t flag_byte_ = 0;     // flag bits not yet used, at the top of 8 bits
    std::int32_t flag_bits_left_ = 0;
};

}  // namespace archiver::engine
