#include "archiver/archive/parallel_unpack.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <sys/resource.h>

#include "archiver/archive/format_constants.h"
#include "archiver/archive/message_numbers.h"
#include "archiver/archive/output_placer.h"
#include "archiver/engine/crc32.h"
#include "archiver/engine/unpack.h"

namespace archiver::archive {

namespace {

// Decoded bytes an entry ahead of the written one may hold before its worker waits.
constexpr std::size_t kQueueLimit = 8u << 20;
constexpr std::uint64_t kAheadBytes = 16u << 20;   // decoded bytes queued per worker

// Ends a worker's job early: the pool is stopping, the job was dropped, or a read failed.
struct JobStopped {};

// The look-ahead reader's host: the command thread's own reader reports every problem of the
// archive in its place, so this one says nothing and never stops anything.
class QuietHost : public CommandHost {
public:
    void report(std::string_view, int, std::initializer_list<std::string_view>) override {}
    void report_detail(std::string_view) override {}
    void raise(ErrorLevel) override {}
    ErrorLevel level() const override { return ErrorLevel::kSuccess; }
    void check_cancel() override {}
    void request_cancel() override {}
    ReplaceAnswer ask_replace(const std::string&, std::uint64_t, std::uint32_t) override
    {
        return ReplaceAnswer::kNo;
    }
    std::optional<std::string> ask_new_name(const std::string&) override { return std::nullopt; }
};

// A worker's side of the data channel: the entry's packed bytes from the archive, its decoded
// bytes (with their CRC) into the job's queue.
class WorkerChannel : public engine::StreamIO {
public:
    WorkerChannel(const WorkerPool& pool, File& archive) : pool_(pool), archive_(archive) {}

    void start(ParallelUnpacker::Job& job)
    {
        job_ = &job;
        read_pos_ = job.data_pos;
        packed_left_ = job.packed_size;
        read_ = 0;
        crc_ = engine::kCrcInit;
        job.written = 0;
    }
    void finish() { job_->crc = ~crc_; }

    std::int64_t unpack_read(std::uint8_t* buffer, std::size_t size) override
    {
        if (pool_.is_stopping() || job_->dropped.load(std::memory_order_relaxed))
            throw JobStopped{};
        if (packed_left_ == 0 || size == 0)
            return 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, packed_left_));
        // The archive's File keeps a read-ahead buffer for the command thread's header reads;
        // workers read past it.
        const std::int64_t n = archive_.read_direct(read_pos_, buffer, want);
        if (n < 0) {
            job_->read_failed = true;
            throw JobStopped{};
        }
        if (n == 0) {
            packed_left_ = 0;        // the archive ends early: the data simply ends
            return 0;
        }
        read_pos_ += static_cast<std::uint64_t>(n);
        packed_left_ -= static_cast<std::uint64_t>(n);
        read_ += static_cast<std::uint64_t>(n);
        job_->read_count.store(read_, std::memory_order_relaxed);
        return n;
    }

    void unpack_write(const std::uint8_t* buffer, std::size_t size) override
    {
        if (job_->written >= job_->unpacked_size)
            return;
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, job_->unpacked_size - job_->written));
        job_->written += size;
        crc_ = engine::crc32_update(crc_, buffer, size);
        if (size == 0)
            return;
        if (job_->to_file) {
            if (!job_->file.write(buffer, size)) {
                job_->write_error = errno;
                throw JobStopped{};
            }
        } else if (job_->keep_bytes && !job_->out.push(buffer, size)) {
            throw JobStopped{};
        }
    }

    std::int64_t pack_read(std::uint8_t*, std::size_t) override { return 0; }
    void pack_write(const std::uint8_t*, std::size_t) override {}

private:
    const WorkerPool& pool_;
    File& archive_;
    ParallelUnpacker::Job* job_ = nullptr;
    std::uint64_t read_pos_ = 0;
    std::uint64_t packed_left_ = 0;
    std::uint64_t read_ = 0;
    std::uint32_t crc_ = engine::kCrcInit;
};

}  // namespace

