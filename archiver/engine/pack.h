// The compressor of the current method. Pack reads each source through StreamIO::pack_read into
// a sliding window, finds matches with direct hash tables for lengths 2..4 and hash chains for
// longer ones, parses with optional lazy evaluation, and hands tokens to its BlockEncoder. Data
// that looks like 8-bit sampled sound can be coded by an adaptive predictor instead (multimedia
// setting). Everything Unpack reads back is produced here; for equal input, dictionary, level and
// setting the output bytes are equal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "archiver/engine/alphabets.h"
#include "archiver/engine/audio_predictor.h"
#include "archiver/engine/block_encoder.h"
#include "archiver/engine/stream_io.h"

namespace archiver::engine {

class Unpack;

enum class Multimedia { off, automatic, forced };

inline constexpr int kPackLevels = 5;   // level index 0..4 = compression levels 1..5
inline constexpr std::uint32_t kDictionaryMin = 64u << 10;
inline constexpr std::uint32_t kDictionaryMax = 1u << 20;

// What a decoder that has read an existing solid stream passes on, so that new files continue
// that stream (see Pack::adopt_decoder_state).
struct SolidDecoderState {
    std::array<std::uint8_t, kPrevLengthsSize> prev_lengths{};    // base of the next delta coding
    std::array<std::uint8_t, kPrevLengthsSize> table_lengths{};   // lengths of its decode tables
    bool audio = false;             // the decoder's current block is an audio block
    unsigned channels = 1;
    unsigned next_channel = 0;
    std::int32_t cross_delta = 0;
    std::array<AudioChannel, kAudioChannelsMax> audio_channels{};
    bool window_wrapped = false;    // its hand-overs have wrapped around the 1 MB window
    bool wrote_any = false;         // it has handed over any window data
    std::uint32_t flushed_pos = 0;  // where it stopped in its window (mod 1 MB)
};

// The state of a decoder that has read the old entries, in the form Pack takes over.
SolidDecoderState solid_decoder_state(const Unpack& decoder);

class Pack {
public:
    // win_size: 65536, 131072, 262144, 524288 or 1048576 bytes.
    Pack(std::uint32_t win_size, StreamIO& io);
    Pack(const Pack&) = delete;
    Pack& operator=(const Pack&) = delete;

    void set_multimedia(Multimedia setting) { multimedia_ = setting; }
    void set_file_hooks(FileHooks* hooks) { encoder_.set_file_hooks(hooks); }

    // Compresses one source until pack_read returns 0; its tokens are framed by the file markers.
    void pack_file(bool solid, int level_index);
    // Encodes what is buffered and flushes the bits: after each non-solid file and after the
    // last file of a solid run.
    void finish() { encoder_.finish(); }

    // The 1 MB window, for a decoder that reads old solid data into it before adopt/rebuild.
    std::uint8_t* window_buffer() { return window_.get(); }
    // Takes over the decoder's tables, audio state and position after it has decoded the old
    // entries into window_buffer(); then rebuild_window() re-indexes the window. The next
    // pack_file must be solid.
    void adopt_decoder_state(const SolidDecoderState& state);
    void adopt_decoder_state(const Unpack& decoder);
    void rebuild_window();

    std::uint32_t win_size() const { return win_size_; }
    // Bytes a Pack allocates for a dictionary size (window, tables, links, encoder buffers).
    static std::size_t memory_size(std::uint32_t win_size);
    BlockEncoder& encoder() { return encoder_; }

private:
    struct Level {
        std::uint32_t chain_depth;
        std::uint32_t lazy_depth;
        bool lazy;
    };

    void init_non_solid();
    void read_source(bool first);
    void compress_loop(bool solid);
    void lz_step();
    void audio_step();

    std::uint32_t ahead() const { return (fill_pos_ - cur_pos_) & win_mask_; }
    std::uint8_t at(std::uint32_t p) const { return window_[p & win_mask_]; }
    std::uint32_t h2(std::uint32_t p) const;
    std::uint32_t h3(std::uint32_t p) const;
    std::uint32_t h4(std::uint32_t p) const;
    std::uint32_t h5(std::uint32_t p) const;
    void insert(std::uint32_t p);
    std::uint32_t insert_run(std::uint32_t pos, std::uint32_t count);   // returns the position after
    void sync_mirror();
    std::uint32_t match_length(std::uint32_t a, std::uint32_t b, std::uint32_t limit) const;
    std::uint32_t masked_match_length(std::uint32_t a, std::uint32_t b, std::uint32_t limit) const;
    bool is_recent(std::uint32_t dist) const;
    bool reaches_before_data(std::uint32_t dist, std::uint32_t pos) const;

