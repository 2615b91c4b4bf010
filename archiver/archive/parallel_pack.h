// Compression of the files of a non-solid archive on worker threads. Every file of such an
// archive starts a fresh stream, so a worker with its own Pack produces exactly the bytes the
// command thread's Pack would; the command thread takes the files in the archive's order and
// writes each one's packed data through the same PendingHeaders and PackChannel as before
// (header space, cipher, store fall-back, messages), so the archive is byte for byte the one a
// single thread writes. Files are opened by the command thread a few ahead of the one being
// written; the memory held is one Pack per worker plus the packed bytes of the files done
// ahead of the one being written (a bounded queue each, and a bounded window of files).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <vector>

#include "archiver/archive/command_host.h"
#include "archiver/archive/file.h"
#include "archiver/archive/pack_channel.h"
#include "archiver/archive/pending_headers.h"
#include "archiver/archive/scan_tree.h"
#include "archiver/archive/worker_pool.h"
#include "archiver/engine/pack.h"

namespace archiver::archive {

struct ParallelPackSettings {
    std::uint32_t win_size = 1u << 20;
    engine::Multimedia multimedia = engine::Multimedia::off;
    int level_index = 2;
    unsigned threads = 2;
};

class ParallelPacker {
public:
    // One file to compress: opened by the command thread, read and packed by a worker.
    struct Job {
        const WorkItem* item = nullptr;
        File file;
        bool opened = false;
        int open_errno = 0;                // why it could not be opened
        PieceQueue out;                    // pack_write calls, one piece each, in order
        std::atomic<std::uint64_t> read_count{0};   // for the progress display
        // Written by the worker before out.close(), read after the end was popped.
        SourceResult result;
        bool read_failed = false;
        std::exception_ptr failure;
        explicit Job(std::size_t limit) : out(limit) {}
    };

    // `items`: the files the command will add, in the order it adds them (each must reach
    // take() in this order).
    ParallelPacker(const ParallelPackSettings& settings, std::vector<const WorkItem*> items);
    ~ParallelPacker();
    ParallelPacker(const ParallelPacker&) = delete;
    ParallelPacker& operator=(const ParallelPacker&) = delete;

    // The job of `item`, opened and being packed; null when `item` was not planned.
    std::shared_ptr<Job> take(const WorkItem& item);
    // Writes the job's packed data as the block encoder would for a non-solid file, filling
    // `queued`'s source result; waits for the worker with the command's periodic check.
    void write(Job& job, PendingHeader& queued, PendingHeaders& pending, PackChannel& channel,
               CommandHost& host);

private:
    struct Worker;
    void submit_ahead();
    void run_job(Job& job, unsigned worker);

    ParallelPackSettings settings_;
    std::vector<const WorkItem*> items_;
    std::size_t next_item_ = 0;
    std::deque<std::shared_ptr<Job>> ahead_;
    std::uint64_t ahead_bytes_ = 0;                  // source sizes of the jobs in ahead_
    std::size_t max_open_;                           // files the window may hold open
    std::shared_ptr<Job> current_;
    std::vector<std::unique_ptr<Worker>> workers_;   // each touched by its own thread only
    WorkerPool pool_;                                 // last: joined before the jobs go
};

}  // namespace archiver::archive
