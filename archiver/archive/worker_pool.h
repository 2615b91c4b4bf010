// Threads for the commands that compress or decode many entries at once. The command thread
// stays the only one that talks to the host (messages, questions, progress) and writes the
// archive or the outputs; workers only run an engine over their own buffers. Each job hands
// its output to the command thread as a PieceQueue, which the command thread reads in the
// archive's order, so what is written never depends on how many workers there are.
//
// Stopping: stop() (and the destructor) makes every waiting call return false at once and
// every worker leave after its current job; a job that checks is_stopping() ends early.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace archiver::archive {

// The number of CPUs this process may run on (its affinity mask), at least 1.
unsigned available_cpus();

// The thread count a command uses: `wanted` when it is 1..kMaxThreads, else all CPUs the
// process may use (0 means "all").
inline constexpr unsigned kMaxThreads = 64;
unsigned effective_threads(unsigned wanted);

// Pieces of one job's output, in the order the job produced them. The worker waits while more
// than the limit is buffered, so a job ahead of the one being written costs bounded memory; the
// job being written never waits long, since the command thread is emptying it.
class PieceQueue {
public:
    explicit PieceQueue(std::size_t limit_bytes) : limit_(limit_bytes) {}

    // Worker side. push waits for room; false once the pool is stopping.
    bool push(const std::uint8_t* data, std::size_t size);
    void close();                      // the job is complete (also after a failure)

    // Worker side, before any piece: the job has done what it does first (opened its source),
    // and what it wrote before this call may be read by the command thread.
    void mark_ready();

    // Command thread side: a piece, the end, or nothing yet after `wait_ms`.
    enum class Got { kPiece, kEnd, kNothingYet };
    Got pop(std::vector<std::uint8_t>& piece, unsigned wait_ms);
    // True once mark_ready() or close() was called; false after `wait_ms` without either.
    bool wait_ready(unsigned wait_ms);
    // Releases a waiting worker for good (the pool is stopping).
    void abandon();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> pieces_;
    std::size_t buffered_ = 0;
    std::size_t limit_;
    bool ready_ = false;
    bool closed_ = false;
    bool abandoned_ = false;
};

class WorkerPool {
public:
    // `threads` workers; each job receives the index (0..threads-1) of the worker running it,
    // so per-worker engines can be kept in a vector beside the pool.
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned size() const { return static_cast<unsigned>(threads_.size()); }
    using Job = std::function<void(unsigned worker)>;
    // Jobs without a cost run in the order submitted (a free worker takes the oldest), and
    // before every costed job: they are wanted at once (the pieces of a file the command
    // thread packs itself), the costed ones are work ahead.
    void submit(Job job);
    // The same for several jobs, waking the workers once.
    void submit_all(std::vector<Job> jobs);
    // Jobs whose results are consumed in the order submitted, `cost` being the work each
    // takes (bytes, say). A free worker takes the waiting job with the least slack: the one
    // whose consumer will reach it soonest for the time it takes, so that a long job starts
    // early enough not to hold up the ones behind it, and a short one near the head still
    // runs in time. Only a job that can never wait for its consumer (its whole output fits
    // its queue) may start before older ones: were workers waiting on full queues of later
    // jobs while an earlier one had not started, the consumer would wait for that one forever.
    // All are handed over under one lock, waking one idle worker per few jobs (each wake-up is
    // a system call and an interrupt the submitting thread pays for).
    struct CostedJob {
        Job job;
        std::uint64_t cost = 0;
        bool may_start_early = false;
    };
    void submit_costed(std::vector<CostedJob> jobs);
    void stop();
    bool is_stopping() const { return stopping_.load(std::memory_order_relaxed); }

private:
    void run(unsigned index);
    Job take_job();

    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<CostedJob> jobs_;
    bool any_cost_ = false;            // some waiting job has a cost: pick by slack
    std::size_t plain_waiting_ = 0;    // waiting jobs without a cost (submit()): taken first
    std::atomic<bool> stopping_{false};
    long creator_tid_ = 0;             // its priority is followed by every worker (-ibck)
    std::vector<std::thread> threads_;
};

}  // namespace archiver::archive
