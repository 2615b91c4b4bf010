#include "archiver/archive/worker_pool.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace archiver::archive {

namespace {

long current_tid()
{
    return static_cast<long>(::syscall(SYS_gettid));
}

// Signals that ask the command to stop, and those of writing, belong to the command thread:
// its handlers and its periodic check decide what they mean, and a question waiting on the
// terminal ends only when the signal interrupts that thread's read.
sigset_t command_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGALRM, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&set, s);
    return set;
}

// Priority is per thread on Linux: a worker takes the command thread's, also when it changes
// during the command (the windows' background mode lowers it while the command runs).
void follow_priority(long creator_tid)
{
    errno = 0;
    const int wanted = ::getpriority(PRIO_PROCESS, static_cast<id_t>(creator_tid));
    if (wanted == -1 && errno != 0)
        return;
    errno = 0;
    const int mine = ::getpriority(PRIO_PROCESS, 0);
    if (mine != wanted || errno != 0)
        ::setpriority(PRIO_PROCESS, 0, wanted);   // raising it may be refused: then it stays
}

}  // namespace

unsigned available_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

unsigned effective_threads(unsigned wanted)
{
    if (wanted >= 1 && wanted <= kMaxThreads)
        return wanted;
    const unsigned all = available_cpus();
    return all < kMaxThreads ? all : kMaxThreads;
}

bool PieceQueue::push(const std::uint8_t* data, std::size_t size)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return abandoned_ || buffered_ < limit_; });
    if (abandoned_)
        return false;
    pieces_.emplace_back(data, data + size);
    buffered_ += size;
    lock.unlock();
    changed_.notify_all();
    return true;
}

void PieceQueue::mark_ready()
{
    {
        std::lock_guard lock(mutex_);
        ready_ = true;
    }
    changed_.notify_all();
}

bool PieceQueue::wait_ready(unsigned wait_ms)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return ready_ || closed_; });
}

void PieceQueue::close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

PieceQueue::Got PieceQueue::pop(std::vector<std::uint8_t>& piece, unsigned wait_ms)
{
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(wait_ms),
                           [&] { return !pieces_.empty() || closed_; }))
        return Got::kNothingYet;
    if (pieces_.empty())
        return Got::kEnd;
    piece = std::move(pieces_.front());
    pieces_.pop_front();
    buffered_ -= piece.size();
    lock.unlock();
    changed_.notify_all();
    return Got::kPiece;
}

void PieceQueue::abandon()
{
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    changed_.notify_all();
}

WorkerPool::WorkerPool(unsigned threads) : creator_tid_(current_tid())
{
    // Blocked before the threads exist, so that none of them can take a signal even before
    // it first runs (a signal sent then once went to a worker that had not yet started, and a
    // question on the terminal never ended).
    struct MaskForNewThreads {
        sigset_t old;
        MaskForNewThreads()
        {
            const sigset_t blocked = command_signals();
            pthread_sigmask(SIG_BLOCK, &blocked, &old);
        }
        ~MaskForNewThreads() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
    } mask;
    threads_.reserve(threads);
    try {
        for (unsigned i = 0; i < threads; ++i)
            threads_.emplace_back([this, i] { run(i); });
    } catch (...) {
        // No destructor runs for a constructor that throws: the threads made so far end here.
        stop();
        for (std::thread& t : threads_)
            t.join();
        throw;
    }
}

WorkerPool::~WorkerPool()
{
    stop();
    for (std::thread& t : threads_)
        t.join();
}

void WorkerPool::submit(Job job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(job), 0, false});
        ++plain_waiting_;
    }
    work_.notify_one();
}

void WorkerPool::submit_all(std::vector<Job> jobs)
{
    if (jobs.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        for (Job& job : jobs)
            jobs_.push_back({std::move(job), 0, false});
        plain_waiting_ += jobs.size();
    }
    if (jobs.size() == 1)
        work_.notify_one();
    else
        work_.notify_all();
}

void WorkerPool::submit_costed(std::vector<CostedJob> jobs)
{
    if (jobs.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        for (CostedJob& job : jobs) {
            job.cost = std::max<std::uint64_t>(job.cost, 1);   // a cost of 0 marks a plain job
            any_cost_ = true;
            jobs_.push_back(std::move(job));
        }
    }
    // A woken worker goes on taking jobs until none waits, so one per few jobs keeps up with
    // short ones; long ones are handed over one or two at a time and wake a worker each.
    constexpr std::size_t kJobsPerWakeUp = 4;
    const std::size_t wakes = std::min<std::size_t>((jobs.size() + kJobsPerWakeUp - 1) / kJobsPerWakeUp,
                                                    threads_.size());
    if (wakes >= threads_.size())
        work_.notify_all();
    else
        for (std::size_t i = 0; i < wakes; ++i)
            work_.notify_one();
}

// Called with the lock held and jobs_ not empty.
WorkerPool::Job WorkerPool::take_job()
{
    std::size_t pick = 0;
    if (plain_waiting_ > 0) {
        // Wanted at once (the command thread waits for it): before any work ahead.
        while (jobs_[pick].cost != 0)
            ++pick;
        --plain_waiting_;
    } else if (any_cost_) {
        // Slack of job k, in units of cost times workers: the work queued before it, which
        // the workers share, less its own cost, which one worker does alone. Only the first
        // jobs are looked at: beyond them a job's slack is large whatever its cost.
        constexpr std::size_t kLookAhead = 256;
        const auto workers = static_cast<double>(threads_.size());
        double before = 0;
        double best = 0;
        const std::size_t n = std::min(jobs_.size(), kLookAhead);
        for (std::size_t k = 0; k < n; ++k) {
            const double slack = before - static_cast<double>(jobs_[k].cost) * workers;
            if (k == 0 || (jobs_[k].may_start_early && slack < best)) {
                best = slack;
                pick = k;
            }
            before += static_cast<double>(jobs_[k].cost);
        }
    }
    Job job = std::move(jobs_[pick].job);
    jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(pick));
    if (jobs_.empty())
        any_cost_ = false;
    return job;
}

void WorkerPool::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
        any_cost_ = false;
        plain_waiting_ = 0;
    }
    work_.notify_all();
}

void WorkerPool::run(unsigned index)
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                return;
            job = take_job();
        }
        follow_priority(creator_tid_);
        job(index);
    }
}

}  // namespace archiver::archive
