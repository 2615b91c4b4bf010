// The structure scan's acceptance tests, one row per limit on each side of it. Suspicious
// headers are accepted here, so only the tests themselves decide; a header that fails one of
// them is not found, one just inside every limit is.
#include <gtest/gtest.h>

#include "archiver/archive/archive.h"
#include "archiver/archive/repair.h"
#include "archiver/testing/archive_writer.h"
#include "archiver/testing/recording_host.h"
#include "archiver/testing/temp_dir.h"

namespace archiver::archive {
namespace {

using testing::ArchiveWriter;
using testing::bytes_of;
using testing::RecordingHost;
using testing::TempDir;
using testing::TestEntry;

class AcceptingRepair : public RepairHost {
public:
    void log(int, std::initializer_list<std::string_view>) override {}
    SuspiciousAnswer ask_suspicious_header(const std::string&) override
    {
        ++suspicious;
        return SuspiciousAnswer::kAcceptAll;
    }
    bool ask_rebuild() override { return true; }
    bool ask_mark_solid(bool) override { return false; }
    int suspicious = 0;
};

struct ScanCase {
    const char* what;
    std::uint8_t unpack_version = 20;
    std::uint8_t method = '0';
    std::uint8_t host_os = 2;
    std::size_t name_size = 5;
    int header_size_change = 0;       // added to the stored header_size
    bool comment_flag = false;        // flag 0x08 without a comment block behind the name
    bool found = true;
};

TEST(RepairScan, AcceptanceTests)
{
    const ScanCase cases[] = {
        {.what = "an ordinary header"},
        {.what = "version 15", .unpack_version = 15},
        {.what = "version 40", .unpack_version = 40},
        {.what = "version 14", .unpack_version = 14, .found = false},
        {.what = "version 41", .unpack_version = 41, .found = false},
        {.what = "method 8", .method = '8'},
        {.what = "method 9", .method = '9', .found = false},
        {.what = "method below 0", .method = '/', .found = false},
        {.what = "host 32", .host_os = 32},
        {.what = "host 33", .host_os = 33, .found = false},
        {.what = "name of 300 bytes", .name_size = 300},
        {.what = "name of 301 bytes", .name_size = 301, .found = false},
        {.what = "header longer than fixed part and name", .header_size_change = 1, .found = false},
        {.what = "header shorter than fixed part and name", .header_size_change = -1, .found = false},
        {.what = "comment flag without a comment block", .comment_flag = true, .found = false},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ArchiveWriter w;
        TestEntry e;
        e.name = std::string(c.name_size - 4, 'n') + ".txt";
        e.data = bytes_of("the data of the entry");
        e.unpack_version = c.unpack_version;
        e.method = c.method;
        e.host_os = c.host_os;
        w.add(e);
        std::vector<std::uint8_t> bytes = w.bytes();
        const std::size_t header = kMarkerSize + kMainHeaderSize;
        ASSERT_EQ(bytes[header + 2], kFileBlock);
        if (c.header_size_change != 0) {
            const auto size = static_cast<std::uint16_t>(get16(bytes.data() + header + 5) + c.header_size_change);
            bytes[header + 5] = static_cast<std::uint8_t>(size);
            bytes[header + 6] = static_cast<std::uint8_t>(size >> 8);
        }
        if (c.comment_flag)
            bytes[header + 3] |= kFileComment;
        testing::write_file(dir / "in.qza", std::string(bytes.begin(), bytes.end()));

        RecordingHost host;
        AcceptingRepair answers;
        RepairSettings s;
        s.archive = dir / "in.qza";
        s.folder = dir.path();
        s.overwrite = 1;
        const RepairResult r = repair_archive(host, answers, s);
        EXPECT_TRUE(r.rebuilt);
        EXPECT_EQ(r.files_found, c.found ? 1u : 0u);
        if (c.found) {
            // The rebuilt archive is the original: marker, main header, the header and its data.
            const std::string out = testing::read_file(dir / kRebuiltName);
            EXPECT_TRUE(out == std::string(bytes.begin(), bytes.end()));
        }
    }
}

}  // namespace
}  // namespace archiver::archive
