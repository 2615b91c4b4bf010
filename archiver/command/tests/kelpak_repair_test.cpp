// The command R through the real program, on archives made here and then damaged: sectors
// rebuilt from the recovery record byte for byte, the structure rebuilt from the surviving
// headers, the log on standard output line by line, and the defaults of its questions where
// nobody is asked (no terminal): suspicious headers rejected, the rebuild done.
#include <gtest/gtest.h>

#include "archiver/command/tests/run_process.h"
#include "archiver/testing/sample_data.h"
#include "archiver/testing/temp_dir.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;

std::string noise(std::size_t size, unsigned seed)
{
    const std::vector<std::uint8_t> bytes = seeded_bytes(size, seed);
    return {bytes.begin(), bytes.end()};
}

std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

class KelpakRepair : public ::testing::Test {
protected:
    TempDir dir;

    ProcessResult kelpak(const std::vector<std::string>& args) { return run_program(args, dir.path()); }
    // An archive of three files; stored (noise) and compressed (text) entries.
    std::string make_archive(const std::vector<std::string>& switches)
    {
        write_file(dir / "noise.bin", noise(120000, 7));
        std::string text;
        for (int i = 0; i < 3000; ++i)
            text += "line " + std::to_string(i) + " of the report\n";
        write_file(dir / "report.txt", text);
        write_file(dir / "small.txt", "small file");
        std::vector<std::string> args{"a", "-ibck"};
        args.insert(args.end(), switches.begin(), switches.end());
        args.insert(args.end(), {"arc.qza", "noise.bin", "report.txt", "small.txt"});
        const ProcessResult r = kelpak(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return read_file(dir / "arc.qza");
    }
    void damage_sector(std::string& data, std::size_t sector, std::size_t from = 0, std::size_t to = 512)
    {
        for (std::size_t i = sector * 512 + from; i < sector * 512 + to && i < data.size(); ++i)
            data[i] = static_cast<char>(data[i] ^ 0x5A);
    }
    void expect_extracts(const fs::path& archive, const std::vector<std::string>& names, int level = 0)
    {
        const fs::path out = dir / ("out_" + archive.filename().string());
        const ProcessResult r = kelpak({"x", "-ibck", "-y", archive.string(), out.string() + "/"});
        EXPECT_EQ(r.exit_code, level) << r.err;
        for (const std::string& n : names)
            EXPECT_EQ(read_file(out / n), read_file(dir / n)) << n;
    }
};

// One damaged sector in every parity slot (one of them only partly damaged, one the main
// header's): each is rebuilt and the output is the archive as it was made.
TEST_F(KelpakRepair, RestoresOneDamagedSectorPerSlotByteForByte)
{
    const std::string original = make_archive({"-rr4"});
    std::string damaged = original;
    damage_sector(damaged, 0);                  // slot 0: the main header
    damage_sector(damaged, 5, 100, 300);        // slot 1, partly
    damage_sector(damaged, 10, 0, 40);          // slot 2, a prefix
    damage_sector(damaged, 23, 400, 512);       // slot 3, a suffix
    write_file(dir / "bad.qza", damaged);
    fs::create_directories(dir / "fixed");
    const ProcessResult r = kelpak({"r", "bad.qza", "fixed"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count_of(r.out, "被损坏"), 4u) << r.out;
    EXPECT_EQ(count_of(r.out, "---> 扇区已经恢复"), 4u) << r.out;
    EXPECT_NE(r.out.find("扇区 5 (偏移量 A00...C00) 被损坏\n---> 扇区已经恢复\n"), std::string::npos) << r.out;
    EXPECT_TRUE(read_file(dir / "fixed" / "_recover.qza") == original);
    EXPECT_FALSE(fs::exists(dir / "fixed" / "_reconst.qza"));
    EXPECT_NE(r.out.find("\n\n完成\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir / "bad.qza"), damaged) << "the damaged archive is never changed";

    // An intact archive: no sector is reported and the output is a copy.
    const ProcessResult again = kelpak({"r", "-y", "arc.qza", "fixed"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out.find("被损坏"), std::string::npos) << again.out;
    EXPECT_TRUE(read_file(dir / "fixed" / "_recover.qza") == original);
}

// The record searched for (the marker's sector is damaged) starting 8,167 bytes into the first
// search window: it ends past that window and starts before the next one 8,168 bytes on.
TEST_F(KelpakRepair, RecordFoundAcrossASearchWindowBoundary)
{
    // Marker 7 + main header 13 + file header 32 + "f.bin" 5 + 8,110 bytes: the record at 8,167.
    write_file(dir / "f.bin", noise(8110, 11));
    ASSERT_EQ(kelpak({"a", "-ibck", "-m0", "-rr", "arc.qza", "f.bin"}).exit_code, 0);
    const std::string original = read_file(dir / "arc.qza");
    ASSERT_EQ(original.compare(8167 + 2, 1, "\x78"), 0) << "the record moved";
    std::string damaged = original;
    damage_sector(damaged, 0);
    write_file(dir / "bad.qza", damaged);
    const ProcessResult r = kelpak({"r", "bad.qza"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("---> 恢复记录已发现"), std::string::npos) << r.out;
    EXPECT_TRUE(read_file(dir / "_recover.qza") == original);
}

// Two damaged sectors in one slot cannot be told apart: both are 622, and the structure is
// rebuilt from the partly repaired data's headers (the default answer to 629 without a person).
TEST_F(KelpakRepair, TwoSectorsInOneSlotAreBothUnrecoverable)
{
    const std::string original = make_archive({"-rr3"});
    std::string damaged = original;
    damage_sector(damaged, 30);
    damage_sector(damaged, 33);
    write_file(dir / "bad.qza", damaged);
    const ProcessResult r = kelpak({"r", "bad.qza"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(count_of(r.out, "---> 不能恢复扇区"), 2u) << r.out;
    EXPECT_NE(r.out.find("构造 _reconst.qza"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir / "_recover.qza"));
    // The two files whose data is intact extract from the rebuilt archive; the third fails its CRC.
    expect_extracts(dir / "_reconst.qza", {"report.txt", "small.txt"}, 3);
}

// Without a record: the header of the first entry is gone; the others are found by the scan,
// the comment survives with the main header, and the good entries extract.
TEST_F(KelpakRepair, RebuildsAroundADeletedHeader)
{
    write_file(dir / "comment.txt", "archive comment");
    std::string data = make_archive({"-zcomment.txt"});
    const std::size_t first = data.find("noise.bin") - 32;   // its header's start
    for (std::size_t i = first; i < first + 45; ++i)
        data[i] = 'x';
    write_file(dir / "bad.qza", data);
    const ProcessResult r = kelpak({"r", "bad.qza"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("---> 恢复记录未发现\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("发现 noise.bin"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("发现 report.txt\n发现 small.txt\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "_recover.qza"));
    expect_extracts(dir / "_reconst.qza", {"report.txt", "small.txt"});
    const ProcessResult v = kelpak({"v", "_reconst.qza"});
    EXPECT_NE(v.out.find("archive comment"), std::string::npos) << v.out;
}

// The first 100 bytes lost: the main header with them; the scan still finds the files after
// it, 627 is asked (here answered by the entries' flags: not solid).
TEST_F(KelpakRepair, LostMainHeaderAndNothingToFind)
{
    std::string data = make_archive({"-m0"});
    for (std::size_t i = 0; i < 100; ++i)
        data[i] = '\0';
    write_file(dir / "bad.qza", data);
    ProcessResult r = kelpak({"r", "bad.qza"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("发现 report.txt"), std::string::npos) << r.out;
    expect_extracts(dir / "_reconst.qza", {"report.txt", "small.txt"});

    // A file with no header at all: 628, and the output holds the marker and main header.
    write_file(dir / "junk.qza", noise(50000, 3));
    r = kelpak({"r", "-y", "junk.qza"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find("没有文件被修复"), std::string::npos) << r.out;
    EXPECT_EQ(fs::file_size(dir / "_reconst.qza"), 20u);

    // Not a QZA archive by content or extension.
    write_file(dir / "notes.txt", "plain text");
    r = kelpak({"r", "notes.txt"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("Kelpak 只能修复 QZA 和 ZIP 类型档案文件"), std::string::npos) << r.err;
}

// An archive stored inside an archive: its headers lie inside the outer entry's data. The scan
// takes the outer entry whole and never copies the inner entries a second time.
TEST_F(KelpakRepair, HeadersInsideAnEntrysDataAreNotCopiedTwice)
{
    make_archive({"-m0"});
    fs::rename(dir / "arc.qza", dir / "inner.qza");
    ProcessResult r = kelpak({"a", "-ibck", "-m0", "outer.qza", "inner.qza", "small.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = kelpak({"r", "outer.qza"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find("发现 noise.bin"), std::string::npos) << r.out;
    EXPECT_EQ(fs::file_size(dir / "_reconst.qza"), fs::file_size(dir / "outer.qza"));
    EXPECT_TRUE(read_file(dir / "_reconst.qza") == read_file(dir / "outer.qza"));
    expect_extracts(dir / "_reconst.qza", {"inner.qza", "small.txt"});
}

// A header whose check fails is rejected where nobody can be asked; an existing output is kept
// unless -y (or -o+) lets it be replaced.
TEST_F(KelpakRepair, SuspiciousHeadersAndExistingOutputs)
{
    std::string data = make_archive({"-m0"});
    const std::size_t small = data.find("small.txt") - 32;
    data[small + 20] = static_cast<char>(data[small + 20] ^ 1);   // its time: the check fails
    write_file(dir / "bad.qza", data);
    write_file(dir / "_reconst.qza", "older output");
    ProcessResult r = kelpak({"r", "bad.qza"});
    EXPECT_EQ(read_file(dir / "_reconst.qza"), "older output");
    r = kelpak({"r", "-y", "bad.qza"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find("发现 small.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("发现 report.txt"), std::string::npos) << r.out;
    expect_extracts(dir / "_reconst.qza", {"noise.bin", "report.txt"});
}

// On a terminal the questions are asked: the suspicious header accepted with "y", and after
// sectors stayed bad the rebuild declined with "n".
TEST_F(KelpakRepair, QuestionsOnATerminal)
{
    std::string data = make_archive({"-m0"});
    const std::size_t small = data.find("small.txt") - 32;
    data[small + 20] = static_cast<char>(data[small + 20] ^ 1);
    write_file(dir / "bad.qza", data);
    int asked = 0;
    TerminalResult t = run_on_terminal({"r", "bad.qza"}, dir.path(), test_environment(dir.path(), {}),
                                       [&](const std::string& seen, int master) {
        if (asked == 0 && seen.find("接受这个文件吗") != std::string::npos) {
            ASSERT_EQ(::write(master, "y\n", 2), 2);
            asked = 1;
        }
    });
    ASSERT_TRUE(t.ended) << t.seen;
    EXPECT_EQ(WEXITSTATUS(t.status), 0) << t.seen;
    EXPECT_NE(t.seen.find("发现 small.txt"), std::string::npos) << t.seen;

    std::string original = make_archive({"-rr2"});
    damage_sector(original, 20);
    damage_sector(original, 22);
    write_file(dir / "two.qza", original);
    fs::remove(dir / "_reconst.qza");
    bool declined = false;
    t = run_on_terminal({"r", "two.qza"}, dir.path(), test_environment(dir.path(), {}),
                        [&](const std::string& seen, int master) {
        if (!declined && seen.find("重新构造档案文件结构") != std::string::npos) {
            ASSERT_EQ(::write(master, "n\n", 2), 2);
            declined = true;
        }
    });
    ASSERT_TRUE(t.ended) << t.seen;
    EXPECT_TRUE(declined) << t.seen;
    EXPECT_TRUE(fs::exists(dir / "_recover.qza"));
    EXPECT_FALSE(fs::exists(dir / "_reconst.qza"));
}

}  // namespace
}  // namespace archiver::testing
