#include "archiver/archive/parallel_pack.h"

#include <algorithm>

#include <sys/resource.h>

#include "archiver/archive/message_numbers.h"
#include "archiver/engine/crc32.h"

namespace archiver::archive {

namespace {

// Packed bytes one file ahead of the written one may hold before its worker waits.
constexpr std::size_t kQueueLimit = 8u << 20;
constexpr std::uint64_t kAheadBytes = 16u << 20;   // source bytes queued per worker
constexpr std::size_t kAheadJobs = 256;             // files queued per worker

// Half the descriptors the process may open, less some for everything else.
std::size_t open_file_budget()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 4096;
    return limit.rlim_cur > 128 ? static_cast<std::size_t>(limit.rlim_cur - 128) / 2 : 0;
}

// Ends a worker's job early: the pool is stopping, or the file could not be read.
struct JobStopped {};

// A worker's side of the data channel: the job's file in, its packed bytes into its queue.
class WorkerChannel : public engine::StreamIO {
public:
    explicit WorkerChannel(const WorkerPool& pool) : pool_(pool) {}

    void start(ParallelPacker::Job& job)
    {
        job_ = &job;
        crc_ = engine::kCrcInit;
        count_ = 0;
        packed_ = 0;
        job.result = SourceResult{};
    }
    std::uint64_t packed_count() const { return packed_; }

    std::int64_t pack_read(std::uint8_t* buffer, std::size_t size) override
    {
        if (pool_.is_stopping())
            throw JobStopped{};
        const std::int64_t n = read_file_source(job_->file, count_, job_->item.size, buffer, size,
                                                &job_->result);
        if (n < 0) {
            job_->read_failed = true;
            throw JobStopped{};
        }
        if (n == 0) {
            if (!job_->result.done) {
                job_->result.done = true;
                job_->result.crc = ~crc_;
                job_->result.size = count_;
            }
            return 0;
        }
        crc_ = engine::crc32_update(crc_, buffer, static_cast<std::size_t>(n));
        count_ += static_cast<std::uint64_t>(n);
        job_->read_count.store(count_, std::memory_order_relaxed);
        return n;
    }

    void pack_write(const std::uint8_t* buffer, std::size_t size) override
    {
        if (size != 0 && !job_->out.push(buffer, size))
            throw JobStopped{};
        packed_ += size;
    }

    std::int64_t unpack_read(std::uint8_t*, std::size_t) override { return 0; }
    void unpack_write(const std::uint8_t*, std::size_t) override {}

private:
    const WorkerPool& pool_;
    ParallelPacker::Job* job_ = nullptr;
    std::uint32_t crc_ = engine::kCrcInit;
    std::uint64_t count_ = 0;
    std::uint64_t packed_ = 0;
};

}  // namespace

struct ParallelPacker::Worker {
    explicit Worker(const WorkerPool& pool) : channel(pool) {}
    WorkerChannel channel;
    std::unique_ptr<engine::Pack> pack;
};

namespace {

ParallelPacker::Planned planned_of(const WorkItem& item)
{
    return {item.path, item.size, item.scan_seq};
}

}  // namespace

ParallelPacker::ParallelPacker(const ParallelPackSettings& settings, const std::vector<const WorkItem*>& items)
    : ParallelPacker(settings)
{
    items_.reserve(items.size());
    for (const WorkItem* item : items)
        items_.push_back(planned_of(*item));
    end_of_list();
}

void ParallelPacker::add(const WorkItem& item)
{
    items_.push_back(planned_of(item));
    // In steps, as the window is refilled: a job for each file found would wake a worker each.
    if (ahead_.size() < most_ && items_.size() - next_item_ >= std::max<std::size_t>(1, most_ - refill_below_))
        submit_ahead();
}

void ParallelPacker::end_of_list()
{
    submit_ahead();
}

bool ParallelPacker::planned_as(const std::vector<const WorkItem*>& items) const
{
    if (items.size() != items_.size())
        return false;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i]->scan_seq != items_[i].scan_seq || items[i]->path != items_[i].path ||
            items[i]->size != items_[i].size)
            return false;
    return true;
}

ParallelPacker::ParallelPacker(const ParallelPackSettings& settings)
    : settings_(settings), max_open_(open_file_budget()), workers_(settings.threads), pool_(settings.threads)
{
    // Files are written in order, so a worker whose job is done takes another only if the
    // window has one: a file that takes long at the head must not leave the others idle behind
    // a short window (measured: 16 files per worker left 8 workers at 300% on many small
    // files). The window holds at least two jobs per worker and, beyond that, up to
    // kAheadBytes of source per worker (small files are many jobs; their packed data waiting
    // to be written is what they cost) and kAheadJobs jobs per worker, while no more files
    // than half the process may open are or may yet be open (a job's file stays open from
    // its packing to its turn when the store fall-back or -os may read it; a file that packed
    // well is closed by its worker). Many small jobs ahead are what keeps the workers busy
    // while the scan is still listing files.
    const std::size_t threads = settings_.threads;
    least_ = 2 * threads + 2;
    most_ = std::max(least_, kAheadJobs * threads);
    // Refilled in steps of a few jobs per worker rather than one per file written: handing a
    // job to an idle worker wakes it, which the command thread pays for (measured on many
    // small files at 8 threads: a fifth of its time went to waking workers one file at a time).
    refill_below_ = most_ - std::min(most_ - least_, 4 * threads);
}

