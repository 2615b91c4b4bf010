#include "archiver/archive/chunked_pack.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <new>

namespace archiver::archive {

namespace {

bool pool_stopping(const void* pool) { return static_cast<const WorkerPool*>(pool)->is_stopping(); }

struct FreeBuffer {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

// A chunk's buffer: left uninitialised (every byte is read into before it is used) and kept for
// the next chunks, so that its pages are faulted in once. Huge pages were tried: one large
// file's command thread gained, the solid corpus lost (the kernel zeroing and compacting them).
std::unique_ptr<std::uint8_t[], FreeBuffer> chunk_buffer(std::size_t size)
{
    auto* p = static_cast<std::uint8_t*>(std::malloc(size));
    if (p == nullptr)
        throw std::bad_alloc();
    return std::unique_ptr<std::uint8_t[], FreeBuffer>(p);
}

}  // namespace

struct ChunkedPacker::Chunk {
    // Where one file's bytes lie in the chunk: a file crossing a chunk boundary has a piece in
    // each chunk, an empty file a piece of no bytes.
    struct Piece {
        std::size_t size = 0;
        bool begins_file = false;
        bool ends_file = false;
        bool solid = false;          // of the file it begins
        std::uint64_t header = 0;    // ... and the number of that file's header
        std::uint64_t file_end = 0;  // the file's bytes up to the end of this piece
        std::uint64_t file_size = 0; // as scanned, for the progress display
    };
    std::unique_ptr<std::uint8_t[], FreeBuffer> buffer;   // the bytes before, then the chunk
    std::size_t before = 0;
    std::size_t size = 0;
    std::vector<Piece> pieces;
    std::vector<std::size_t> piece_sizes;     // for the parser
    std::vector<engine::ChunkParse> parses;   // one per piece, written by the worker
    bool done = false;                        // under the packer's mutex
    std::exception_ptr failure;
    std::uint8_t* data() const { return buffer.get() + before; }
};

ChunkedPacker::ChunkedPacker(const ChunkedPackSettings& settings, engine::Pack& pack, PendingHeaders& pending,
                             PackChannel& channel, CommandHost& host)
    : settings_(settings), pack_(pack), pending_(pending), channel_(channel), host_(host)
{
    const unsigned workers = std::max(1u, settings.threads);
    parsers_.resize(workers);
    // Two chunks per worker keep every worker busy while the command thread writes one.
    most_in_flight_ = workers > 1 ? 2 * workers : 1;
    if (workers > 1) {
        pool_ = std::make_unique<WorkerPool>(workers);
        workers_ = pool_.get();
    }
}

ChunkedPacker::~ChunkedPacker()
{
    // Queued chunks are dropped, a running parse ends at its next read; the pool's destructor
    // (first of the members) joins the workers.
    if (pool_)
        pool_->stop();
}

void ChunkedPacker::start_chunk()
{
    // A written chunk is used again with its buffer.
    if (!spare_.empty()) {
        current_ = std::move(spare_.back());
        spare_.pop_back();
        current_->size = 0;
        current_->pieces.clear();
        current_->piece_sizes.clear();
        current_->done = false;
        current_->failure = nullptr;
    } else {
        current_ = std::make_shared<Chunk>();
        current_->buffer = chunk_buffer(settings_.win_size + engine::kChunkSize);
    }
    current_->before = history_.size();
    if (!history_.empty())
        std::memcpy(current_->buffer.get(), history_.data(), history_.size());
}

void ChunkedPacker::add_file(std::uint64_t size, bool solid, std::uint64_t header)
{
    if (!current_)
        start_chunk();
    current_->pieces.push_back({0, true, false, solid, header, 0, size});
    std::uint64_t read = 0;
    // Reading runs up to two chunks per worker ahead of the writing: a bar that followed it
    // would stand full long before the end.
    channel_.hold_progress(true);
    struct Release {
        PackChannel& channel;
        ~Release() { channel.hold_progress(false); }
    } release{channel_};
    for (;;) {
        if (current_->size == engine::kChunkSize) {
            submit_current();
            start_chunk();
            current_->pieces.push_back({0, false, false, false, 0, read, size});   // the rest of the file
        }
        const std::int64_t n =
            channel_.pack_read(current_->data() + current_->size, engine::kChunkSize - current_->size);
        if (n <= 0)
            break;
        current_->size += static_cast<std::size_t>(n);
        current_->pieces.back().size += static_cast<std::size_t>(n);
        read += static_cast<std::uint64_t>(n);
        current_->pieces.back().file_end = read;
    }
    current_->pieces.back().ends_file = true;
}

void ChunkedPacker::submit_current()
{
    std::shared_ptr<Chunk> chunk = std::move(current_);
    // The next chunk's window: the stream's last bytes, which end this chunk's buffer.
    const std::size_t total = chunk->before + chunk->size;
    const std::size_t keep = std::min<std::size_t>(total, settings_.win_size);
    history_.assign(chunk->buffer.get() + total - keep, chunk->buffer.get() + total);
    for (const Chunk::Piece& p : chunk->pieces)
        chunk->piece_sizes.push_back(p.size);
    if (pool_) {
        while (in_flight_.size() >= most_in_flight_)
            write_front();
        pool_->submit([this, chunk](unsigned worker) { parse(*chunk, worker); });
        in_flight_.push_back(std::move(chunk));
        // Chunks that are done already are written now, so the output keeps pace.
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (in_flight_.empty() || !in_flight_.front()->done)
                    break;
            }
            write_front();
        }
    } else {
        parse(*chunk, 0);
        in_flight_.push_back(std::move(chunk));
        write_front();
    }
}

