// Decompressor of the current method: LZ77 over a 1 MB window (whatever the dictionary size
// of the entry) with Huffman-coded blocks, each opened by a table block, or audio blocks of
// 1..4 interleaved channels coded as prediction deltas. Output reaches the StreamIO in pieces
// of the window (flush_window). Any input ends: decoding stops at the declared size (plus at
// most one match) or once the packed data is used up, and never touches memory outside its
// buffers. Solid entries continue the window, tables and audio state of the previous entry.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "archiver/engine/alphabets.h"
#include "archiver/engine/audio_predictor.h"
#include "archiver/engine/bit_input.h"
#include "archiver/engine/decode_table.h"
#include "archiver/engine/stream_io.h"

namespace archiver::engine {

class OldMethodDecoder;

class Unpack {
public:
    explicit Unpack(StreamIO& io);
    ~Unpack();
    Unpack(const Unpack&) = delete;
    Unpack& operator=(const Unpack&) = delete;

    // Adopts `external_or_null` (1 MB, owned by the caller, e.g. the compressor's window for a
    // solid update) or allocates the window, then resets everything for a non-solid start.
    void init_window(std::uint8_t* external_or_null);
    // The entry's unpacked size; set before each entry.
    void set_bytes_left(std::int64_t bytes) { bytes_left_ = bytes; }
    // Set by a sink that feeds a compressor: unpack() then returns after each hand-over and
    // the next call resumes. Cleared by the archive layer when the entry's recompression ends.
    void set_paused(bool paused) { paused_ = paused; }
    bool is_paused() const { return paused_; }

    // Decodes one entry (or resumes it in paused mode, with the same arguments). current_method
    // is true for unpack_version above 15; the older method has its own decoder (unpack_old.h).
    void unpack(bool current_method, bool solid);

    // Bytes still to produce; -1 once the entry is complete or its input is used up or failed
    // (a resumed unpack() then returns at once).
    std::int64_t bytes_left() const { return bytes_left_; }
    // The entry ended before its declared size: the input was used up or a read failed.
    bool is_input_ended() const { return input_ended_; }

    // State a solid update takes over (see the compressor's adopt_decoder_state).
    std::span<const std::uint8_t, kPrevLengthsSize> prev_lengths() const { return prev_lengths_; }
    // Lengths the current decode tables were built from (an abandoned table block leaves the
    // tables, but a keep = 0 in it has still cleared prev_lengths). LZ: entries 0..373;
    // audio: channel c at c * 257.
    std::span<const std::uint8_t, kPrevLengthsSize> table_lengths() const { return table_lengths_; }
    bool is_audio_block() const { return audio_; }
    std::uint32_t channels() const { return channels_; }
    std::uint32_t next_channel() const { return next_channel_; }
    std::int32_t cross_delta() const { return cross_delta_; }
    const std::array<AudioChannel, kAudioChannelsMax>& audio_channels() const { return audio_state_; }
    const std::uint8_t* window() const { return window_; }
    std::uint32_t out_pos() const { return out_pos_; }
    std::uint32_t flushed_pos() const { return flushed_pos_; }
    const std::array<std::uint32_t, 4>& recent_distances() const { return recent_dist_; }
    std::uint32_t recent_index() const { return recent_index_; }
    std::uint32_t prev_match_dist() const { return prev_match_dist_; }
    std::uint32_t prev_match_len() const { return prev_match_len_; }
    bool window_wrapped() const { return window_wrapped_; }
    bool wrote_any() const { return wrote_any_; }

private:
    friend class OldMethodDecoder;   // shares the window, positions, distances and input

