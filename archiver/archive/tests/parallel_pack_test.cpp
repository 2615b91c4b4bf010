// The workers' side of a non-solid add, in process: a worker opens its own file, so a file
// that went away after the scan is reported as unopened at its turn while the files around it
// are packed; a file that grew or shrank since the scan is read to the scanned size at most and
// marked as changed; and a file is closed by its worker once packing paid, but stays open for
// the store fall-back (which then stores it) and for -os/-ow.
#include "archiver/archive/parallel_pack.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "archiver/archive/format_constants.h"
#include "archiver/archive/pending_headers.h"
#include "archiver/engine/crc32.h"
#include "archiver/testing/archive_writer.h"
#include "archiver/testing/recording_host.h"
#include "archiver/testing/sample_data.h"
#include "archiver/testing/temp_dir.h"
#include "archiver/testing/temp_output.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;
using archive::ParallelPacker;
using archive::WorkItem;

struct FileCase {
    const char* name;
    std::string content;           // what is on disk when the workers read it
    std::uint64_t scanned_size;    // what the scan saw
    bool exists;
    bool stored;                   // packing did not pay: the fall-back stores it
};

TEST(ParallelPack, WorkersOpenTheirFilesAndReportWhatTheyFound)
{
    const std::vector<std::uint8_t> noise = seeded_bytes(65537, 5);
    const std::string text(20000, 'z');
    const std::vector<FileCase> cases = {
        {"first.txt", text, text.size(), true, false},
        {"gone.txt", "", 100, false, false},                           // removed after the scan
        {"grown.txt", "0123456789abcdefghij", 10, true, true},
        {"shrunk.txt", "0123456789", 30, true, true},
        {"noise.bin", std::string(noise.begin(), noise.end()), noise.size(), true, true},
        {"last.txt", text, text.size(), true, false},
    };
    for (const bool keep_open : {false, true}) {
        SCOPED_TRACE(keep_open ? "-os" : "plain");
        TempDir dir;
        std::vector<WorkItem> items(cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            items[i].path = dir / cases[i].name;
            items[i].entry_name = cases[i].name;
            items[i].size = cases[i].scanned_size;
            if (cases[i].exists)
                write_file(items[i].path, cases[i].content);
        }
        RecordingHost host;
        TempOutput output(host, dir.path());
        ASSERT_TRUE(output.is_open);
        archive::PackChannel& channel = *output.channel;
        archive::PendingHeaders pending(host, *output.out, channel, "a.qza");
        pending.set_store_allowed(true);
        // The header is gone from the queue once written: what it said is kept here.
        archive::PendingHeader written;
        pending.set_on_written([&](const archive::PendingHeader& p) { written = p; });

        archive::ParallelPackSettings settings;
        settings.threads = 3;
        settings.keep_files_open = keep_open;
        std::vector<const WorkItem*> planned;
        for (const WorkItem& item : items)
            planned.push_back(&item);
        ParallelPacker packer(settings, planned);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const FileCase& c = cases[i];
            SCOPED_TRACE(c.name);
            const std::shared_ptr<ParallelPacker::Job> job = packer.take(items[i]);
            ASSERT_TRUE(job);
            ParallelPacker::wait_opened(*job, host);
            EXPECT_EQ(job->opened, c.exists);
            if (!c.exists) {
                EXPECT_EQ(job->open_errno, ENOENT);
                continue;
            }
            archive::PendingHeader p;
            p.header.flags = archive::kLongBlock;
            p.header.method = archive::kMethodStored + 3;
            p.header.file_name = c.name;
            p.header.name_size = static_cast<std::uint16_t>(p.header.file_name.size());
            p.stored_name = p.header.file_name;
            p.display_name = c.name;
            p.file = &job->file;
            archive::PendingHeader& queued = pending.queue(std::move(p));
            packer.write(*job, queued, pending, channel, host);
            const archive::PendingHeader& w = written;
            const std::string read = c.content.substr(0, static_cast<std::size_t>(c.scanned_size));
            EXPECT_TRUE(w.source.done);
            EXPECT_EQ(w.source.size, read.size());
            EXPECT_EQ(w.source.crc, engine::crc32_of(bytes_of(read)));
            EXPECT_EQ(w.source.changed, read.size() != c.content.size() || c.scanned_size != read.size());
            EXPECT_EQ(w.header.method, c.stored ? archive::kMethodStored : archive::kMethodStored + 3);
            EXPECT_EQ(job->file.is_open(), keep_open || c.stored);
        }
        EXPECT_TRUE(host.messages.empty());
    }
}

// Files handed to the packer while the scan finds them: the plan made afterwards is checked
// against them (same files, same order), and the jobs are taken in that order.
TEST(ParallelPack, FilesHandedOverDuringTheScanAreCheckedAgainstThePlan)
{
    TempDir dir;
    std::vector<WorkItem> items(5);
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].path = dir / std::string("f").append(std::to_string(i));
        items[i].size = 1000 * i;
        items[i].scan_seq = i;
        write_file(items[i].path, std::string(items[i].size, static_cast<char>('a' + i)));
    }
    archive::ParallelPackSettings settings;
    settings.threads = 2;
    ParallelPacker packer(settings);
    for (const WorkItem& item : items)
        packer.add(item);
    packer.end_of_list();

    std::vector<const WorkItem*> plan;
    for (const WorkItem& item : items)
        plan.push_back(&item);
    EXPECT_TRUE(packer.planned_as(plan));
    std::vector<const WorkItem*> swapped = plan;
    std::swap(swapped[1], swapped[2]);
    EXPECT_FALSE(packer.planned_as(swapped));
    EXPECT_FALSE(packer.planned_as({plan.begin(), plan.end() - 1}));
    WorkItem grown = items[3];
    grown.size += 1;
    std::vector<const WorkItem*> other = plan;
    other[3] = &grown;
    EXPECT_FALSE(packer.planned_as(other));

    RecordingHost host;
    EXPECT_FALSE(packer.take(items[1]));         // not the next one
    for (const WorkItem& item : items) {
        SCOPED_TRACE(item.path.string());
        const std::shared_ptr<ParallelPacker::Job> job = packer.take(item);
        ASSERT_TRUE(job);
        ParallelPacker::wait_opened(*job, host);
        EXPECT_TRUE(job->opened);
        std::vector<std::uint8_t> piece;
        while (job->out.pop(piece, 60000) != archive::PieceQueue::Got::kEnd) {
        }
        EXPECT_EQ(job->result.size, item.size);
        EXPECT_FALSE(job->result.changed);
    }
}

}  // namespace
}  // namespace archiver::testing
