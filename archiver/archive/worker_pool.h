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

    // Command thread side: a piece, the end, or nothing yet after `wait_ms`.
    enum class Got { kPiece, kEnd, kNothingYet };
    Got pop(std::vector<std::uint8_t>& piece, unsigned wait_ms);
    // Releases a waiting worker for good (the pool is stopping).
    void abandon();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> pieces_;
    std::size_t buffered_ = 0;
    std::size_t limit_;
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
    // Jobs run in the order submitted (a free worker takes the oldest).
    void submit(std::function<void(unsigned worker)> job);
    // The same for several jobs, waking the workers once.
    void submit_all(std::vector<std::function<void(unsigned worker)>> jobs);
    void stop();
    bool is_stopping() const { return stopping_.load(std::memory_order_relaxed); }

private:
    void run(unsigned index);

    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<std::function<void(unsigned)>> jobs_;
    std::atomic<bool> stopping_{false};
    long creator_tid_ = 0;             // its priority is followed by every worker (-ibck)
    std::vector<std::thread> threads_;
};

}  // namespace archiver::archive
