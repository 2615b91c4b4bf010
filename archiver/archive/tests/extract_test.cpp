#include "archiver/archive/extract.h"

#include <gtest/gtest.h>

#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

#include "archiver/archive/file.h"
#include "archiver/engine/crc32.h"
#include "archiver/testing/archive_writer.h"
#include "archiver/testing/recording_host.h"
#include "archiver/testing/sample_data.h"
#include "archiver/testing/temp_dir.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;
using archive::ErrorLevel;
using archive::ExtractionSettings;
using archive::Extractor;
namespace msg = archive::msg;

class Extraction : public ::testing::Test {
protected:
    TempDir dir;
    RecordingHost host;
    fs::path dest = dir / "dest";

    ExtractionSettings settings(char command = 'X')
    {
        ExtractionSettings s;
        s.command = command;
        s.destination = dest;
        s.masks = {"*"};
        return s;
    }
    fs::path write(const ArchiveWriter& w, const std::string& name = "a.qza")
    {
        w.write(dir / name);
        return dir / name;
    }
    void run(const ExtractionSettings& s, const fs::path& archive)
    {
        Extractor ex(host, s);
        try {
            ex.extract({archive});
        } catch (const archive::ErrorExit& e) {
            host.raise(e.level);
        }
        extracted = ex.extracted_count();
    }
    // Every file below `root`, relative, with "/".
    static std::vector<std::string> listing(const fs::path& root)
    {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            out.push_back(fs::relative(it->path(), root).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::uint64_t extracted = 0;
};

TEST_F(Extraction, HostileNamesNeverLeaveTheDestination)
{
    ArchiveWriter w;
    for (const char* name : {"..\\..\\evil1.txt", "/etc/evil2.txt", "C:\\evil3.txt",
                             "\\\\srv\\share\\evil4.txt", "a\\..\\..\\..\\evil5.txt", "..", "ok.txt"})
        w.add({.name = name, .data = bytes_of(name)});
    run(settings(), write(w));
    EXPECT_EQ(listing(dir.path()),
              (std::vector<std::string>{"a.qza", "dest", "dest/a", "dest/a/evil5.txt", "dest/etc",
                                        "dest/etc/evil2.txt", "dest/evil1.txt", "dest/evil3.txt",
                                        "dest/evil4.txt", "dest/ok.txt"}));
    EXPECT_EQ(read_file(dest / "evil1.txt"), "..\\..\\evil1.txt");
    EXPECT_TRUE(host.has(msg::kPathOutside));      // ".." names nothing
    EXPECT_EQ(extracted, 6u);
}

TEST_F(Extraction, PrefixRemovalCannotExposeParentFolders)
{
    ArchiveWriter w;
    w.add({.name = "data\\..\\..\\escape.txt", .data = bytes_of("x")});
    auto s = settings();
    s.path_prefix = "DATA";
    run(s, write(w));
    EXPECT_EQ(listing(dest), (std::vector<std::string>{"escape.txt"}));
}

TEST_F(Extraction, PreexistingLinkOutsideIsNotWrittenThrough)
{
    fs::create_directories(dest);
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", dest / "link");
    fs::create_directory(dest / "inner");
    fs::create_directory_symlink(dest / "inner", dest / "good");
    write_file(dir / "outside" / "target.txt", "keep");
    fs::create_symlink(dir / "outside" / "target.txt", dest / "file_link.txt");
    ArchiveWriter w;
    w.add({.name = "link\\x.txt", .data = bytes_of("evil")});
    w.add({.name = "good\\y.txt", .data = bytes_of("fine")});
    w.add({.name = "file_link.txt", .data = bytes_of("replaced")});
    auto s = settings();
    s.yes_to_all = true;
    run(s, write(w));
    EXPECT_TRUE(host.has(msg::kLinkOutside));
    EXPECT_FALSE(fs::exists(dir / "outside" / "x.txt"));
    EXPECT_EQ(read_file(dest / "inner" / "y.txt"), "fine");
    // The link itself is replaced; the file it pointed to stays as it was.
    EXPECT_EQ(read_file(dir / "outside" / "target.txt"), "keep");
    EXPECT_FALSE(fs::is_symlink(dest / "file_link.txt"));
    EXPECT_EQ(read_file(dest / "file_link.txt"), "replaced");
}

TEST_F(Extraction, CrcFailureDeletesTheOutputButKeepsTheOldFile)
{
    fs::create_directories(dest);
    write_file(dest / "t.db", "old contents");
    ArchiveWriter w;
    w.add({.name = "t.db", .data = bytes_of("new"), .crc_override = 0x12345678});
    w.add({.name = "n.db", .data = bytes_of("new"), .crc_override = 0x12345678});
    auto s = settings();
    s.yes_to_all = true;
    run(s, write(w));
    EXPECT_EQ(host.level(), ErrorLevel::kCrc);
    EXPECT_EQ(host.count(msg::kCrcFailed), 2);
    EXPECT_EQ(read_file(dest / "t.db"), "old contents");
    EXPECT_EQ(listing(dest), (std::vector<std::string>{"t.db"}));    // no temporary left
    EXPECT_TRUE(host.has(msg::kNoFilesExtracted));

    s.keep_broken = true;
    run(s, dir / "a.qza");
    EXPECT_EQ(read_file(dest / "t.db"), "new");
    EXPECT_EQ(read_file(dest / "n.db"), "new");
}

TEST_F(Extraction, ExistingFileWithOtherCaseIsTheOneReplaced)
{
    fs::create_directories(dest / "Sub");
    write_file(dest / "Sub" / "ZNACHENIE.DB", "old");
    ArchiveWriter w;
    w.add({.name = "sub\\Znachenie.db", .data = bytes_of("new")});
    auto s = settings();
    s.yes_to_all = true;
    run(s, write(w));
    EXPECT_EQ(listing(dest), (std::vector<std::string>{"Sub", "Sub/ZNACHENIE.DB"}));
    EXPECT_EQ(read_file(dest / "Sub" / "ZNACHENIE.DB"), "new");
}

// Only the listings of the last few folders are kept (memory no longer grows with every
// file extracted), so a name that differs in case from a file extracted earlier must still
// find it when its folder comes back after many others, and the folder of the entry before
// is reused only for the very same folder.
TEST_F(Extraction, CaseVariantsFindEarlierEntriesAfterManyFolders)
{
    ArchiveWriter w;
    w.add({.name = "first\\Report.TXT", .data = bytes_of("one")});
    // Names built with += : GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
    const auto folder = [](int i) {
        std::string name = "f";
        name += std::to_string(i);
        return name;
    };
    for (int i = 0; i < 20; ++i)
        w.add({.name = folder(i) + "\\x.txt", .data = bytes_of("x")});
    w.add({.name = "FIRST\\report.txt", .data = bytes_of("two")});
    w.add({.name = "First\\other.txt", .data = bytes_of("three")});
    auto s = settings();
    s.yes_to_all = true;
    run(s, write(w));
    std::vector<std::string> expected = {"first", "first/Report.TXT", "first/other.txt"};
    for (int i = 0; i < 20; ++i) {
        expected.push_back(folder(i));
        expected.push_back(folder(i) + "/x.txt");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(dest), expected);
    EXPECT_EQ(read_file(dest / "first" / "Report.TXT"), "two");
    EXPECT_EQ(extracted, 23u);
}

TEST_F(Extraction, OverwriteDecisionFollowsModeAndAnswers)
{
    ArchiveWriter w;
    w.add({.name = "a.txt", .data = bytes_of("new a")});
    w.add({.name = "b.txt", .data = bytes_of("new b")});
    w.add({.name = "c.txt", .data = bytes_of("new c")});
    const fs::path arc = write(w);
    auto reset = [&] {
        fs::remove_all(dest);
        fs::create_directories(dest);
        for (const char* n : {"a.txt", "b.txt", "c.txt"})
            write_file(dest / n, "old");
        host = RecordingHost{};
    };
    auto contents = [&] {
        return read_file(dest / "a.txt") + "|" + read_file(dest / "b.txt") + "|" + read_file(dest / "c.txt");
    };
    using archive::OverwriteMode;
    using archive::ReplaceAnswer;

    reset();                                   // nobody to ask: the answer is no
    run(settings(), arc);
    EXPECT_EQ(contents(), "old|old|old");
    EXPECT_EQ(host.replace_questions, 3);

    reset();
    auto never = settings();
    never.overwrite = OverwriteMode::kNever;
    run(never, arc);
    EXPECT_EQ(contents(), "old|old|old");
    EXPECT_EQ(host.replace_questions, 0);

    reset();
    auto always = settings();
    always.overwrite = OverwriteMode::kAlways;
    run(always, arc);
    EXPECT_EQ(contents(), "new a|new b|new c");

    reset();
    host.answers = {ReplaceAnswer::kNo, ReplaceAnswer::kYesToAll};
    run(settings(), arc);
    EXPECT_EQ(contents(), "old|new b|new c");
    EXPECT_EQ(host.replace_questions, 2);

    reset();
    host.answers = {ReplaceAnswer::kRename};
    host.new_names = {"renamed.txt"};
    host.answers.push_back(ReplaceAnswer::kNoToAll);
    run(settings(), arc);
    EXPECT_EQ(read_file(dest / "renamed.txt"), "new a");
    EXPECT_EQ(contents(), "old|old|old");

    reset();
    host.answers = {ReplaceAnswer::kYes, ReplaceAnswer::kCancel};
    run(settings(), arc);
    EXPECT_EQ(host.level(), ErrorLevel::kCancelled);
    EXPECT_EQ(contents(), "new a|old|old");
}

TEST_F(Extraction, ReadOnlyFileIsReplacedWithYes)
{
    fs::create_directories(dest);
    write_file(dest / "r.txt", "old");
    ::chmod((dest / "r.txt").c_str(), 0444);
    ArchiveWriter w;
    w.add({.name = "r.txt", .data = bytes_of("new")});
    auto s = settings();
    s.yes_to_all = true;
    run(s, write(w));
    EXPECT_EQ(read_file(dest / "r.txt"), "new");
}

TEST_F(Extraction, UpdateAndFreshenCompareTimes)
{
    ArchiveWriter w;
    TestEntry newer{.name = "newer.txt", .data = bytes_of("archive")};
    newer.file_time = archive::unix_to_dos_time(2'000'000'000);        // 2033
    TestEntry older{.name = "older.txt", .data = bytes_of("archive")};
    older.file_time = archive::unix_to_dos_time(1'000'000'000);        // 2001
    TestEntry fresh{.name = "absent.txt", .data = bytes_of("archive")};
    w.add(newer);
    w.add(older);
    w.add(fresh);
    const fs::path arc = write(w);
    for (bool freshen : {false, true}) {
        SCOPED_TRACE(freshen ? "freshen" : "update");
        fs::remove_all(dest);
        fs::create_directories(dest);
        write_file(dest / "newer.txt", "disk");
        write_file(dest / "older.txt", "disk");
        auto s = settings();
        (freshen ? s.freshen : s.update) = true;
        s.yes_to_all = true;
        run(s, arc);
        EXPECT_EQ(read_file(dest / "newer.txt"), "archive");
        EXPECT_EQ(read_file(dest / "older.txt"), "disk");
        EXPECT_EQ(fs::exists(dest / "absent.txt"), !freshen);
    }
}

TEST_F(Extraction, TimesAndModesAreRestored)
{
    ArchiveWriter w;
    TestEntry unix_entry{.name = "script.sh", .data = bytes_of("#!/bin/sh\n"), .host_os = 3,
                         .attributes = 0100754};
    unix_entry.attributes |= 04000;                   // set-uid is never restored
    TestEntry dos_ro{.name = "ro.txt", .data = bytes_of("r"), .host_os = 0, .attributes = 0x21};
    w.add(unix_entry);
    w.add(dos_ro);
    run(settings(), write(w));
    struct stat st{};
    ASSERT_EQ(::stat((dest / "script.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0754u);
    EXPECT_EQ(st.st_mtime, archive::dos_time_to_unix(unix_entry.file_time));
    ASSERT_EQ(::stat((dest / "ro.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
}

// Folders made are extracted entries: an archive of folders alone used to end with "no files
// extracted" at level 1 though everything in it was made.
TEST_F(Extraction, FolderOnlyArchiveCountsItsFoldersAsExtracted)
{
    ArchiveWriter w;
    w.add({.name = "dir", .folder = true});
    w.add({.name = "dir\\sub", .folder = true});
    run(settings(), write(w));
    EXPECT_TRUE(fs::is_directory(dest / "dir" / "sub"));
    EXPECT_FALSE(host.has(msg::kNoFilesExtracted));
    EXPECT_EQ(host.level(), ErrorLevel::kSuccess);
}

TEST_F(Extraction, FifoInTheWayStopsTheCommandWithoutBlocking)
{
    fs::create_directories(dest);
    ASSERT_EQ(::mkfifo((dest / "pipe").c_str(), 0600), 0);
    ArchiveWriter w;
    w.add({.name = "pipe", .data = bytes_of("x")});
    w.add({.name = "later.txt", .data = bytes_of("x")});
    auto s = settings();
    s.yes_to_all = true;
    run(s, write(w));
    EXPECT_EQ(host.level(), ErrorLevel::kWrite);
    EXPECT_TRUE(host.has(msg::kBadFileName));
    EXPECT_TRUE(host.has(msg::kWriteError));
    EXPECT_FALSE(fs::exists(dest / "later.txt"));
}

TEST_F(Extraction, SelectionByMasksExclusionsAndEarlyEnd)
{
    ArchiveWriter w;
    for (const char* n : {"a\\x.txt", "a\\y.db", "b\\x.txt", "x.txt", "__qza_note"})
        w.add({.name = n, .data = bytes_of(n)});
    const fs::path arc = write(w);
    struct Case { std::vector<std::string> masks, excl; std::vector<std::string> files; };
    for (const Case& c : {Case{{"*.txt"}, {}, {"a", "a/x.txt", "b", "b/x.txt", "x.txt"}},
                          Case{{"a\\*"}, {"*.db"}, {"a", "a/x.txt"}},
                          Case{{"X.TXT"}, {}, {"x.txt"}},
                          Case{{"*"}, {"b\\*"}, {"a", "a/x.txt", "a/y.db", "x.txt"}}}) {
        fs::remove_all(dest);
        auto s = settings();
        s.masks = c.masks;
        s.exclusions = c.excl;
        run(s, arc);
        EXPECT_EQ(listing(dest), c.files);
    }
}

TEST_F(Extraction, CommandEDropsFoldersAndTestWritesNothing)
{
    ArchiveWriter w;
    w.add({.name = "deep\\er\\f.txt", .data = bytes_of("f")});
    w.add({.name = "bad.txt", .data = bytes_of("b"), .crc_override = 1});
    const fs::path arc = write(w);
    run(settings('E'), arc);
    EXPECT_EQ(listing(dest), (std::vector<std::string>{"f.txt"}));
    fs::remove_all(dest);
    host = RecordingHost{};
    run(settings('T'), arc);
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_EQ(host.count(msg::kCrcFailed), 1);
    EXPECT_EQ(extracted, 2u);
}

TEST_F(Extraction, LaterFeaturesAreReportedNotAttempted)
{
    ArchiveWriter w;
    w.add({.name = "enc.txt", .data = bytes_of("x"), .extra_flags = 0x04});
    w.add({.name = "future.txt", .data = bytes_of("x"), .unpack_version = 29});
    w.add({.name = "plain.txt", .data = bytes_of("x")});
    run(settings(), write(w));
    // An encrypted entry without a password asks for -p (1185) and is not attempted.
    EXPECT_EQ(host.ids(), (std::vector<int>{1185, msg::kUnknownMethod}));
    EXPECT_EQ(listing(dest), (std::vector<std::string>{"plain.txt"}));
}

TEST_F(Extraction, SubBlocksNotAskedForAndTheRecoveryRecordArePassedOver)
{
    ArchiveWriter w;
    w.main_flags = 0x40;
    w.add({.name = "a.txt", .data = bytes_of("first")});
    // Security data without -ow, a stream of the second level and an unknown sub-type.
    w.add_block(0x77, 0x4000, {0x04, 0x01, 0x00, 0, 0, 0, 0, 20, 0x33, 0, 0, 0, 0}, bytes_of("acl data"));
    w.add_block(0x77, 0x4000, {0x05, 0x01, 0x01}, bytes_of("stream"));
    w.add_block(0x77, 0x4000, {0x07, 0x01, 0x00}, bytes_of("other"));
    w.add({.name = "b.txt", .data = bytes_of("second")});
    w.add_block(0x78, 0x4000, bytes_of("\x14\x02\x00\x00\x00\x00\x00Protect!"), std::vector<std::uint8_t>(1024, 0));
    run(settings(), write(w));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(listing(dest), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// The exact-name sub-block: its fields after the common part (type 0x0130, level 0), the CRC
// of the stored name it belongs to, then the name.
std::vector<std::uint8_t> exact_name_fields(const std::string& stored, const std::string& name,
                                            std::uint32_t crc_xor = 0)
{
    std::vector<std::uint8_t> f{0x30, 0x01, 0x00};
    ArchiveWriter::put32(f, engine::crc32_of(bytes_of(stored)) ^ crc_xor);
    ArchiveWriter::put16(f, static_cast<std::uint32_t>(name.size()));
    f.insert(f.end(), name.begin(), name.end());
    return f;
}

TEST_F(Extraction, ExactNameIsPreferredOnlyWhenItBelongsToTheEntry)
{
    ArchiveWriter w;
    w.add({.name = "Zv?t.txt", .data = bytes_of("one")});
    w.add_block(0x77, 0x4000, exact_name_fields("Zv?t.txt", "Звіт.txt"), {});
    // A name meant for another entry (its CRC does not match) and one that tries to leave the
    // destination: the first is ignored, the second sanitised like any stored name.
    w.add({.name = "plain.txt", .data = bytes_of("two")});
    w.add_block(0x77, 0x4000, exact_name_fields("plain.txt", "Ґанок.txt", 1), {});
    w.add({.name = "evil.txt", .data = bytes_of("three")});
    w.add_block(0x77, 0x4000, exact_name_fields("evil.txt", "..\\..\\/tmp/Ґ.txt"), {});
    run(settings(), write(w));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(listing(dest), (std::vector<std::string>{"plain.txt", "tmp", "tmp/Ґ.txt", "Звіт.txt"}));
    EXPECT_EQ(read_file(dest / "Звіт.txt"), "one");
}

// The rest of an entry whose start is in a volume not read is passed over in silence: it is
// no entry of its own.
TEST_F(Extraction, ContinuationOfAnEarlierVolumeIsPassedOver)
{
    ArchiveWriter w;
    w.main_flags = 0x01;
    w.add({.name = "rest.db", .data = bytes_of("tail"), .extra_flags = 0x01});
    w.add({.name = "whole.txt", .data = bytes_of("w")});
    run(settings(), write(w, "set.q00"));
    EXPECT_TRUE(host.ids().empty());
    EXPECT_EQ(listing(dest), (std::vector<std::string>{"whole.txt"}));
}

TEST_F(Extraction, CancelDeletesTheUnfinishedOutput)
{
    fs::create_directories(dest);
    write_file(dest / "big.bin", "old");
    ArchiveWriter w;
    w.add({.name = "big.bin", .data = seeded_bytes(1 << 20, 7)});
    auto s = settings();
    s.yes_to_all = true;
    host.cancel_after_checks = 5;            // a few 64 KB pieces in
    run(s, write(w));
    EXPECT_EQ(host.level(), ErrorLevel::kCancelled);
    EXPECT_EQ(listing(dest), (std::vector<std::string>{"big.bin"}));
    EXPECT_EQ(read_file(dest / "big.bin"), "old");
}

TEST_F(Extraction, TruncatedArchiveKeepsWhatWasFinished)
{
    ArchiveWriter w;
    w.add({.name = "first.txt", .data = bytes_of("complete")});
    w.add({.name = "second.txt", .data = seeded_bytes(1000, 3)});
    w.write(dir / "t.qza", 400);
    run(settings(), dir / "t.qza");
    EXPECT_EQ(read_file(dest / "first.txt"), "complete");
    EXPECT_FALSE(fs::exists(dest / "second.txt"));
    EXPECT_TRUE(host.has(msg::kUnexpectedEnd));
    EXPECT_TRUE(host.has(msg::kCrcFailed));
}

// Regression: the decoder's window and tables used to carry over into the next archive, so a
// solid entry at the start of a second archive decoded against the first archive's data.
TEST_F(Extraction, EveryArchiveStartsTheDecoderAfresh)
{
    const fs::path solid = fs::path(ZVIT_SHARED_DIR) / "vectors" / "solid5.qza";
    if (!fs::exists(solid))
        GTEST_SKIP() << "no shared vectors";
    // head.qza holds the first entry of solid5.qza, tail.qza only the second, which continues
    // the first: decoded after head.qza with the state carried over, it would come out right.
    const std::string bytes = read_file(solid);
    RecordingHost reader_host;
    archive::OemConverter names;
    archive::Archive reader(reader_host, names);
    ASSERT_TRUE(reader.open(solid, false));
    std::uint64_t second_start = 0, second_end = 0;
    for (int index = 0; const auto type = reader.read_block();) {
        if (*type != archive::kFileBlock)
            continue;
        if (++index == 2) {
            second_start = reader.block_pos();
            second_end = reader.data_pos() + reader.file_header().packed_size;
            ASSERT_TRUE(reader.file_header().is_solid());
        }
    }
    ASSERT_GT(second_end, second_start);
    write_file(dir / "head.qza", bytes.substr(0, second_start));
    write_file(dir / "tail.qza", bytes.substr(0, 20) + bytes.substr(second_start, second_end - second_start));

    auto s = settings('T');
    Extractor ex(host, s);
    ex.extract({dir / "head.qza", dir / "tail.qza"});
    ASSERT_EQ(host.count(msg::kCrcFailed), 1);
    EXPECT_EQ(host.messages[0].archive, "tail.qza");
}

TEST(DosTime, RoundTripsLocalTime)
{
    const std::uint32_t t = (45u << 25) | (4u << 21) | (12u << 16) | (13u << 11) | (14u << 5) | 15u;
    EXPECT_EQ(archive::unix_to_dos_time(archive::dos_time_to_unix(t)), t);
}

// The year field holds 1980..2107. A file dated 2150 used to wrap round and be stored (and
// restored) as 2022; times outside the field now stop at its ends.
TEST(DosTime, YearsOutsideTheFieldStopAtItsEnds)
{
    const std::uint32_t first = (1u << 21) | (1u << 16);
    const std::uint32_t last = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    std::tm tm{};
    tm.tm_isdst = -1;
    tm.tm_mday = 1;
    tm.tm_year = 2150 - 1900;
    EXPECT_EQ(archive::unix_to_dos_time(std::mktime(&tm)), last);
    tm.tm_year = 1975 - 1900;
    EXPECT_EQ(archive::unix_to_dos_time(std::mktime(&tm)), first);
}

}  // namespace
}  // namespace archiver::testing
