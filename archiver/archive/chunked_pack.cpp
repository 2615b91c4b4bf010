#include "archiver/archive/chunked_pack.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace archiver::archive {

namespace {

bool pool_stopping(const void* pool) { return static_cast<const WorkerPool*>(pool)->is_stopping(); }

}  // namespace

struct ChunkedPacker::Chunk {
    std::unique_ptr<std::uint8_t[]> buffer;   // the bytes before, then the chunk
    std::size_t before = 0;
    std::size_t size = 0;
    std::vector<engine::ChunkParse> parses;
    bool done = false;                        // under the packer's mutex
    std::exception_ptr failure;
    const std::uint8_t* data() const { return buffer.get() + before; }
};

ChunkedPacker::ChunkedPacker(const ChunkedPackSettings& settings) : settings_(settings)
{
    const unsigned workers = std::max(1u, settings.threads);
    parsers_.resize(workers);
    if (workers > 1)
        pool_ = std::make_unique<WorkerPool>(workers);
}

ChunkedPacker::~ChunkedPacker()
{
    if (pool_)
        pool_->stop();   // queued chunks are dropped, a running parse ends at its next read
    pool_.reset();
}

std::shared_ptr<ChunkedPacker::Chunk> ChunkedPacker::read_chunk(engine::StreamIO& source, const Chunk* previous)
{
    auto chunk = std::make_shared<Chunk>();
    if (!spare_.empty()) {
        chunk->buffer = std::move(spare_.back());
        spare_.pop_back();
    } else {
        chunk->buffer.reset(new std::uint8_t[settings_.win_size + engine::kChunkSize]);
    }
    if (previous != nullptr) {
        // The window of this chunk: the last dictionary-size bytes of the stream so far, all in
        // the previous chunk since a chunk is larger than any dictionary.
        chunk->before = std::min<std::size_t>(settings_.win_size, previous->size);
        std::memcpy(chunk->buffer.get(), previous->data() + previous->size - chunk->before, chunk->before);
    }
    std::uint8_t* at = chunk->buffer.get() + chunk->before;
    while (chunk->size < engine::kChunkSize) {
        const std::int64_t n = source.pack_read(at + chunk->size, engine::kChunkSize - chunk->size);
        if (n <= 0)
            break;
        chunk->size += static_cast<std::size_t>(n);
    }
    return chunk;
}

void ChunkedPacker::parse(Chunk& chunk, unsigned worker)
{
    try {
        if (!parsers_[worker]) {
            parsers_[worker] = pool_ ? std::make_unique<engine::ChunkParser>(settings_.win_size, pool_stopping, pool_.get())
                                     : std::make_unique<engine::ChunkParser>(settings_.win_size);
        }
        const std::size_t pieces[] = {chunk.size};
        parsers_[worker]->parse({chunk.buffer.get(), chunk.before}, chunk.data(), pieces, settings_.level_index,
                                chunk.parses);
    } catch (const engine::ChunkParseStopped&) {
        // The pool is stopping: nobody waits for this chunk.
    } catch (...) {
        chunk.failure = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        chunk.done = true;
    }
    done_.notify_all();
}

void ChunkedPacker::wait_for(Chunk& chunk, CommandHost& host)
{
    std::unique_lock lock(mutex_);
    while (!chunk.done) {
        lock.unlock();
        host.check_cancel();
        lock.lock();
        done_.wait_for(lock, std::chrono::milliseconds(100), [&] { return chunk.done; });
    }
}

void ChunkedPacker::pack_file(engine::Pack& pack, engine::StreamIO& source, CommandHost& host)
{
    // Two chunks per worker keep every worker busy while the command thread writes one.
    const std::size_t most = pool_ ? 2 * pool_->size() : 1;
    std::deque<std::shared_ptr<Chunk>> in_flight;
    std::shared_ptr<Chunk> last;
    bool source_ended = false;
    pack.begin_replayed_file(false);
    for (;;) {
        while (!source_ended && in_flight.size() < most) {
            std::shared_ptr<Chunk> chunk = read_chunk(source, last.get());
            source_ended = chunk->size < engine::kChunkSize;
            if (chunk->size == 0) {
                spare_.push_back(std::move(chunk->buffer));
                break;
            }
            if (pool_) {
                pool_->submit([this, chunk](unsigned worker) { parse(*chunk, worker); });
            } else {
                parse(*chunk, 0);
            }
            in_flight.push_back(chunk);
            last = std::move(chunk);
        }
        if (in_flight.empty())
            break;
        Chunk& chunk = *in_flight.front();
        wait_for(chunk, host);
        if (chunk.failure)
            std::rethrow_exception(chunk.failure);
        pack.replay(chunk.parses[0], chunk.data());
        if (in_flight.front() != last)
            spare_.push_back(std::move(chunk.buffer));   // the last one gives the next its window
        in_flight.pop_front();
    }
    pack.end_replayed_file();
}

}  // namespace archiver::archive
