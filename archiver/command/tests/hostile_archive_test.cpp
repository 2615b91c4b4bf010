// Archives and command lines made to hurt, through the real program: no decoder state carried
// from one archive into the next, no forged line on the terminal or in the log, no mode wider
// than the umask allows, no plain archive where volumes were asked for, no password in ps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <pty.h>
#include <sys/stat.h>

#include "archiver/testing/archive_writer.h"
#include "archiver/testing/temp_dir.h"
#include "archiver/command/tests/run_process.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;

class HostileArchive : public ::testing::Test {
protected:
    TempDir dir;

    ProcessResult kelpak(const std::vector<std::string>& args) { return run_program(args, dir.path()); }

    // Runs with the given umask (the child inherits it) and puts the test's own back.
    ProcessResult kelpak_with_umask(mode_t mask, const std::vector<std::string>& args)
    {
        const mode_t old = ::umask(mask);
        ProcessResult r = kelpak(args);
        ::umask(old);
        return r;
    }

    static mode_t mode_of(const fs::path& p)
    {
        struct stat st{};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }
};

// A good solid archive, then one whose first entry claims to continue a solid stream: in one
// command the second used to be decoded with the first archive's tables and state, so its
// output was made of the first archive's data instead of what it gives alone.
TEST_F(HostileArchive, EachArchiveStartsWithAFreshDecoder)
{
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "arcs");
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "first archive, confidential line " + std::to_string(i) + "\n";
    write_file(dir / "in" / "first.txt", text);
    const ProcessResult made = kelpak({"a", "-ibck", "-s", "-ep", "arcs/a_good.qza", "in/first.txt"});
    ASSERT_EQ(made.exit_code, 0) << made.err;

    std::vector<std::uint8_t> noise(2000);
    std::uint32_t x = 2463534242u;
    for (std::uint8_t& b : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    ArchiveWriter w;
    w.main_flags = 0x08;                                   // a solid archive
    w.add({.name = "second.txt", .data = noise, .extra_flags = 0x10, .unpack_version = 26,
           .method = 0x33, .unpacked_size_override = 10302, .crc_override = 1});
    w.write(dir / "arcs" / "b_crafted.qza");

    const ProcessResult alone = kelpak({"x", "-ibck", "-kb", "-y", "arcs/b_crafted.qza", "alone/"});
    EXPECT_EQ(alone.exit_code, 3) << alone.err;             // damaged, and said so
    const ProcessResult both = kelpak({"x", "-ibck", "-kb", "-y", "arcs/*.qza", "both/"});
    EXPECT_EQ(both.exit_code, 3) << both.err;
    EXPECT_EQ(read_file(dir / "both" / "first.txt"), text);
    const std::string second = read_file(dir / "both" / "second.txt");
    EXPECT_TRUE(second == read_file(dir / "alone" / "second.txt")) << "not what it gives alone";
    EXPECT_EQ(second.find("confidential"), std::string::npos);
}

// A line feed in a name made its own line on the terminal and in qza.log, which could pass
// for a message of its own.
TEST_F(HostileArchive, ControlCharactersInNamesForgeNoLine)
{
    fs::create_directories(dir / "cfg" / "Kelpak");
    write_file(dir / "cfg" / "Kelpak" / "Kelpak.ini", "[General]\nLog=1\n");
    const std::string forged = "2026-01-01 12:00:00   fake.qza: fake log line";
    ArchiveWriter w;
    w.add({.name = "a.txt\n" + forged + "\r\x1b[2J", .data = bytes_of("x"), .crc_override = 7});
    w.write(dir / "bad\nname.qza");
    const ProcessResult r = kelpak({"t", "-ibck", "bad\nname.qza"});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    const std::string log = read_file(dir / "cfg" / "Kelpak" / "qza.log");
    for (const std::string& where : {r.err, log}) {
        std::istringstream lines(where);
        std::string line;
        bool shown = false;
        while (std::getline(lines, line)) {
            EXPECT_NE(line.rfind(forged, 0), 0u) << "a line of its own: " << line;
            EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
            shown = shown || line.find("a.txt?" + forged + "??[2J") != std::string::npos;
        }
        EXPECT_TRUE(shown) << where;
        EXPECT_NE(where.find("bad?name.qza"), std::string::npos) << where;
    }
}

