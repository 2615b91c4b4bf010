// Compression of the files of a non-solid archive on worker threads. Every file of such an
// archive starts a fresh stream, so a worker with its own Pack produces exactly the bytes the
// command thread's Pack would; the command thread takes the files in the archive's order and
// writes each one's packed data through the same PendingHeaders and PackChannel as before
// (header space, cipher, store fall-back, messages), so the archive is byte for byte the one a
// single thread writes. A worker opens its file, packs it and closes it again unless the
// command thread may still read it (the store fall-back, -os/-ow); the command thread only
// hands out a window of files ahead of the one being written and relays their output. The
// memory held is one Pack per worker plus the packed bytes of the files done ahead of the one
// being written (a bounded queue each, and a bounded window of files).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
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
    bool keep_files_open = false;   // the command reads each file's own data (-os, -ow)
};

class ParallelPacker {
public:
    // What a job needs of its work item: a copy, since the scan's list still grows (and is
    // then reordered) while the first files are packed.
    struct Planned {
        std::filesystem::path path;
        std::uint64_t size = 0;        // as scanned: never read past
        std::size_t scan_seq = 0;      // identifies the item at take()
    };
    // One file to compress: opened, read and packed by a worker.
    struct Job {
        Planned item;
        File file;
        // Written by the worker before out.mark_ready(): read after wait_opened().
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
    ParallelPacker(const ParallelPackSettings& settings, const std::vector<const WorkItem*>& items);
    // Files are added while the scan finds them (add), in the order the command will take
    // them if planned_as() says so afterwards; end_of_list() when the scan is done.
    explicit ParallelPacker(const ParallelPackSettings& settings);
    void add(const WorkItem& item);
    void end_of_list();
    // Whether `items` is the list added, in the same order (else the jobs are of no use).
    bool planned_as(const std::vector<const WorkItem*>& items) const;
    ~ParallelPacker();
    ParallelPacker(const ParallelPacker&) = delete;
    ParallelPacker& operator=(const ParallelPacker&) = delete;

    // The job of `item`, handed to the workers; null when `item` was not planned.
    std::shared_ptr<Job> take(const WorkItem& item);
    // Waits (with the command's periodic check) until the job's worker has opened its file or
    // failed to: then job.opened and job.open_errno hold.
    static void wait_opened(Job& job, CommandHost& host);
    // Writes the job's packed data as the block encoder would for a non-solid file, filling
    // `queued`'s source result; waits for the worker with the command's periodic check.
    void write(Job& job, PendingHeader& queued, PendingHeaders& pending, PackChannel& channel,
               CommandHost& host);

private:
    struct Worker;
    void submit_ahead();
    void run_job(Job& job, unsigned worker);

    ParallelPackSettings settings_;
    std::vector<Planned> items_;
    std::size_t next_item_ = 0;
    std::deque<std::shared_ptr<Job>> ahead_;
    std::uint64_t ahead_bytes_ = 0;                  // source sizes of the jobs in ahead_
    std::size_t max_open_;                           // files the window may hold open
    // Jobs handed out whose file is open or may yet be opened: counted up when a job is
    // submitted, down by its worker when the open fails or it closes the file, else by take()
    // when the next job replaces it.
    std::atomic<std::size_t> may_hold_open_{0};
    std::size_t least_ = 0;                          // jobs the window always holds (if any)
    std::size_t most_ = 0;                           // jobs it never passes
    std::size_t refill_below_ = 0;                   // refilled only when shorter than this
    std::shared_ptr<Job> current_;
    std::vector<std::unique_ptr<Worker>> workers_;   // each touched by its own thread only
    WorkerPool pool_;                                 // last: joined before the jobs go
};

}  // namespace archiver::archive
