// Compression of one long stream in chunks on worker threads (engine/pack_chunks.h): a file of
// a non-solid archive larger than one chunk, or a solid run of a new archive. The command
// thread reads each source through its channel (CRC, progress, cancel, read errors and a
// changed size are noted there as for any file) into the current chunk; a full chunk goes with
// the dictionary-size bytes before it to a worker, and the finished parses are replayed in
// order through the command thread's own Pack, with each file's markers where its bytes begin
// and end. Block boundaries, the header queue and the packed-data path are thus those of a
// stream packed on the command thread. The chunk size does not depend on the thread count, so
// neither does the archive; with one thread the chunks are parsed on the command thread.
//
// A solid file's tokens are written after add_file returns, as the block encoder's buffer and
// the header queue already allow: flush() writes everything read so far (before a folder's
// header, or the end of the archive), end_stream() also forgets the stream's window.
//
// Memory: at most two chunks per worker in flight, each holding its source bytes (chunk and
// dictionary) and its parse, plus one parsing Pack per worker; the buffers of written chunks
// are kept for the next ones until the packer goes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "archiver/archive/command_host.h"
#include "archiver/archive/pack_channel.h"
#include "archiver/archive/pending_headers.h"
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
    // `pack`: the writing Pack (its hooks are `pending`'s), `channel` the sources' channel, whose
    // progress display follows the writing rather than the reading; all outlive the packer.
    ChunkedPacker(const ChunkedPackSettings& settings, engine::Pack& pack, PendingHeaders& pending,
                  PackChannel& channel, CommandHost& host);
    ~ChunkedPacker();
    ChunkedPacker(const ChunkedPacker&) = delete;
    ChunkedPacker& operator=(const ChunkedPacker&) = delete;

    // Whether a file of `size` bytes (as scanned) of a non-solid archive is packed in chunks.
    static bool wanted(std::uint64_t size) { return size > engine::kChunkSize; }

    // Reads the next file of the stream through the channel (pack_read until 0) whose source
    // is set to it, `size` bytes as scanned; `solid`: it continues the stream (false for its
    // first file); `header`: the number of its header in the queue
    // (PendingHeaders::queued_count() before it was queued). Its tokens are written by this or
    // a later call. Cancel and errors leave through exceptions; the destructor stops the workers.
    void add_file(std::uint64_t size, bool solid, std::uint64_t header);
    // Writes the tokens of everything read so far; the stream may go on.
    void flush();
    // flush(), and the next file starts a stream of its own.
    void end_stream();

private:
    struct Chunk;
    void start_chunk();
    void submit_current();
    void write_front();
    void parse(Chunk& chunk, unsigned worker);
    void wait_for(Chunk& chunk);

    ChunkedPackSettings settings_;
    engine::Pack& pack_;
    PendingHeaders& pending_;
    PackChannel& channel_;
    CommandHost& host_;
    std::size_t most_in_flight_;
    std::vector<std::uint8_t> history_;       // the stream's last win_size bytes before current_
    std::shared_ptr<Chunk> current_;          // being read
    std::deque<std::shared_ptr<Chunk>> in_flight_;
    std::vector<std::unique_ptr<engine::ChunkParser>> parsers_;   // one per worker
    std::vector<std::shared_ptr<Chunk>> spare_;                   // written, to be used again
    std::mutex mutex_;
    std::condition_variable done_;
    const WorkerPool* workers_ = nullptr;   // the pool as the workers see it (pool_ they never read)
    std::unique_ptr<WorkerPool> pool_;      // last: joined first; none with one thread
};

}  // namespace archiver::archive
