// Multi-volume sets through the real program: the shared vector set read from any of its
// volumes, the next-volume question on a terminal, and its default where nobody is asked;
// sets made with -v in every unit and by the floppy profile.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/stat.h>

#include "archiver/archive/volume_names.h"
#include "archiver/testing/sample_data.h"
#include "archiver/testing/temp_dir.h"
#include "archiver/command/tests/run_process.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kVectors = fs::path(ZVIT_SHARED_DIR) / "vectors";

class KelpakVolumes : public ::testing::Test {
protected:
    TempDir dir;

    void SetUp() override
    {
        if (!fs::exists(kVectors / "volumes.q01"))
            GTEST_SKIP() << "no shared vectors at " << kVectors;
        for (const char* name : {"volumes.qza", "volumes.q00", "volumes.q01"}) {
            fs::copy_file(kVectors / name, dir / name);
            fs::permissions(dir / name, fs::perms::owner_read | fs::perms::owner_write);
        }
    }
    ProcessResult kelpak(const std::vector<std::string>& args)
    {
        return run_program(args, dir.path(), test_environment(dir.path(), {}));
    }
    void expect_all_three(const fs::path& out)
    {
        EXPECT_EQ(fs::file_size(out / "vol" / "first.txt"), 70000u);
        EXPECT_EQ(fs::file_size(out / "vol" / "second.db"), 60000u);
        EXPECT_EQ(fs::file_size(out / "vol" / "third.txt"), 30000u);
    }
};

TEST_F(KelpakVolumes, SolidSetReadsWholeFromAnyVolume)
{
    for (const char* start : {"volumes.qza", "volumes.q00", "volumes.q01"}) {
        SCOPED_TRACE(start);
        fs::remove_all(dir / "o");
        const ProcessResult x = kelpak({"x", "-y", start, "o/"});
        EXPECT_EQ(x.exit_code, 0) << x.err;
        EXPECT_EQ(x.err, "");
        expect_all_three(dir / "o");
    }
    // Every volume named on the command line: still each file once, no second pass.
    const ProcessResult t = kelpak({"t", "volumes.*"});
    EXPECT_EQ(t.exit_code, 0) << t.err;
    EXPECT_EQ(t.err, "");
}