    void find_matches(std::uint32_t p);
    void chain_search(std::uint32_t p, std::uint32_t cand, std::uint32_t depth);
    bool lazy_check(std::uint32_t p);
    void prefer_old_distance(std::uint32_t p);
    void take_match();
    void emit_pending();
    void emit_match(std::uint32_t length, std::uint32_t dist);
    void emit_literals(std::uint32_t from, std::uint32_t count);

    bool audio_check_due(std::uint32_t slack) const;
    bool detect(std::uint32_t n);
    void start_check();

    std::uint32_t win_size_;
    std::uint32_t win_mask_;
    std::uint32_t max_dist_;
    StreamIO& io_;
    BlockEncoder encoder_;
    const std::uint32_t* crc_;

    // The window: 1 MB (a decoder may fill all of it), plus a copy of its first bytes after
    // win_size so that comparisons and hashes near the top need no masking.
    std::unique_ptr<std::uint8_t[]> window_;
    std::uint32_t fill_pos_ = 0;    // where the next source bytes go
    std::uint32_t cur_pos_ = 0;     // the position being compressed
    std::uint32_t start_pos_ = 0;   // where the next file starts (solid)
    std::int64_t last_read_ = 0;    // bytes of the last read, 0 at the end of the source
    std::uint32_t max_len_ = 0;     // min(bytes ahead, 257)
    bool window_has_data_ = false;
    bool window_wrapped_ = false;   // every window position holds data of the stream

    std::unique_ptr<std::uint8_t[]> hash2_;     // 16384: low 8 bits of a position
    std::unique_ptr<std::uint16_t[]> hash3_;    // 262144: low 16 bits
    std::unique_ptr<std::uint32_t[]> hash4_;    // 262144 positions
    std::unique_ptr<std::uint32_t[]> hash5_;    // 262144 chain heads
    std::unique_ptr<std::uint32_t[]> prev_link_;   // win_size chain links, 0 = end

    int level_ = 0;
    Level params_{3, 0, false};

    std::uint32_t match_len_ = 0;
    std::uint32_t match_dist_ = 0;
    // Per length, the distance of the best match of that length found at a position: one array
    // for the current position, one for the pending match; swapped when the current match
    // becomes pending. max_found: the largest length recorded (entries above it are zero).
    std::array<std::array<std::uint32_t, 265>, 2> dist_by_len_{};
    std::uint32_t* cur_dbl_;
    std::uint32_t* pend_dbl_;
    std::uint32_t cur_max_found_ = 0;
    std::uint32_t pend_max_found_ = 0;

    bool pend_match_ = false;
    std::uint32_t pend_len_ = 0;
    std::uint32_t pend_dist_ = 0;
    bool pend_literal_ = false;
    std::uint8_t pend_byte_ = 0;
    std::uint32_t lazy_dist_ = 0;       // the match deferred with the pending literal
    std::uint32_t lazy_len_ = 0;
    std::uint32_t prev_lazy_dist_ = 0;

    // The decoder's repeat state as the compressor has produced it.
    std::array<std::uint32_t, 4> recent_dist_{};
    std::uint32_t recent_index_ = 0;
    std::uint32_t prev_match_dist_ = 0;
    std::uint32_t prev_match_len_ = 0;

    // Multimedia.
    Multimedia multimedia_ = Multimedia::off;
    bool audio_mode_ = false;
    std::int64_t next_check_ = -1;     // window position of the next check, -1 when off
    unsigned channels_ = 1;
    unsigned next_channel_ = 0;
    std::int32_t cross_delta_ = 0;
    std::array<AudioChannel, kAudioChannelsMax> audio_{};
    std::uint32_t detections_ = 0;
    std::uint32_t stickiness_ = 0;
    std::array<std::uint32_t, 1024> pair_table_{};
};

}  // namespace archiver::engine
