// Compression of one long stream in chunks on worker threads: a file larger than one chunk
// (engine/pack_chunks.h). The command thread reads the source through its channel (CRC,
// progress, cancel, read errors and a changed size are noted there as for any file), hands
// each chunk with the dictionary-size bytes before it to a worker, and replays the finished
// parses in order through its own Pack, so block boundaries, file markers, the header queue and
// the packed-data path stay those of a file packed on the command thread. The chunk size does
// not depend on the thread count, so neither does the archive; with one thread the chunks are
// parsed on the command thread itself.
//
// Memory: at most two chunks per worker in flight, each holding its source bytes (chunk plus
// dictionary) and its parse, plus one parsing Pack per worker.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "archiver/archive/command_host.h"
#include "archiver/archive/worker_pool.h"
#include "archiver/engine/pack.h"
#include "archiver/engine/pack_chunks.h"
#include "archiver/engine/stream_io.h"

namespace archiver::archive {

struct ChunkedPackSettings {
    std::uint32_t win_size = 1u << 20;
    int level_index = 2;
    unsigned threads = 1;
};

class ChunkedPacker {
public:
    explicit ChunkedPacker(const ChunkedPackSettings& settings);
    ~ChunkedPacker();
    ChunkedPacker(const ChunkedPacker&) = delete;
    ChunkedPacker& operator=(const ChunkedPacker&) = delete;

    // Whether a file of `size` bytes (as scanned) is packed in chunks.
    static bool wanted(std::uint64_t size) { return size > engine::kChunkSize; }

    // One non-solid file: its bytes come from `source` (pack_read until 0), its tokens go
    // through `pack` (the writing Pack, with the archive's hooks) framed by the file markers.
    // Returns when every chunk is written; cancel and errors leave through exceptions, with
    // the workers stopped by the destructor.
    void pack_file(engine::Pack& pack, engine::StreamIO& source, CommandHost& host);

private:
    struct Chunk;
    std::shared_ptr<Chunk> read_chunk(engine::StreamIO& source, const Chunk* previous);
    void parse(Chunk& chunk, unsigned worker);
    void wait_for(Chunk& chunk, CommandHost& host);

    ChunkedPackSettings settings_;
    std::vector<std::unique_ptr<engine::ChunkParser>> parsers_;   // one per worker
    std::vector<std::unique_ptr<std::uint8_t[]>> spare_;          // buffers of written chunks
    std::mutex mutex_;
    std::condition_variable done_;
    std::unique_ptr<WorkerPool> pool_;   // last: joined first; none with one thread
};

}  // namespace archiver::archive