void ChunkedPacker::flush()
{
    if (current_ && !current_->pieces.empty())
        submit_current();
    else if (current_)
        spare_.push_back(std::move(current_));
    current_.reset();
    while (!in_flight_.empty())
        write_front();
}

void ChunkedPacker::end_stream()
{
    flush();
    history_.clear();
}

void ChunkedPacker::parse(Chunk& chunk, unsigned worker)
{
    try {
        if (!parsers_[worker]) {
            parsers_[worker] = workers_ != nullptr
                                   ? std::make_unique<engine::ChunkParser>(settings_.win_size, pool_stopping, workers_)
                                   : std::make_unique<engine::ChunkParser>(settings_.win_size);
        }
        parsers_[worker]->parse({chunk.buffer.get(), chunk.before}, chunk.data(), chunk.piece_sizes,
                                settings_.level_index, chunk.parses);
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

void ChunkedPacker::wait_for(Chunk& chunk)
{
    std::unique_lock lock(mutex_);
    while (!chunk.done) {
        lock.unlock();
        host_.check_cancel();
        lock.lock();
        done_.wait_for(lock, std::chrono::milliseconds(100), [&] { return chunk.done; });
    }
}

void ChunkedPacker::write_front()
{
    Chunk& chunk = *in_flight_.front();
    wait_for(chunk);
    if (chunk.failure)
        std::rethrow_exception(chunk.failure);
    const std::uint8_t* data = chunk.data();
    for (std::size_t i = 0; i < chunk.pieces.size(); ++i) {
        const Chunk::Piece& p = chunk.pieces[i];
        if (p.begins_file) {
            pending_.apply_limit(p.header);
            pack_.begin_replayed_file(p.solid);
        }
        pack_.replay(chunk.parses[i], data);
        data += p.size;
        channel_.show_written_progress(p.size, p.file_end, p.file_size);
        if (p.ends_file)
            pack_.end_replayed_file();
    }
    // Its parses go: their room would stay at the largest parse any chunk had.
    chunk.parses.clear();
    spare_.push_back(std::move(in_flight_.front()));
    in_flight_.pop_front();
}

}  // namespace archiver::archive
