// The worker pool and its piece queues: pieces arrive in order however the jobs interleave, a
// full queue holds its worker back until it is read, abandoning a queue or stopping the pool
// releases a waiting worker, every worker takes the priority of the thread that made the
// pool (so background mode keeps them all idle), and costed jobs start by least slack.
#include "archiver/archive/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace archiver::archive {
namespace {

std::vector<std::uint8_t> drain(PieceQueue& q)
{
    std::vector<std::uint8_t> all, piece;
    for (;;) {
        const PieceQueue::Got got = q.pop(piece, 60000);
        if (got == PieceQueue::Got::kEnd)
            return all;
        if (got == PieceQueue::Got::kPiece)
            all.insert(all.end(), piece.begin(), piece.end());
    }
}

TEST(WorkerPool, JobsDeliverTheirPiecesInOrderThroughSmallQueues)
{
    constexpr int kJobs = 24;
    std::vector<std::unique_ptr<PieceQueue>> queues;
    for (int j = 0; j < kJobs; ++j)
        queues.push_back(std::make_unique<PieceQueue>(/*limit_bytes=*/64));
    {
        WorkerPool pool(4);
        // The first half one by one, the rest handed over at once.
        std::vector<std::function<void(unsigned)>> batch;
        for (int j = 0; j < kJobs; ++j) {
            auto job = [&queues, j](unsigned) {
                for (int i = 0; i < 200; ++i) {
                    const std::uint8_t b[3] = {static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(i),
                                               static_cast<std::uint8_t>(i >> 8)};
                    ASSERT_TRUE(queues[static_cast<std::size_t>(j)]->push(b, sizeof b));
                }
                queues[static_cast<std::size_t>(j)]->close();
            };
            if (j < kJobs / 2)
                pool.submit(job);
            else
                batch.emplace_back(job);
        }
        pool.submit_all(std::move(batch));
        for (int j = 0; j < kJobs; ++j) {
            SCOPED_TRACE(j);
            const std::vector<std::uint8_t> got = drain(*queues[static_cast<std::size_t>(j)]);
            ASSERT_EQ(got.size(), 600u);
            for (int i = 0; i < 200; ++i) {
                EXPECT_EQ(got[static_cast<std::size_t>(i) * 3], j);
                EXPECT_EQ(got[static_cast<std::size_t>(i) * 3 + 1], static_cast<std::uint8_t>(i));
            }
        }
    }
}

TEST(WorkerPool, AbandonAndStopReleaseWaitingWorkers)
{
    // One piece fills the queue; the next push waits for room that never comes until the
    // queue is abandoned (or is refused at once when the abandon came first).
    PieceQueue full(8);
    std::atomic<int> accepted{0};
    std::atomic<bool> started_second{false};
    {
        WorkerPool pool(2);
        pool.submit([&](unsigned) {
            const std::uint8_t b[8] = {};
            for (int i = 0; i < 1000 && full.push(b, sizeof b); ++i)
                ++accepted;
            full.close();
        });
        // The event itself: the first piece is in (bounded, never a sleep for time to pass).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (accepted == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        full.abandon();
        pool.stop();
        pool.submit([&](unsigned) { started_second = true; });   // never runs once stopping
    }   // joins: a worker still waiting would hang here
    EXPECT_EQ(accepted, 1);
    EXPECT_FALSE(started_second);
}

// Costed jobs: a long one that may start early goes first (the short ones before it are done
// by the time the consumer reaches it), short ones keep their order, and a long one that must
// not start early (its output could fill its queue) waits for its turn. Plain jobs stay FIFO
// and go before costed ones, also when submitted after them.
TEST(WorkerPool, CostedJobsStartByLeastSlack)
{
    for (const bool costed : {true, false}) {
        SCOPED_TRACE(costed);
        std::vector<char> order;     // one worker: appended by one thread, read after the join
        std::atomic<int> ran{0};
        PieceQueue done(1);
        PieceQueue go(1);            // holds the worker until every job is queued
        {
            WorkerPool pool(1);
            const auto job = [&](char name) {
                return [&, name](unsigned) {
                    order.push_back(name);
                    if (++ran == 6)
                        done.close();
                };
            };
            std::vector<std::uint8_t> piece;
            pool.submit([&](unsigned) {
                while (!go.wait_ready(60000)) {
                }
                order.push_back('x');
                ++ran;
            });
            if (costed) {
                pool.submit_costed({{job('a'), 10, true},
                                    {job('b'), 10, true},
                                    {job('c'), 1000, true},
                                    {job('d'), 1000, false}});
            } else {
                for (char name : {'a', 'b', 'c', 'd'})
                    pool.submit(job(name));
            }
            pool.submit(job('e'));
            go.mark_ready();
            while (done.pop(piece, 60000) != PieceQueue::Got::kEnd) {
            }
        }
        EXPECT_EQ(std::string(order.begin(), order.end()), costed ? "xecabd" : "xabcde");
    }
}

TEST(WorkerPool, WorkersFollowTheCreatorsPriority)
{
    // In a thread of its own: raising the niceness cannot be undone without privileges.
    int seen = -100;
    int creator = -100;
    // The workers exist before the change (new threads would simply inherit it), as when the
    // windows switch to background mode while a command runs.
    std::thread creator_thread([&] {
        PieceQueue done(1 << 10);
        WorkerPool pool(2);
        ::setpriority(PRIO_PROCESS, 0, 19);
        creator = ::getpriority(PRIO_PROCESS, 0);
        pool.submit([&](unsigned) {
            seen = ::getpriority(PRIO_PROCESS, 0);
            done.close();
        });
        std::vector<std::uint8_t> piece;
        while (done.pop(piece, 60000) != PieceQueue::Got::kEnd) {
        }
    });
    creator_thread.join();
    EXPECT_EQ(creator, 19);
    EXPECT_EQ(seen, 19);
}

TEST(WorkerPool, ThreadCountDefaultsToTheAffinityMask)
{
    EXPECT_GE(available_cpus(), 1u);
    EXPECT_EQ(effective_threads(3), 3u);
    EXPECT_EQ(effective_threads(0), std::min(available_cpus(), kMaxThreads));
    EXPECT_EQ(effective_threads(kMaxThreads + 1), std::min(available_cpus(), kMaxThreads));
}

}  // namespace
}  // namespace archiver::archive
