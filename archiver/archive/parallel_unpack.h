// Decoding the entries of a non-solid archive on worker threads. Each such entry is a stream
// of its own, so a worker with its own Unpack decodes it exactly as the command thread would.
// A second reader of the archive, on the command thread and silent (the first one reports
// every damaged header in its place), finds the entries the command will want a few ahead of
// it and hands them to the workers; the command thread still walks the archive, asks its
// questions, creates each output through the safe path and takes the decoded bytes of the
// entry it has reached, so messages, questions and the error list keep the archive's order.
// Entries that are encrypted, stored, of the older method, split or flagged solid are decoded
// by the command thread as before.
//
// When extracting to a file system that has unnamed temporaries, a worker also writes the
// entry: it makes an unnamed temporary in the destination folder, writes the decoded bytes
// and sets the time and mode. The command thread, at the entry, still decides where it goes
// (folders, the target, the question), checks it, restores its security data and streams and
// gives it its name in the target's folder (a link into another folder of the same file
// system), so nothing appears under a name out of order, and a cancel or kill leaves nothing:
// the temporaries have no name until then.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "archiver/archive/archive.h"
#include "archiver/archive/command_host.h"
#include "archiver/archive/data_channel.h"
#include "archiver/archive/file.h"
#include "archiver/archive/names.h"
#include "archiver/archive/worker_pool.h"

namespace archiver::archive {

class ParallelUnpacker {
public:
    struct Job {
        std::uint64_t data_pos = 0;
        std::uint64_t packed_size = 0;
        std::uint64_t unpacked_size = 0;
        bool stored = false;               // copied, not decoded
        bool keep_bytes = true;            // false when testing: only the CRC is wanted
        PieceQueue out;
        std::atomic<std::uint64_t> read_count{0};   // packed bytes read, for the progress display
        std::atomic<bool> dropped{false};           // the command passed the entry by
        // Written by the worker before out.close(), read after the end was popped.
        std::uint32_t crc = 0;             // stored form
        std::uint64_t written = 0;
        bool read_failed = false;
        std::exception_ptr failure;
        // Written by a worker (files(): every job): the output, unnamed until the command
        // renames it; the errno of its creation when that failed (nothing was decoded), or
        // of a write that failed.
        bool to_file = false;
        std::int64_t mtime = 0;
        unsigned mode = 0;
        File file;
        int create_error = 0;
        int write_error = 0;
        explicit Job(std::size_t limit) : out(limit) {}
    };

    // Where workers write outputs: the destination folder, open, and the mode of an entry's
    // output (computed on the command thread: it reads the umask). Null: bytes are queued.
    struct OutputFiles {
        const Folder* root = nullptr;
        std::function<unsigned(const FileHeader&)> mode;
    };

    // `wanted`: whether the command will decode an entry (its selection rules); `archive`
    // stays open for as long as this object lives, and its file is what the workers read.
    ParallelUnpacker(Archive& archive, const std::filesystem::path& path, const OemConverter& names,
                     std::function<bool(const FileHeader&, const std::string&)> wanted,
                     bool testing, unsigned threads, OutputFiles files);
    ~ParallelUnpacker();
    ParallelUnpacker(const ParallelUnpacker&) = delete;
    ParallelUnpacker& operator=(const ParallelUnpacker&) = delete;

    // Whether `archive` is the one this object reads ahead in.
    bool reads(const Archive& archive) const { return &archive == &archive_; }
    // Whether the entry qualifies for a worker at all.
    static bool suits(const FileHeader& h);
    // Whether workers write the outputs (every job's bytes are then in its file).
    bool writes_files() const { return files_.root != nullptr; }
    // Whether the entry gets a job here: suits(), and when workers write the outputs, a
    // stored entry too (copying it is cheap, making its file is not).
    bool takes(const FileHeader& h) const;
    // Whether unnamed temporaries can be made in `root` (the test leaves none behind).
    static bool unnamed_temporaries_work(const Folder& root);
    // The job of the entry whose data starts at `data_pos`; null when it has none (it is then
    // decoded as before). Jobs of entries before it are dropped.
    std::shared_ptr<Job> take(std::uint64_t data_pos);
    // Hands the job's bytes to `channel` (set up for the entry as for a decode) and leaves
    // the CRC and count there, waiting for the worker with the command's periodic check.
    void deliver(Job& job, DataChannel& channel, CommandHost& host);

private:
    struct Worker;
    void submit_ahead();
    void forget_front();
    void run_job(Job& job, unsigned worker);

    Archive& archive_;
    // The look-ahead reader: its own Archive on the same file, reporting to nobody.
    std::unique_ptr<CommandHost> quiet_;
    std::unique_ptr<Archive> ahead_reader_;
    bool ahead_done_ = false;
    const OemConverter& names_;
    std::function<bool(const FileHeader&, const std::string&)> wanted_;
    bool testing_;
    unsigned threads_;
    OutputFiles files_;
    std::size_t most_files_ = 0;                     // outputs open at once: the descriptor limit
    std::deque<std::shared_ptr<Job>> ahead_;
    std::uint64_t ahead_bytes_ = 0;                  // output the jobs in ahead_ may queue
    std::shared_ptr<Job> current_;
    std::vector<std::unique_ptr<Worker>> workers_;   // each touched by its own thread only
    WorkerPool pool_;                                 // last: joined before the jobs go
};

}  // namespace archiver::archive