// Stored modes came out as they were: 0777 gave world-writable files and folders, whatever
// the umask. The umask now applies, set-id bits never come back, and --keep-modes keeps the
// stored permission bits.
TEST_F(HostileArchive, RestoredModesHonourTheUmask)
{
    ArchiveWriter w;
    w.add({.name = "shared", .host_os = 3, .attributes = 040777, .folder = true});
    w.add({.name = "shared\\run.sh", .data = bytes_of("#!/bin/sh\n"), .host_os = 3, .attributes = 0106777});
    w.add({.name = "plain.txt", .data = bytes_of("x"), .host_os = 3, .attributes = 0100640});
    w.write(dir / "modes.qza");
    const ProcessResult masked = kelpak_with_umask(022, {"x", "-ibck", "modes.qza", "masked/"});
    EXPECT_EQ(masked.exit_code, 0) << masked.err;
    EXPECT_EQ(mode_of(dir / "masked" / "shared"), 0755u);
    EXPECT_EQ(mode_of(dir / "masked" / "shared" / "run.sh"), 0755u);
    EXPECT_EQ(mode_of(dir / "masked" / "plain.txt"), 0640u);
    const ProcessResult kept = kelpak_with_umask(022, {"x", "-ibck", "--keep-modes", "modes.qza", "kept/"});
    EXPECT_EQ(kept.exit_code, 0) << kept.err;
    EXPECT_EQ(mode_of(dir / "kept" / "shared"), 0777u);
    EXPECT_EQ(mode_of(dir / "kept" / "shared" / "run.sh"), 0777u);   // no set-id bits
    EXPECT_EQ(mode_of(dir / "kept" / "plain.txt"), 0640u);
    EXPECT_NE(kelpak({"--help"}).out.find("--keep-modes"), std::string::npos);
}

// A -rr cancelled again later on the command line (-rr-) asks for no record.
TEST_F(HostileArchive, RecoverySwitchCancelledLaterMakesNoRecord)
{
    write_file(dir / "f.txt", "data");
    EXPECT_EQ(kelpak({"a", "-ibck", "-rr", "-rr-", "new.qza", "f.txt"}).exit_code, 0);
    ASSERT_TRUE(fs::exists(dir / "new.qza"));
    const std::string arc = read_file(dir / "new.qza");
    EXPECT_EQ(static_cast<unsigned char>(arc[10]) & 0x40, 0);    // main flags: no record
}

// An archive of folders only ended with "no files extracted" at level 1 though every folder
// was made; found in place on a second run they count too.
TEST_F(HostileArchive, FoldersCountAsExtracted)
{
    ArchiveWriter w;
    for (const char* name : {"a", "a\\b", "c"})
        w.add({.name = name, .folder = true});
    w.write(dir / "folders.qza");
    for (int run = 0; run < 2; ++run) {
        const ProcessResult r = kelpak({"x", "-ibck", "folders.qza", "out/"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(fs::is_directory(dir / "out" / "a" / "b"));
    EXPECT_TRUE(fs::is_directory(dir / "out" / "c"));
}

// The password of -p<password> stayed in the argument list that ps shows for the whole run.
// Kelpak waits at a terminal question here, so its argument list can be read while it runs.
TEST_F(HostileArchive, PasswordLeavesTheArgumentList)
{
    ArchiveWriter w;
    w.add({.name = "f.txt", .data = bytes_of("new")});
    w.write(dir / "p.qza");
    fs::create_directories(dir / "o");
    write_file(dir / "o" / "f.txt", "old");
    int master = -1;
    const std::vector<std::string> env = test_environment(dir.path(), {});
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.path().c_str()) != 0)
            ::_exit(126);
        exec_with(kKelpak, {"x", "-pSesame-4711", "p.qza", "o/"}, env);
    }
    std::string seen;
    for (int i = 0; i < 3000 && seen.find("替换吗") == std::string::npos; ++i) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buf[512];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            seen.append(buf, static_cast<std::size_t>(n));
        }
    }
    const bool asked = seen.find("替换吗") != std::string::npos;
    std::string cmdline;
    if (asked) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        cmdline.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        EXPECT_EQ(::write(master, "n\n", 2), 2);
    } else {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    ASSERT_TRUE(asked) << seen;
    EXPECT_NE(cmdline.find("p.qza"), std::string::npos);
    EXPECT_NE(cmdline.find(std::string("-p\0", 3)), std::string::npos);
    EXPECT_EQ(cmdline.find("Sesame"), std::string::npos);
    // Declining the replacement leaves nothing extracted: level 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(read_file(dir / "o" / "f.txt"), "old");
}

// A kill -9 during a, u, d or x left a "__qza_" or ".NAME.kelpak-" temporary beside the
// user's files in most runs, and no later run removed it. The loop kills at moments drawn
// from a clean run's system calls (strace delivers the signal: no timing), in both forms a
// temporary takes: unnamed, and named after the process where the file system has no
// O_TMPFILE. The long form of the same loop is a benchmark.
TEST_F(HostileArchive, KilledRunsLeaveNoTemporaries)
{
    if (std::system("command -v strace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed";
    const fs::path script = fs::path(ZVIT_SOURCE_DIR) / "bench" / "kill_loop.sh";
    for (const char* form : {"", "ZVIT_NAMED_TEMPORARIES=1 "}) {
        SCOPED_TRACE(form);
        const fs::path log = dir / "kill_loop.log";
        const std::string command = std::string(form) + "bash '" + script.string() + "' '" + kKelpak.string() +
                                    "' '" + (dir / "loop").string() + "' 3 23 >'" + log.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        EXPECT_EQ(status, 0) << read_file(log);
    }
}

}  // namespace
}  // namespace archiver::testing
