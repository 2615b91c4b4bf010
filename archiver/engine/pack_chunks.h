// Chunked compression of one long stream (a large file, or a solid run of files). The stream is
// cut into chunks of kChunkSize source bytes; each chunk is parsed on its own (by any thread)
// with the last dictionary-size bytes before it in its window, indexed but not coded, and its
// parse is recorded as literals and (length, distance) pairs. One writing Pack then replays the
// parses in stream order into its block encoder, choosing the token forms with its own recent
// distances, so blocks, file markers and prices of the written stream are those of one stream.
// The chunk size is fixed, so the output is the same whichever thread parsed which chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "archiver/engine/pack.h"
#include "archiver/engine/stream_io.h"

namespace archiver::engine {

inline constexpr std::size_t kChunkSize = 4u << 20;

// Thrown out of ChunkParser::parse when its stop check says so.
struct ChunkParseStopped {};

class ChunkParser {
public:
    // stop: asked about every 2 KB of input; true ends the parse with ChunkParseStopped.
    using StopCheck = bool (*)(const void* context);
    ChunkParser(std::uint32_t win_size, StopCheck stop = nullptr, const void* context = nullptr);
    ~ChunkParser();
    ChunkParser(const ChunkParser&) = delete;
    ChunkParser& operator=(const ChunkParser&) = delete;

    // Parses `data` (the chunk) as pieces of the given sizes, each parsed as the serial
    // compressor parses a file (no match crosses a piece's end), into one parse per piece.
    // `before`: the stream's bytes before the chunk (only the last win_size are read); empty
    // for the first chunk of a stream.
    void parse(std::span<const std::uint8_t> before, const std::uint8_t* data,
               std::span<const std::size_t> pieces, int level_index, std::vector<ChunkParse>& out);

private:
    class Input;
    std::uint32_t win_size_;
    std::unique_ptr<Input> input_;
    std::unique_ptr<Pack> pack_;
};

}  // namespace archiver::engine