    void reset_state(bool solid);
    void rebuild_lz_entries();
    void rebuild_audio_entries(std::uint32_t channel);
    void unpack_current(bool solid);
    bool decode_loop();            // false when it returned early for a pause
    // The inner loops exist twice: for the baseline instruction set and, chosen at run time,
    // with BMI2, whose shifts by a register count (every code consumed, every refill) are one
    // instruction without a flag dependency. The bodies are inlined into both.
    template <bool kFast> void decode_lz(std::uint32_t out_stop);
    template <bool kFast> [[gnu::target("bmi2")]] void decode_lz_bmi2(std::uint32_t out_stop);
    template <bool kFast> [[gnu::always_inline]] void decode_lz_body(std::uint32_t out_stop);
    template <bool kFast>
    [[gnu::always_inline]] std::uint32_t copy_match(std::uint8_t* win, std::uint32_t op, std::uint32_t length,
        std::uint32_t distance);
    void decode_audio(std::uint32_t free_size);
    template <unsigned C> void decode_audio_run(std::uint32_t free_size);
    void read_tables();
    void flush_window();
    void finish_entry();           // the trailing table block, the last hand-over

    StreamIO& io_;
    std::unique_ptr<OldMethodDecoder> old_method_;   // made at the first older-method entry
    std::unique_ptr<std::uint8_t[]> own_window_;
    std::uint8_t* window_ = nullptr;          // own_window_ or the caller's buffer
    std::uint32_t out_pos_ = 0;               // next write position (masked at each symbol)
    std::uint32_t flushed_pos_ = 0;           // window handed to the sink up to here
    std::array<std::uint32_t, 4> recent_dist_{};
    std::uint32_t recent_index_ = 0;          // ring position of the next distance, mod 4
    std::uint32_t prev_match_dist_ = 0;
    std::uint32_t prev_match_len_ = 0;

    // Widths of the entry tables' main parts: codes of up to this many bits take one load. The
    // main alphabet's 8 KB part covers nearly every literal and length; the others are smaller
    // alphabets (distance, repeat length) or run four at a time (audio channels).
    static constexpr unsigned kMainTableBits = 11;
    static constexpr unsigned kDistanceTableBits = 10;
    static constexpr unsigned kRepeatLengthTableBits = 9;
    static constexpr unsigned kAudioTableBits = 10;

    BitInput in_;
    // Canonical tables (the trailing symbol after an entry uses them) and, built from them, the
    // entry tables of the inner loops (see build_fast_table).
    DecodeTable main_table_;
    DecodeTable distance_table_;
    DecodeTable repeat_length_table_;
    std::array<DecodeTable, kAudioChannelsMax> audio_tables_;
    DecodeTable length_table_;                // the table block's 19-symbol alphabet
    // Filled by the constructor (no zeroing first: sub-table space is written before use).
    std::array<std::uint32_t, fast_table_size(kMainTableBits, kMainSymbols)> main_entries_;
    std::array<std::uint32_t, fast_table_size(kDistanceTableBits, kDistanceSymbols)> distance_entries_;
    std::array<std::uint32_t, fast_table_size(kRepeatLengthTableBits, kRepeatLengthSymbols)> repeat_length_entries_;
    std::array<std::array<std::uint32_t, fast_table_size(kAudioTableBits, kAudioSymbols)>, kAudioChannelsMax>
        audio_entries_;
    std::array<std::uint8_t, kPrevLengthsSize> prev_lengths_{};
    std::array<std::uint8_t, kPrevLengthsSize> table_lengths_{};

    bool byte_literals_ = false;              // nearly every literal has an 8-bit code
    bool audio_ = false;                      // the current block is an audio block
    std::uint32_t channels_ = 1;              // 1..4
    std::uint32_t next_channel_ = 0;          // channel of the next audio delta
    std::int32_t cross_delta_ = 0;            // last delta of any channel
    std::array<AudioChannel, kAudioChannelsMax> audio_state_{};

    std::int64_t bytes_left_ = 0;
    bool paused_ = false;
    bool input_ended_ = false;
    bool entry_finished_ = true;              // a resumed unpack() has nothing left to do
    bool wrote_any_ = false;                  // some window data has reached the sink
    bool window_wrapped_ = false;             // a hand-over has wrapped around the window end
    // Window bytes possibly non-zero since the last zeroing: [0, window_dirty_end_), or all.
    bool window_dirty_all_ = true;
    std::uint32_t window_dirty_end_ = 0;
};

}  // namespace archiver::engine