struct ParallelUnpacker::Worker {
    Worker(const WorkerPool& pool, File& archive) : channel(pool, archive) {}
    WorkerChannel channel;
    std::unique_ptr<engine::Unpack> unpack;
};

ParallelUnpacker::ParallelUnpacker(Archive& archive, const std::filesystem::path& path,
                                   const OemConverter& names,
                                   std::function<bool(const FileHeader&, const std::string&)> wanted,
                                   bool testing, unsigned threads, OutputFiles files)
    : archive_(archive), quiet_(std::make_unique<QuietHost>()), names_(names), wanted_(std::move(wanted)),
      testing_(testing), threads_(threads), files_(std::move(files)), workers_(threads), pool_(threads)
{
    // Each output written ahead holds two descriptors (the file and its folder's) until the
    // command takes it: an eighth of the limit leaves the rest of the process its own.
    struct rlimit limit{};
    const std::uint64_t descriptors =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 1024;
    most_files_ = static_cast<std::size_t>(std::max<std::uint64_t>(8, descriptors / 8));
    ahead_reader_ = std::make_unique<Archive>(*quiet_, names_);
    ahead_done_ = !ahead_reader_->open(path, /*accept_broken=*/true);
    submit_ahead();
}

ParallelUnpacker::~ParallelUnpacker()
{
    pool_.stop();
    for (const std::shared_ptr<Job>& job : ahead_)
        job->out.abandon();
    if (current_)
        current_->out.abandon();
}

bool ParallelUnpacker::unnamed_temporaries_work(const Folder& root)
{
    platform::TemporaryFile probe;
    return probe.create(root.native_handle(), temporary_stem("kelpak")) == 0 && probe.name().empty();
}

namespace {

// A file entry whose bytes lie whole in this archive and need no password.
bool is_plain_file(const FileHeader& h)
{
    return !h.is_folder() && !h.is_encrypted() && !h.is_split_before() && !h.is_split_after() &&
           h.unpack_version <= kNewestUnpackVersion &&
           !(h.host_os <= kHostWindows && (h.attributes & kAttrVolumeLabel) != 0);
}

}  // namespace

bool ParallelUnpacker::suits(const FileHeader& h)
{
    return is_plain_file(h) && !h.is_solid() && h.method > kMethodStored && h.method <= kMethodBest &&
           h.unpack_version > kLastOldMethodVersion;
}

bool ParallelUnpacker::takes(const FileHeader& h) const
{
    if (suits(h))
        return true;
    return writes_files() && h.method == kMethodStored && is_plain_file(h) &&
           h.unpack_version >= kOldestUnpackVersion;
}

void ParallelUnpacker::submit_ahead()
{
    // As for packing: entries are written in order, so the window reaches past a long one at
    // the head. At least two entries per worker; beyond that up to kAheadBytes of output per
    // worker (what entries done ahead hold in their queues), at most 64 entries per worker.
    const std::size_t threads = threads_;
    const std::size_t least = 2 * threads + 2;
    const std::size_t most = writes_files() ? std::min(64 * threads, most_files_) : 64 * threads;
    // Refilled when half the entries have been taken, and handed over at once: one wake-up
    // of the workers for many small entries instead of one per entry.
    if (ahead_.size() >= least && (ahead_.size() * 2 >= most || ahead_bytes_ * 2 >= kAheadBytes * threads))
        return;
    std::vector<std::function<void(unsigned)>> batch;
    while (!ahead_done_ && ahead_.size() < most && (ahead_.size() < least || ahead_bytes_ < kAheadBytes * threads)) {
        const std::optional<std::uint8_t> type = ahead_reader_->read_block();
        if (!type) {
            ahead_done_ = true;
            break;
        }
        if (*type != kFileBlock)
            continue;
        const FileHeader& h = ahead_reader_->file_header();
        if (!takes(h) || !wanted_(h, names_.to_utf8(h.file_name)))
            continue;
        auto job = std::make_shared<Job>(kQueueLimit);
        job->data_pos = ahead_reader_->data_pos();
        job->packed_size = h.packed_size;
        job->unpacked_size = h.unpacked_size;
        job->stored = h.method == kMethodStored;
        job->keep_bytes = !testing_ && !writes_files();
        if (writes_files()) {
            job->to_file = true;
            job->mtime = dos_time_to_unix(h.file_time);
            job->mode = files_.mode(h);
        }
        if (job->keep_bytes)
            ahead_bytes_ += std::min<std::uint64_t>(job->unpacked_size, kQueueLimit);
        batch.emplace_back([this, job](unsigned worker) { run_job(*job, worker); });
        ahead_.push_back(std::move(job));
    }
    pool_.submit_all(std::move(batch));
}

