// The recovery record against the shared vectors (written by an independent encoder): each
// record there reads back and matches its data, and recomputed here over the same bytes it
// comes out byte for byte the same, which pins the sector count, the uncomplemented checks and
// the parity layout. Hostile records are damage, not a division or a huge allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "archiver/archive/archive.h"
#include "archiver/archive/recovery_record.h"
#include "archiver/testing/recording_host.h"
#include "archiver/testing/temp_dir.h"
#include "archiver/testing/test_vectors.h"

namespace archiver::archive {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::RecordingHost;
using testing::TempDir;
using testing::write_file;

std::optional<RecoveryRecord> load(File& f, std::uint64_t pos)
{
    return load_recovery_record([&](std::uint64_t at, void* buf, std::size_t n) { return f.read_at(at, buf, n); },
                                pos, f.size());
}

TEST(RecoveryRecord, SectorCountFollowsBothLimits)
{
    struct Case { std::uint64_t size; unsigned requested; unsigned sectors; };
    for (const Case c : {Case{1000, 0, 2}, Case{20, 0, 1}, Case{65536 * 10, 0, 12}, Case{1000, 5, 2},
                         Case{100000, 7, 7}, Case{std::uint64_t{1} << 40, 0, 4096},
                         Case{std::uint64_t{1} << 40, 9000, 4096}}) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(recovery_sector_count(c.size, c.requested), c.sectors);
    }
    // A 1,000-byte archive gets 2 parity sectors and 2 sector checks.
    EXPECT_EQ(recovery_record_size(1000, 0), kProtectHeaderSize + 2 * 512 + 2 * 2);
}

// Every volume of the vectors with a record: found by the block chain, consistent with its data,
// and rebuilt identically from the bytes before it with the manifest's sector count.
TEST(RecoveryRecord, VectorsReadAndRecomputeByteForByte)
{
    const std::optional<fs::path> vectors = testing::vectors_dir();
    if (!vectors)
        GTEST_SKIP() << "shared vectors absent";
    struct Case { const char* file; unsigned requested; };
    for (const Case c : {Case{"recovery.qza", 0}, Case{"recovery_volumes.qza", 3}, Case{"recovery_volumes.q00", 3}}) {
        SCOPED_TRACE(c.file);
        const fs::path path = *vectors / c.file;
        File f;
        ASSERT_EQ(f.open_read(path), File::OpenResult::kOk);
        const std::optional<std::uint64_t> pos = find_protect_block_by_chain(f);
        ASSERT_TRUE(pos);
        const std::optional<RecoveryRecord> record = load(f, *pos);
        ASSERT_TRUE(record);
        EXPECT_TRUE(recovery_record_matches(f, *record));
        EXPECT_EQ(record->header.recovery_sectors, recovery_sector_count(*pos, c.requested));

        const std::string original = read_file(path);
        TempDir dir;
        File copy;
        ASSERT_TRUE(copy.create(dir / "copy.qza"));
        ASSERT_TRUE(copy.write(original.data(), *pos));
        RecordingHost host;
        append_recovery_record(host, copy, "copy.qza", kMarkerSize, c.requested);
        ASSERT_TRUE(copy.close());
        EXPECT_TRUE(read_file(dir / "copy.qza") == original) << "recomputed record differs";
    }
}

// An archive made here: the main flag is set in place (its check still good) and the record
// covers the file as it stands after that.
TEST(RecoveryRecord, AppendedRecordMatchesAndSetsTheFlag)
{
    TempDir dir;
    std::string data(kMarker.begin(), kMarker.end());
    const std::vector<std::uint8_t> main = {0, 0, kMainBlock, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0};
    data.append(main.begin(), main.end());
    for (int i = 0; i < 5000; ++i)
        data.push_back(static_cast<char>(i * 7 + (i >> 5)));
    File f;
    ASSERT_TRUE(f.create(dir / "a.qza"));
    ASSERT_TRUE(f.write(data.data(), data.size()));
    RecordingHost host;
    append_recovery_record(host, f, "a.qza", kMarkerSize, 0);
    const std::optional<std::uint64_t> pos = find_protect_block_by_chain(f);
    // The chain cannot walk the made-up bytes, but the record sits right after them.
    const std::optional<RecoveryRecord> record = load(f, data.size());
    ASSERT_TRUE(record);
    EXPECT_FALSE(pos && *pos != data.size());
    EXPECT_TRUE(recovery_record_matches(f, *record));
    EXPECT_EQ(record->checks.size(), sectors_covering(data.size()));
    f.close();
    const OemConverter names(kDefaultOemCodePage);
    Archive arc(host, names);
    ASSERT_TRUE(arc.open(dir / "a.qza", false));
    EXPECT_TRUE(arc.has_recovery());
    EXPECT_TRUE(arc.is_main_header_ok());
    EXPECT_TRUE(host.messages.empty());
}

TEST(RecoveryRecord, HostileHeadersAreDamage)
{
    const std::uint64_t pos = 5000;
    const std::uint32_t total = static_cast<std::uint32_t>(sectors_covering(pos));
    const std::uint64_t good_file = pos + kProtectHeaderSize + 2 * 512 + 2 * total;
    struct Case { const char* what; std::uint16_t slots; std::uint32_t total; std::uint64_t file; bool fits; };
    for (const Case c : {Case{"good", 2, total, good_file, true},
                         Case{"no parity sectors", 0, total, good_file, false},
                         Case{"no sectors", 2, 0, good_file, false},
                         Case{"sectors beyond its position", 2, total + 1, good_file + 2, false},
                         Case{"larger than the file", 2, total, good_file - 1, false},
                         Case{"65,535 slots in a small file", 65535, total, good_file, false}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> h = protect_header_block(c.slots, c.total);
        const std::optional<ProtectHeader> parsed = parse_protect_header(h.data());
        ASSERT_TRUE(parsed);
        EXPECT_EQ(protect_header_fits(*parsed, pos, c.file), c.fits);
        // The loader never asks for more bytes than the file holds.
        std::uint64_t asked = 0;
        auto read = [&](std::uint64_t at, void* buf, std::size_t n) -> std::int64_t {
            asked += n;
            if (at == pos && n == h.size()) {
                std::memcpy(buf, h.data(), n);
                return static_cast<std::int64_t>(n);
            }
            std::memset(buf, 0, n);
            return static_cast<std::int64_t>(n);
        };
        EXPECT_EQ(load_recovery_record(read, pos, c.file).has_value(), c.fits);
        EXPECT_LE(asked, c.file);
    }
    // A damaged header check or signature is no record at all.
    std::vector<std::uint8_t> h = protect_header_block(2, total);
    h[14] ^= 1;
    EXPECT_FALSE(parse_protect_header(h.data()));
    h = protect_header_block(2, total);
    h[kSignatureOffset] = 'p';
    EXPECT_FALSE(parse_protect_header(h.data()));
}

}  // namespace
}  // namespace archiver::archive