ParallelPacker::~ParallelPacker()
{
    pool_.stop();
    for (const std::shared_ptr<Job>& job : ahead_)
        job->out.abandon();
    if (current_)
        current_->out.abandon();
}

void ParallelPacker::submit_ahead()
{
    std::vector<WorkerPool::CostedJob> batch;
    while (next_item_ < items_.size() && ahead_.size() < most_ &&
           (ahead_.size() < least_ || ahead_bytes_ < kAheadBytes * settings_.threads) &&
           may_hold_open_.load(std::memory_order_relaxed) < std::max<std::size_t>(max_open_, 1)) {
        may_hold_open_.fetch_add(1, std::memory_order_relaxed);
        auto job = std::make_shared<Job>(kQueueLimit);
        job->item = items_[next_item_++];
        ahead_bytes_ += job->item.size;
        // The cost a worker's pick weighs: the bytes to pack and, for an empty or tiny file,
        // the opening and the stream's start and end.
        // A file of at most half the queue's limit packs into its queue without waiting.
        batch.push_back({[this, job](unsigned worker) { run_job(*job, worker); }, job->item.size + 4096,
                         job->item.size <= kQueueLimit / 2});
        ahead_.push_back(std::move(job));
    }
    pool_.submit_costed(std::move(batch));
}

std::shared_ptr<ParallelPacker::Job> ParallelPacker::take(const WorkItem& item)
{
    // The previous job has been written (its worker is done): a file it left open for the
    // command thread closes with it.
    if (current_ && current_->file.is_open())
        may_hold_open_.fetch_sub(1, std::memory_order_relaxed);
    current_.reset();
    // A window held back by the open-file budget may be empty until that release.
    if (ahead_.empty())
        submit_ahead();
    if (ahead_.empty() || ahead_.front()->item.scan_seq != item.scan_seq || ahead_.front()->item.path != item.path)
        return nullptr;
    current_ = std::move(ahead_.front());
    ahead_.pop_front();
    ahead_bytes_ -= current_->item.size;
    if (ahead_.size() < refill_below_)
        submit_ahead();
    return current_;
}

void ParallelPacker::wait_opened(Job& job, CommandHost& host)
{
    for (;;) {
        host.check_cancel();
        if (job.out.wait_ready(100))
            return;
    }
}

void ParallelPacker::run_job(Job& job, unsigned index)
{
    job.opened = job.file.open_read(job.item.path) == File::OpenResult::kOk;
    if (!job.opened) {
        job.open_errno = errno;
        may_hold_open_.fetch_sub(1, std::memory_order_relaxed);
    }
    job.out.mark_ready();
    if (!job.opened) {
        job.out.close();
        return;
    }
    if (!workers_[index])
        workers_[index] = std::make_unique<Worker>(pool_);
    Worker& w = *workers_[index];
    try {
        if (!w.pack) {
            w.pack = std::make_unique<engine::Pack>(settings_.win_size, w.channel);
            w.pack->set_multimedia(settings_.multimedia);
        }
        w.channel.start(job);
        w.pack->pack_file(/*solid=*/false, settings_.level_index);
        w.pack->finish();
        // The store fall-back reads the file again only when packing did not pay.
        if (!settings_.keep_files_open && w.channel.packed_count() <= job.result.size) {
            job.file.close();
            may_hold_open_.fetch_sub(1, std::memory_order_relaxed);
        }
    } catch (const JobStopped&) {
        w.pack.reset();          // left in the middle of a stream: the next file needs a fresh one
    } catch (...) {
        job.failure = std::current_exception();
        w.pack.reset();
    }
    job.out.close();
}

void ParallelPacker::write(Job& job, PendingHeader& queued, PendingHeaders& pending,
                           PackChannel& channel, CommandHost& host)
{
    // The hooks in the order the block encoder calls them for a file that is a stream of its own.
    pending.block_begin();
    pending.file_data_start();
    channel.begin_relayed_source();
    std::vector<std::uint8_t> piece;
    for (;;) {
        host.check_cancel();
        const PieceQueue::Got got = job.out.pop(piece, 100);
        channel.show_source_progress(job.read_count.load(std::memory_order_relaxed), job.item.size);
        if (got == PieceQueue::Got::kEnd)
            break;
        if (got == PieceQueue::Got::kPiece)
            channel.pack_write(piece.data(), piece.size());
    }
    if (job.failure)
        std::rethrow_exception(job.failure);
    if (job.read_failed) {
        host.report({}, msg::kReadError);
        error_exit(ErrorLevel::kFatal);
    }
    queued.source = job.result;
    pending.file_data_end();
    pending.block_end();
}

}  // namespace archiver::archive