std::shared_ptr<ParallelUnpacker::Job> ParallelUnpacker::take(std::uint64_t data_pos)
{
    current_.reset();
    for (;;) {
        // Entries the command passed by (not replaced, no room for the output): their work is lost.
        while (!ahead_.empty() && ahead_.front()->data_pos < data_pos) {
            ahead_.front()->dropped = true;      // a test decodes without pushing: tell it so
            ahead_.front()->out.abandon();
            forget_front();
        }
        if (!ahead_.empty() || ahead_done_)
            break;
        submit_ahead();
    }
    if (ahead_.empty() || ahead_.front()->data_pos != data_pos)
        return nullptr;
    current_ = ahead_.front();
    forget_front();
    submit_ahead();
    return current_;
}

void ParallelUnpacker::forget_front()
{
    const Job& job = *ahead_.front();
    if (job.keep_bytes)
        ahead_bytes_ -= std::min<std::uint64_t>(job.unpacked_size, kQueueLimit);
    ahead_.pop_front();
}

void ParallelUnpacker::run_job(Job& job, unsigned index)
{
    if (!workers_[index])
        workers_[index] = std::make_unique<Worker>(pool_, archive_.file());
    Worker& w = *workers_[index];
    try {
        if (!w.unpack)
            w.unpack = std::make_unique<engine::Unpack>(w.channel);
        if (job.to_file && !job.file.create_unique(*files_.root, temporary_stem("kelpak"))) {
            job.create_error = errno;
            job.out.close();
            return;
        }
        w.channel.start(job);
        if (job.stored) {
            std::vector<std::uint8_t> piece(64 * 1024);
            for (std::uint64_t left = job.unpacked_size; left > 0;) {
                const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
                const std::int64_t n = w.channel.unpack_read(piece.data(), want);
                if (n <= 0)
                    break;
                w.channel.unpack_write(piece.data(), static_cast<std::size_t>(n));
                left -= static_cast<std::uint64_t>(n);
            }
        } else {
            const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            w.unpack->set_bytes_left(static_cast<std::int64_t>(std::min(job.unpacked_size, limit)));
            w.unpack->unpack(/*current_method=*/true, /*solid=*/false);
        }
        w.channel.finish();
        if (job.to_file) {
            job.file.set_time(job.mtime);
            job.file.set_mode(job.mode);
        }
    } catch (const JobStopped&) {
        w.unpack.reset();         // left in the middle of an entry
    } catch (...) {
        job.failure = std::current_exception();
        w.unpack.reset();
    }
    job.out.close();
}

void ParallelUnpacker::deliver(Job& job, DataChannel& channel, CommandHost& host)
{
    std::vector<std::uint8_t> piece;
    for (;;) {
        host.check_cancel();
        const PieceQueue::Got got = job.out.pop(piece, 100);
        channel.show_packed_progress(job.read_count.load(std::memory_order_relaxed));
        if (got == PieceQueue::Got::kEnd)
            break;
        if (got == PieceQueue::Got::kPiece)
            channel.write_decoded(piece.data(), piece.size());
    }
    if (job.failure)
        std::rethrow_exception(job.failure);
    if (job.read_failed) {
        report_and_raise(host, ErrorLevel::kFatal, archive_.display_name(), msg::kReadError);
        error_exit(ErrorLevel::kFatal);
    }
    if (job.write_error != 0) {                    // as a write of the command thread's own
        host.report(archive_.display_name(), msg::kWriteError);
        error_exit(ErrorLevel::kWrite);
    }
    channel.set_decoded(job.crc, job.written);
}

}  // namespace archiver::archive
