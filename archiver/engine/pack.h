// The compressor of the current method. Pack reads each source through StreamIO::pack_read into
// a sliding window, finds matches with the finder its level names (pack_levels.h), parses
// greedily, lazily or by cost, and hands tokens to its BlockEncoder. Data
// that looks like 8-bit sampled sound can be coded by an adaptive predictor instead (multimedia
// setting). Everything Unpack reads back is produced here; for equal input, dictionary, level and
// setting the output bytes are equal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archiver/engine/alphabets.h"
#include "archiver/engine/audio_predictor.h"
#include "archiver/engine/block_encoder.h"
#include "archiver/engine/match_finders.h"
#include "archiver/engine/pack_levels.h"
#include "archiver/engine/stream_io.h"

namespace archiver::engine {

class Unpack;

enum class Multimedia { off, automatic, forced };

inline constexpr int kPackLevels = kPackLevelCount;   // level index 0..4 = compression levels 1..5
inline constexpr std::uint32_t kDictionaryMin = 64u << 10;
inline constexpr std::uint32_t kDictionaryMax = 1u << 20;

// What a decoder that has read an existing solid stream passes on, so that new files continue
// that stream (see Pack::adopt_decoder_state).
struct OptimalParseState;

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

// The parse of one piece of a stream, recorded instead of coded (chunked compression,
// pack_chunks.h): each match with the count of literals before it; the literal bytes are the
// piece's own, so they are not kept. Replayed through another Pack, whose token choice (repeat,
// old-distance and short forms) follows that Pack's own recent distances.
struct ChunkParse {
    struct Step {
        std::uint32_t literals;   // before the match
        std::uint32_t match;      // length << 20 | (distance - 1)
    };
    std::vector<Step> steps;
    std::uint32_t literals = 0;   // after the last match
    void clear()
    {
        steps.clear();
        literals = 0;
    }
};

class Pack {
public:
    // win_size: 65536, 131072, 262144, 524288 or 1048576 bytes.
    Pack(std::uint32_t win_size, StreamIO& io);
    ~Pack();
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

    // Chunked compression. A parsing Pack starts each chunk with prime_chunk (a fresh stream
    // whose window holds the last win_size bytes of `before`, indexed but not coded), then
    // parses each of the chunk's pieces with pack_file(solid = there was something before) while
    // `record` is set: emit_literal/emit_match append to it and, unless `encode` (the cost-based
    // levels, whose prices come from the blocks coded so far), code nothing.
    void prime_chunk(const std::uint8_t* before, std::size_t size);
    void set_recording(ChunkParse* record, bool encode)
    {
        record_ = record;
        record_encodes_ = encode || record == nullptr;
    }
    // The writing Pack: one file's tokens from recorded parses of its bytes, in order. The
    // start is the one pack_file makes.
    void begin_replayed_file(bool solid);
    void replay(const ChunkParse& parse, const std::uint8_t* data);
    void end_replayed_file() { encoder_.add_file_end(); }
    // Whether a level's parse reads block prices (so a recording Pack must code its blocks).
    static bool level_uses_prices(int level_index);

    std::uint32_t win_size() const { return win_size_; }
    // Bytes a Pack allocates for a dictionary size (window, tables, links, encoder buffers).
    static std::size_t memory_size(std::uint32_t win_size);
    BlockEncoder& encoder() { return encoder_; }

private:
    struct Match {
        std::uint32_t length = 0;
        std::uint32_t dist = 0;
        std::int32_t gain = 0;   // estimated, for choosing between matches (levels 2-3)
    };

    void init_non_solid();
    void prepare_finder();
    void index_window();
    void read_source(bool first);
    void compress_loop(bool solid);
    void lz_step();
    void audio_step();
    bool switch_to_audio_if_due();

    void greedy_parse();
    void lazy_parse();
    void optimal_parse();
    std::uint32_t collect_matches(std::uint32_t p, std::uint32_t limit, BinaryTreeFinder::Match* out);
    Match best_bucket_match(std::uint32_t p, std::uint32_t limit);
    void skip_literals(std::uint32_t& misses);
    void insert_positions(std::uint32_t from, std::uint32_t count);

    std::uint32_t ahead() const { return (fill_pos_ - cur_pos_) & win_mask_; }
    void sync_mirror();
    bool usable(std::uint32_t dist, std::uint32_t pos) const
    {
        return dist != 0 && dist <= max_dist_ && (window_wrapped_ || dist <= pos);
    }
    std::uint32_t recent(unsigned k) const { return recent_dist_[(recent_index_ - 1 - k) & 3]; }
    bool is_recent(std::uint32_t dist) const;

    void emit_literal(std::uint32_t p)
    {
        if (record_ != nullptr) {
            ++record_->literals;
            if (!record_encodes_)
                return;
        }
        encoder_.add_literal(window_[p]);
        encoder_.encode_if_full();
    }
    void emit_literals(std::uint32_t from, std::uint32_t count);
    void emit_match(std::uint32_t length, std::uint32_t dist);

    bool audio_check_due(std::uint32_t slack) const;
    bool detect(std::uint32_t n);
    bool repeats_earlier(std::uint32_t n);
    void start_check();

    std::uint32_t win_size_;
    std::uint32_t win_mask_;
    std::uint32_t max_dist_;
    StreamIO& io_;
    BlockEncoder encoder_;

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

    // The finders, made when a level first needs one. indexed_ names the finder whose tables
    // describe the window; another one is filled from the window before it is used.
    const LevelParams* params_ = &kLevelParams[0];
    std::unique_ptr<SingleProbeHash> single_;
    std::unique_ptr<BucketHash> bucket_;
    std::unique_ptr<BinaryTreeFinder> tree_;
    bool is_indexed_ = false;
    MatchFinderKind indexed_ = MatchFinderKind::single_probe;
    unsigned indexed_shape_ = 0;   // ways and bits of an indexed bucket table
    std::unique_ptr<OptimalParseState> optimal_;

    // The decoder's repeat state as the compressor has produced it.
    std::array<std::uint32_t, 4> recent_dist_{};
    std::uint32_t recent_index_ = 0;
    std::uint32_t prev_match_dist_ = 0;
    std::uint32_t prev_match_len_ = 0;

    ChunkParse* record_ = nullptr;   // recording a chunk's parse
    bool record_encodes_ = true;

    // Multimedia.
    Multimedia multimedia_ = Multimedia::off;
    bool audio_mode_ = false;
    std::uint32_t audio_start_ = 0;    // where the current run of audio coding began
    std::int64_t next_check_ = -1;     // window position of the next check, -1 when off
    unsigned channels_ = 1;
    unsigned next_channel_ = 0;
    std::int32_t cross_delta_ = 0;
    std::array<AudioChannel, kAudioChannelsMax> audio_{};
    std::uint32_t detections_ = 0;
    std::uint32_t stickiness_ = 0;
    std::array<std::uint32_t, 1024> pair_table_{};
    // Latest position of each 5-byte hash within the spans the multimedia check has seen: an
    // exact repeat of sampled sound is left to LZ.
    std::unique_ptr<std::uint32_t[]> repeat_hash_;
    std::uint32_t repeat_end_ = 0;   // the table holds the positions before this one
};

}  // namespace archiver::engine
