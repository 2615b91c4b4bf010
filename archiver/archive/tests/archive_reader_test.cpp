#include "archiver/archive/archive.h"

#include <gtest/gtest.h>

#include "archiver/testing/archive_writer.h"
#include "archiver/testing/recording_host.h"
#include "archiver/testing/temp_dir.h"

namespace archiver::testing {
namespace {

using archive::Archive;
using archive::OemConverter;
namespace msg = archive::msg;

struct Opened {
    RecordingHost host;
    OemConverter names;
    Archive archive{host, names};
    std::vector<archive::FileHeader> entries;
    bool ok = false;
};

void open_and_read(Opened& o, const std::filesystem::path& path, bool accept_broken = true)
{
    o.ok = o.archive.open(path, accept_broken);
    if (!o.ok)
        return;
    while (const auto type = o.archive.read_block())
        if (*type == archive::kFileBlock)
            o.entries.push_back(o.archive.file_header());
}

TEST(ArchiveReader, MarkerAndMainHeaderAloneAreAnEmptyArchive)
{
    TempDir dir;
    ArchiveWriter w;
    w.write(dir / "empty.qza");
    ASSERT_EQ(std::filesystem::file_size(dir / "empty.qza"), 20u);
    Opened o;
    open_and_read(o, dir / "empty.qza");
    EXPECT_TRUE(o.ok);
    EXPECT_TRUE(o.entries.empty());
    EXPECT_TRUE(o.host.messages.empty());
}

// The module search covers the 131,056 bytes after the first 7; the marker must lie inside.
TEST(ArchiveReader, SelfExtractingPrefixIsSearchedUpToItsLimit)
{
    TempDir dir;
    struct Case { std::size_t prefix; bool found; };
    for (const Case c : {Case{0, true}, Case{7, true}, Case{100000, true}, Case{131056, true},
                         Case{131057, false}, Case{131063, false}}) {
        SCOPED_TRACE(c.prefix);
        ArchiveWriter w;
        w.sfx_prefix.assign(c.prefix, 0x90);
        w.add({.name = "a.txt", .data = bytes_of("hello")});
        w.write(dir / "sfx.exe");
        EXPECT_EQ(Archive::is_archive(dir / "sfx.exe"), c.found);
        Opened o;
        open_and_read(o, dir / "sfx.exe");
        EXPECT_EQ(o.ok, c.found);
        if (c.found) {
            EXPECT_EQ(o.archive.sfx_size(), c.prefix);
            ASSERT_EQ(o.entries.size(), 1u);
            EXPECT_EQ(o.entries[0].file_name, "a.txt");
        } else {
            EXPECT_TRUE(o.host.has(msg::kUnknownFormat));
        }
    }
}

TEST(ArchiveReader, BrokenMainHeaderIsReportedAndAcceptedOnlyWhenAsked)
{
    TempDir dir;
    ArchiveWriter w;
    w.break_main_crc = true;
    w.add({.name = "a.txt", .data = bytes_of("x")});
    w.write(dir / "a.qza");
    Opened strict;
    open_and_read(strict, dir / "a.qza", false);
    EXPECT_FALSE(strict.ok);
    EXPECT_TRUE(strict.host.has(msg::kMainHeaderBroken));
    Opened lenient;
    open_and_read(lenient, dir / "a.qza", true);
    EXPECT_TRUE(lenient.ok);
    EXPECT_EQ(lenient.entries.size(), 1u);
    EXPECT_EQ(lenient.host.count(msg::kMainHeaderBroken), 1);
}

TEST(ArchiveReader, DamagedFileHeaderIsReportedAndStillHandedOn)
{
    TempDir dir;
    ArchiveWriter w;
    w.add({.name = "bad.txt", .data = bytes_of("one"), .break_crc = true});
    w.add({.name = "good.txt", .data = bytes_of("two")});
    w.write(dir / "a.qza");
    Opened o;
    open_and_read(o, dir / "a.qza");
    ASSERT_EQ(o.entries.size(), 2u);
    EXPECT_FALSE(o.entries[0].is_header_ok);
    EXPECT_TRUE(o.entries[1].is_header_ok);
    EXPECT_TRUE(o.archive.broken_header_seen());
    ASSERT_EQ(o.host.count(msg::kFileHeaderBroken), 1);
    EXPECT_EQ(o.host.messages[0].args.at(0), "bad.txt");
}

TEST(ArchiveReader, TruncationIsReportedWhereverTheFileEnds)
{
    TempDir dir;
    ArchiveWriter w;
    w.add({.name = "a.txt", .data = bytes_of("0123456789")});
    w.add({.name = "b.txt", .data = bytes_of("abcdefghij")});
    const std::size_t full = w.bytes().size();
    for (std::size_t cut : {1u, 5u, 10u, 20u, 45u}) {
        SCOPED_TRACE(cut);
        w.write(dir / "t.qza", cut);
        Opened o;
        open_and_read(o, dir / "t.qza");
        EXPECT_TRUE(o.host.has(msg::kUnexpectedEnd)) << "file of " << full - cut << " bytes";
        EXPECT_EQ(o.host.level(), archive::ErrorLevel::kWarning);
    }
}

TEST(ArchiveReader, SixtyFourBitSizesAreFolded)
{
    TempDir dir;
    ArchiveWriter w;
    w.add({.name = "big.bin", .large = true, .packed_size_override = 0,
           .unpacked_size_override = 0x180000000ull});
    w.write(dir / "a.qza");
    Opened o;
    open_and_read(o, dir / "a.qza");
    ASSERT_EQ(o.entries.size(), 1u);
    EXPECT_EQ(o.entries[0].unpacked_size, 0x180000000ull);
    EXPECT_TRUE(o.host.messages.empty());
}

// Regression: a packed size that wraps the 64-bit position used to be a seek target.
TEST(ArchiveReader, PackedSizeThatWouldWrapEndsTheReading)
{
    TempDir dir;
    ArchiveWriter w;
    w.add({.name = "wrap.bin", .large = true, .packed_size_override = UINT64_MAX - 10});
    w.add({.name = "after.bin", .data = bytes_of("x")});
    w.write(dir / "a.qza");
    Opened o;
    open_and_read(o, dir / "a.qza");
    EXPECT_TRUE(o.host.has(msg::kArchiveBroken));
    EXPECT_TRUE(o.entries.empty());
}

TEST(ArchiveReader, LongNamesAreCutAfterTheirCheck)
{
    TempDir dir;
    ArchiveWriter w;
    w.add({.name = std::string(1500, 'n'), .data = bytes_of("x")});
    w.write(dir / "a.qza");
    Opened o;
    open_and_read(o, dir / "a.qza");
    ASSERT_EQ(o.entries.size(), 1u);
    EXPECT_EQ(o.entries[0].file_name.size(), 1023u);
    EXPECT_TRUE(o.entries[0].is_header_ok);
}

TEST(ArchiveReader, CommentHeaderAndDataChecksAreKeptApart)
{
    TempDir dir;
    struct Case { bool break_header; bool present; };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        ArchiveWriter w;
        w.comment = bytes_of("structure update 2025");
        w.break_comment_crc = c.break_header;
        w.add({.name = "a.txt", .data = bytes_of("x")});
        w.write(dir / "c.qza");
        Opened o;
        open_and_read(o, dir / "c.qza");
        EXPECT_EQ(o.archive.comment_header().has_value(), c.present);
        EXPECT_EQ(o.host.has(msg::kCommentHeaderBroken), c.break_header);
        EXPECT_EQ(o.entries.size(), 1u);
    }
}

TEST(ArchiveReader, FoldersOfOldVersionsAndForeignHostsAreNormalised)
{
    TempDir dir;
    ArchiveWriter w;
    w.add({.name = "old", .attributes = 0x10, .unpack_version = 15});
    w.add({.name = "x/y.txt", .host_os = 9, .attributes = 0x1234});
    w.write(dir / "a.qza");
    Opened o;
    open_and_read(o, dir / "a.qza");
    ASSERT_EQ(o.entries.size(), 2u);
    EXPECT_TRUE(o.entries[0].is_folder());
    EXPECT_EQ(o.entries[1].file_name, "x\\y.txt");
    EXPECT_EQ(o.entries[1].attributes, 0x20u);
}

TEST(ArchiveReader, DevicesAndMissingFilesAreNotOpened)
{
    RecordingHost host;
    OemConverter names;
    Archive devnull(host, names);
    EXPECT_FALSE(devnull.open("/dev/null", true));
    EXPECT_TRUE(host.has(msg::kBadFileName));
    Archive missing(host, names);
    EXPECT_FALSE(missing.open("/nonexistent/a.qza", true));
    EXPECT_TRUE(host.has(msg::kCannotOpen));
    EXPECT_EQ(host.level(), archive::ErrorLevel::kOpen);
}

}  // namespace
}  // namespace archiver::testing