TEST_F(KelpakVolumes, MissingVolumeIsAskedForOnATerminal)
{
    fs::create_directories(dir / "disk2");
    fs::rename(dir / "volumes.q00", dir / "disk2" / "volumes.q00");
    // The answered volume's successor is looked for beside it, so it is asked for too: the
    // second answer names the one left in the first folder.
    std::size_t answered = 0;
    const std::vector<fs::path> answers = {dir / "disk2" / "volumes.q00", dir / "volumes.q01"};
    const TerminalResult t = run_on_terminal({"x", "volumes.qza", "o/"}, dir.path(), test_environment(dir.path(), {}),
                                             [&](const std::string& seen, int master) {
        std::size_t questions = 0;
        for (std::size_t at = seen.find("Ctrl+D"); at != std::string::npos; at = seen.find("Ctrl+D", at + 1))
            ++questions;
        if (answered < questions && answered < answers.size()) {
            const std::string answer = answers[answered].string() + "\n";
            ASSERT_EQ(::write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
            ++answered;
        }
    });
    ASSERT_TRUE(t.ended) << t.seen;
    EXPECT_EQ(answered, 2u) << t.seen;
    EXPECT_NE(t.seen.find("下一压缩卷必需"), std::string::npos) << t.seen;
    EXPECT_EQ(WEXITSTATUS(t.status), 0) << t.seen;
    expect_all_three(dir / "o");
}

TEST_F(KelpakVolumes, WithoutAPersonAMissingVolumeEndsTheArchive)
{
    fs::remove(dir / "volumes.q00");
    const ProcessResult r = kelpak({"x", "-ibck", "-y", "volumes.qza", "o/"});
    EXPECT_EQ(r.exit_code, 3) << r.err;                 // the split entry fails its CRC
    EXPECT_NE(r.err.find("缺少下一压缩卷 volumes.q00"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("CRC 失败于 vol\\second.db"), std::string::npos) << r.err;
    EXPECT_EQ(fs::file_size(dir / "o" / "vol" / "first.txt"), 70000u);
    EXPECT_FALSE(fs::exists(dir / "o" / "vol" / "second.db")) << "short file kept";
}

// Sets made from the command line, their sizes given every way -v takes them.
class KelpakMakesVolumes : public ::testing::Test {
protected:
    TempDir dir;

    ProcessResult kelpak(const std::vector<std::string>& args)
    {
        return run_program(args, dir.path(), test_environment(dir.path(), {}));
    }
    std::vector<fs::path> set_of(const std::string& first)
    {
        std::vector<fs::path> out;
        for (fs::path p = dir / first; fs::exists(p); p = archive::next_volume_name(p))
            out.push_back(p);
        return out;
    }
};

TEST_F(KelpakMakesVolumes, SizesInEveryUnit)
{
    const std::vector<std::uint8_t> noise = seeded_bytes(800000, 5);
    write_file(dir / "big.bin", std::string(noise.begin(), noise.end()));
    struct SizeCase {
        const char* sw;
        std::uint64_t bytes;
    };
    for (const SizeCase& c : {SizeCase{"-v100", 100000}, SizeCase{"-v150000b", 150000}, SizeCase{"-v200k", 204800},
                              SizeCase{"-v360f", 362496}}) {
        SCOPED_TRACE(c.sw);
        for (const fs::path& p : set_of("set.qza"))
            fs::remove(p);
        const ProcessResult a = kelpak({"a", "-ibck", c.sw, "set", "big.bin"});
        ASSERT_EQ(a.exit_code, 0) << a.err;
        const std::vector<fs::path> set = set_of("set.qza");
        EXPECT_GE(set.size(), static_cast<std::size_t>(800000 / c.bytes + 1));
        for (const fs::path& p : set)       // each full but the last
            EXPECT_EQ(fs::file_size(p) == c.bytes, p != set.back()) << p << " " << fs::file_size(p);
        const ProcessResult x = kelpak({"x", "-ibck", "-y", "set.qza", "o/"});
        EXPECT_EQ(x.exit_code, 0) << x.err;
        EXPECT_EQ(read_file(dir / "o" / "big.bin"), read_file(dir / "big.bin"));
    }
    // A size below 1,000 bytes makes no volumes.
    const ProcessResult tiny = kelpak({"a", "-ibck", "-v999b", "one.qza", "big.bin"});
    EXPECT_EQ(tiny.exit_code, 0) << tiny.err;
    EXPECT_EQ(set_of("one.qza").size(), 1u);
}

TEST_F(KelpakMakesVolumes, FloppyProfileMakesFloppySizedVolumes)
{
    const std::vector<std::uint8_t> noise = seeded_bytes(3'200'000, 6);
    write_file(dir / "big.bin", std::string(noise.begin(), noise.end()));
    // The first run writes the five profiles; the floppy one is then made the default.
    kelpak({"l", "nothing.qza"});
    const fs::path ini = dir / "cfg" / "Kelpak" / "Kelpak.ini";
    std::string text = read_file(ini);
    text.replace(text.find("Default=1"), 9, "Default=0");
    text.replace(text.find("Default=0", text.find("[Profiles\\3]")), 9, "Default=1");
    write_file(ini, text);
    const ProcessResult a = kelpak({"a", "-ibck", "floppy.qza", "big.bin"});
    EXPECT_EQ(a.exit_code, 0) << a.err;
    const std::vector<fs::path> set = set_of("floppy.qza");
    ASSERT_EQ(set.size(), 3u);
    for (const fs::path& p : set) {
        // Each volume with its own recovery record, within the floppy's size.
        EXPECT_LE(fs::file_size(p), 1'457'664u) << p;
        const std::string head = read_file(p).substr(0, 20);
        EXPECT_EQ(static_cast<unsigned char>(head[10]) & 0x49, 0x49) << p;   // volume, solid, record
    }
    const ProcessResult t = kelpak({"t", "-ibck", "floppy.q01"});   // solid: read from the first
    EXPECT_EQ(t.exit_code, 0) << t.err;
}

}  // namespace
}  // namespace archiver::testing
