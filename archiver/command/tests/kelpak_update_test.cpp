// The commands that change an archive, run through the real program: the client's road, the
// edge cases of updating (replacement in place, twin names under -ep, empty files, an empty
// archive made solid, damaged archives, nothing to add), and updates that fail or are
// cancelled half-way, which must leave the old archive byte for byte and no temporary file.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "archiver/archive/tests/sha256.h"
#include "archiver/testing/archive_writer.h"
#include "archiver/testing/temp_dir.h"
#include "archiver/command/tests/run_process.h"
#include "platform/removable_media.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;

class KelpakUpdate : public ::testing::Test {
protected:
    TempDir dir;
    fs::path db = dir / "DB";

    void SetUp() override { fs::create_directories(db); }

    ProcessResult kelpak(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
    {
        return run_program(args, dir.path(), env);
    }
    // Names of the archive's entries in order, from the program's own listing.
    std::vector<std::string> entries(const std::string& arc)
    {
        std::vector<std::string> names;
        const ProcessResult v = kelpak({"v", arc});
        std::size_t pos = 0;
        int rules = 0;
        while (pos < v.out.size()) {
            const std::size_t end = v.out.find('\n', pos);
            const std::string line = v.out.substr(pos, end - pos);
            pos = end == std::string::npos ? v.out.size() : end + 1;
            if (line.rfind("-----", 0) == 0) {
                ++rules;
                continue;
            }
            if (rules == 1)
                names.push_back(line.substr(line.find_last_of(' ') + 1));
        }
        return names;
    }
    // Whether process `pid` holds a temporary of the test's folder open: an unnamed one shows
    // in /proc as "folder/#inode (deleted)".
    bool temporary_open_in(pid_t pid)
    {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            const std::string target = fs::read_symlink(e.path(), ec).string();
            if (target.rfind(dir.path().string() + "/", 0) == 0 &&
                (target.find("/__qza_") != std::string::npos || target.find(" (deleted)") != std::string::npos))
                return true;
        }
        return false;
    }
    bool temporaries_left()
    {
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("__qza_", 0) == 0)
                return true;
        return false;
    }
    void extract_to(const std::string& arc, const std::string& out, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args{"x", "-ibck", "-y"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(arc);
        args.push_back(out + "/");
        const ProcessResult r = kelpak(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
};

TEST_F(KelpakUpdate, ClientRoadFindsTheTableAndReplacesItInPlace)
{
    write_file(db / "ZNACHENIE.DB", "first values");
    write_file(db / "SORG.DB", "organisation");
    const std::string arc = (db / "1_2_3.qza").string();
    ProcessResult r = kelpak({"a", "-ibck", "-ep", arc, (db / "Znachenie.*").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    r = kelpak({"a", "-ibck", "-ep", arc, (db / "SORG.DB").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(entries(arc), (std::vector<std::string>{"ZNACHENIE.DB", "SORG.DB"}));

    // A later run: the archive itself lies among the matches and is never added.
    write_file(db / "ZNACHENIE.DB", "second values, longer than the first ones");
    r = kelpak({"a", "-ibck", "-ep", arc, (db / "*").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(entries(arc), (std::vector<std::string>{"ZNACHENIE.DB", "SORG.DB"}));
    EXPECT_FALSE(temporaries_left());
    extract_to(arc, "out");
    EXPECT_EQ(read_file(dir / "out" / "ZNACHENIE.DB"), "second values, longer than the first ones");
    EXPECT_EQ(kelpak({"t", "-ibck", arc}).exit_code, 0);
}

TEST_F(KelpakUpdate, TwinNamesUnderEpAndTheEmptyFileAreEntries)
{
    fs::create_directories(db / "a");
    fs::create_directories(db / "b");
    write_file(db / "a" / "t.db", "from a");
    write_file(db / "b" / "t.db", "from b");
    write_file(db / "zero.db", "");
    const ProcessResult r = kelpak({"a", "-ibck", "-ep", "x.qza", "DB/a/t.db", "DB/b/t.db", "DB/zero.db"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(entries("x.qza"), (std::vector<std::string>{"t.db", "t.db", "zero.db"}));
    const ProcessResult v = kelpak({"v", "x.qza"});
    // The empty file: size 0, packed 0, CRC 0, stored.
    const std::size_t line = v.out.find("zero.db");
    ASSERT_NE(line, std::string::npos);
    const std::string row = v.out.substr(v.out.rfind('\n', line) + 1, line - v.out.rfind('\n', line));
    EXPECT_NE(row.find("00000000"), std::string::npos) << row;
    EXPECT_NE(row.find("m0"), std::string::npos) << row;
    EXPECT_EQ(kelpak({"t", "-ibck", "x.qza"}).exit_code, 0);
}

// -cp<profile> (which makes the command A) used to do nothing more: a profile with Method=0 gave
// method 3. Its settings now replace the defaults; a switch after it still wins, and a profile
// name that does not exist is reported as a bad value.
TEST_F(KelpakUpdate, ProfileSwitchAppliesTheProfilesSettings)
{
    write_file(db / "ZNACHENIE.DB", std::string(5000, 'z'));
    ASSERT_EQ(kelpak({"a", "-ibck", "-ep", "first.qza", "DB/ZNACHENIE.DB"}).exit_code, 0);   // writes the profiles
    const fs::path ini = dir / "cfg" / "Kelpak" / "Kelpak.ini";
    ASSERT_TRUE(fs::exists(ini));
    write_file(ini, read_file(ini) + "\n[Profiles\\5]\nName=Store\nMethod=0\n");
    auto method_of = [&](const std::string& arc) {
        const ProcessResult v = kelpak({"v", arc});
        const std::size_t line = v.out.find("ZNACHENIE.DB");
        return line == std::string::npos ? std::string("none: ") + v.out
                                         : v.out.substr(v.out.rfind('\n', line) + 1, line - v.out.rfind('\n', line));
    };
    ASSERT_EQ(kelpak({"-ibck", "-ep", "-cpStore", "s.qza", "DB/ZNACHENIE.DB"}).exit_code, 0);
    EXPECT_NE(method_of("s.qza").find(" m0 "), std::string::npos) << method_of("s.qza");
    ASSERT_EQ(kelpak({"-ibck", "-ep", "-cpStore", "-m5", "t.qza", "DB/ZNACHENIE.DB"}).exit_code, 0);
    EXPECT_NE(method_of("t.qza").find(" m5 "), std::string::npos) << method_of("t.qza");
    const ProcessResult r = kelpak({"-ibck", "-ep", "-cpNoSuch", "u.qza", "DB/ZNACHENIE.DB"});
    EXPECT_EQ(r.exit_code, 7) << r.err;
    EXPECT_NE(r.err.find("-cpNoSuch"), std::string::npos) << r.err;   // as any switch with a bad value
}

// Paths\TempFolder was not read. It now holds the new archive's temporary file when the
// archive is on removable media, or for any archive under TempRemovableOnly=0. A folder gets a
// new modification time when a file is made and removed in it, which shows where the
// temporary was: the named form of temporaries is forced, as an unnamed one leaves no trace.
TEST_F(KelpakUpdate, TempFolderSettingIsUsedAsConfigured)
{
    write_file(db / "ZNACHENIE.DB", "values");
    ASSERT_EQ(kelpak({"a", "-ibck", "-ep", "first.qza", "DB/ZNACHENIE.DB"}).exit_code, 0);   // writes the settings
    const fs::path ini = dir / "cfg" / "Kelpak" / "Kelpak.ini";
    const std::string settings = read_file(ini);
    const fs::path temp = dir / "tmpw";
    fs::create_directories(temp);
    const fs::file_time_type old_time = fs::last_write_time(temp) - std::chrono::hours(24 * 365);
    auto temp_was_used = [&](const std::string& paths, const std::string& arc) {
        write_file(ini, settings + "\n[Paths]\nTempFolder=" + temp.string() + "\n" + paths);
        fs::last_write_time(temp, old_time);
        EXPECT_EQ(kelpak({"a", "-ibck", "-ep", arc, "DB/ZNACHENIE.DB"}, {"ZVIT_NAMED_TEMPORARIES=1"}).exit_code, 0);
        EXPECT_TRUE(fs::is_empty(temp));
        return fs::last_write_time(temp) != old_time;
    };
    EXPECT_TRUE(temp_was_used("TempRemovableOnly=0\n", "any.qza"));
    if (!platform::is_on_removable_media(dir.path())) {
        EXPECT_FALSE(temp_was_used("", "fixed.qza"));   // removable media only, by default
    }
    EXPECT_EQ(kelpak({"t", "-ibck", "any.qza"}).exit_code, 0);
}

TEST_F(KelpakUpdate, EmptyArchiveIsRecreatedSolid)
{
    ArchiveWriter empty;
    empty.write(dir / "e.qza");
    ASSERT_EQ(fs::file_size(dir / "e.qza"), 20u);
    write_file(db / "a.txt", "aaa aaa aaa");
    write_file(db / "b.txt", "bbb aaa bbb");
    const ProcessResult r = kelpak({"a", "-ibck", "-s", "-ep", "e.qza", "DB/*.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const ProcessResult v = kelpak({"v", "e.qza"});
    EXPECT_NE(v.out.find("固实档案文件"), std::string::npos) << v.out;
    extract_to("e.qza", "out");
    EXPECT_EQ(read_file(dir / "out" / "b.txt"), "bbb aaa bbb");
}

TEST_F(KelpakUpdate, DamagedArchiveIsLeftUnchanged)
{
    ArchiveWriter w;
    w.add({.name = "ZNACHENIE.DB", .data = bytes_of("values")});
    w.add({.name = "S_FORM.DB", .data = bytes_of("forms"), .break_crc = true});
    w.write(dir / "d.qza");
    const std::string before = read_file(dir / "d.qza");
    write_file(db / "ZNACHENIE.DB", "new");
    const ProcessResult r = kelpak({"a", "-ibck", "-ep", "d.qza", "DB/ZNACHENIE.DB"});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_NE(r.err.find("S_FORM.DB"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "d.qza"), before);
    EXPECT_FALSE(temporaries_left());

    // A read-only archive is refused before anything is written.
    ArchiveWriter good;
    good.add({.name = "ZNACHENIE.DB", .data = bytes_of("values")});
    good.write(dir / "ro.qza");
    fs::permissions(dir / "ro.qza", fs::perms::owner_read | fs::perms::group_read);
    const ProcessResult ro = kelpak({"a", "-ibck", "-ep", "ro.qza", "DB/ZNACHENIE.DB"});
    EXPECT_EQ(ro.exit_code, 6);
    EXPECT_NE(ro.err.find("ro.qza 具有只读属性"), std::string::npos) << ro.err;
    EXPECT_FALSE(temporaries_left());
}

// The compressor cannot continue a stream of the older method, so adding to (or deleting
// from) a solid archive of such entries recompresses them with the current method; a legacy
// archive is neither modified (710) nor converted (744).
TEST_F(KelpakUpdate, OlderMethodEntriesAreRecompressedAndLegacyArchivesRefused)
{
    const fs::path vectors = fs::path(ZVIT_SHARED_DIR) / "vectors";
    if (!fs::exists(vectors / "old_method_solid.qza"))
        GTEST_SKIP() << "no shared vectors at " << vectors;
    for (const char* f : {"old_method_solid.qza", "legacy.qza"}) {
        fs::copy_file(vectors / f, dir / f);
        fs::permissions(dir / f, fs::perms::owner_write, fs::perm_options::add);
    }
    write_file(db / "new.txt", "a new table");
    ProcessResult r = kelpak({"a", "-ibck", "-ep", "old_method_solid.qza", "DB/new.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = kelpak({"d", "-ibck", "old_method_solid.qza", "c.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(entries("old_method_solid.qza"),
              (std::vector<std::string>{"a/part1.txt", "a/part2.txt", "b/data.db", "b/empty.db", "far.bin", "new.txt"}));
    EXPECT_EQ(kelpak({"v", "old_method_solid.qza"}).out.find("m3o"), std::string::npos) << "still the older method";
    extract_to("old_method_solid.qza", "out");
    EXPECT_EQ(sha256_hex(read_file(dir / "out" / "far.bin")),
              "6fdbcb1aebb3d062ea8094d607323cb379a3bdcdbc1957f5ffdf526a614ddbaa");
    EXPECT_EQ(read_file(dir / "out" / "new.txt"), "a new table");

    const std::string before = read_file(dir / "legacy.qza");
    r = kelpak({"a", "-ibck", "legacy.qza", "DB/new.txt"});
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_NE(r.err.find("不能修改旧格式 (QZA 1.40) 的档案文件"), std::string::npos) << r.err;
    r = kelpak({"s", "-ibck", "legacy.qza"});
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_NE(r.err.find("不能转换旧格式 (QZA 1.5) 的档案文件"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "legacy.qza"), before);
    EXPECT_FALSE(temporaries_left());
}

TEST_F(KelpakUpdate, NoMatchingArgumentCreatesNothing)
{
    const ProcessResult r = kelpak({"a", "-ibck", "n.qza", "DB/missing.db", "DB/none*.db"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("   1   不能打开 DB/missing.db"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("   2   不能打开 DB/none*.db"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("   3   n.qza: 没有文件被添加"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "n.qza"));
    EXPECT_FALSE(temporaries_left());
}

// A write failure (a full disk) and a cancel, at several points of an update of a solid and
// of a plain archive: the old archive stays byte for byte, no temporary file remains.
TEST_F(KelpakUpdate, InterruptedUpdateLeavesTheOldArchive)
{
    for (int i = 0; i < 30; ++i) {
        std::string text;
        for (int j = 0; j < 200 + i * 50; ++j) {
            text += "row ";
            text += std::to_string(i * j);
            text += ';';
        }
        std::string name = "t";
        name += std::to_string(i);
        name += ".db";
        write_file(db / name, text);
    }
    for (const char* solid : {"-s", "-s-"}) {
        SCOPED_TRACE(solid);
        fs::remove(dir / "u.qza");
        ASSERT_EQ(kelpak({"a", "-ibck", solid, "-ep", "u.qza", "DB/t1*.db"}).exit_code, 0);
        const std::string before = read_file(dir / "u.qza");
        // Every point lies within the new archive (about 37 KB at the default level), or the
        // failure would never be reached.
        for (const char* var : {"KELPAK_TEST_FAIL_WRITE_AFTER", "KELPAK_TEST_CANCEL_AFTER"})
            for (const char* at : {"0", "30", "5000", "20000"}) {
                SCOPED_TRACE(std::string(var) + "=" + at);
                const ProcessResult r = kelpak({"a", "-ibck", "-ep", "u.qza", "DB/*.db"},
                                               {std::string(var) + "=" + at});
                EXPECT_EQ(r.exit_code, std::string(var).find("FAIL") != std::string::npos ? 5 : 255) << r.err;
                EXPECT_EQ(read_file(dir / "u.qza"), before);
                EXPECT_FALSE(temporaries_left());
            }
        // And once without interruption the same update goes through.
        ASSERT_EQ(kelpak({"a", "-ibck", "-ep", "u.qza", "DB/*.db"}).exit_code, 0);
        EXPECT_EQ(entries("u.qza").size(), 30u);
    }
}

// A file size limit (ulimit -f, a quota-like stand-in for a full disk) used to kill the
// program by SIGXFSZ in the middle of the write, leaving its temporary file behind; it is
// now a write error like a full disk.
TEST_F(KelpakUpdate, FileSizeLimitIsAWriteErrorAndLeavesNothing)
{
    std::string noise(1 << 20, '\0');
    std::uint32_t x = 12345;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    write_file(db / "big.db", noise);
    write_file(db / "small.db", "small");
    ASSERT_EQ(kelpak({"a", "-ibck", "-ep", "u.qza", "DB/small.db"}).exit_code, 0);
    extract_to("u.qza", "out");
    write_file(dir / "out" / "big.db", "mine");
    ASSERT_EQ(kelpak({"a", "-ibck", "-ep", "b.qza", "DB/big.db"}).exit_code, 0);
    const std::string before = read_file(dir / "u.qza");
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const ProcessResult add = kelpak({"a", "-ibck", "-ep", "u.qza", "DB/big.db"});
    const ProcessResult extract = kelpak({"x", "-ibck", "-y", "b.qza", "out/"});
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(add.exit_code, 5) << add.err;
    EXPECT_NE(add.err.find("写入错误。磁盘大概已满"), std::string::npos) << add.err;
    EXPECT_EQ(read_file(dir / "u.qza"), before);
    EXPECT_EQ(extract.exit_code, 5) << extract.err;
    EXPECT_EQ(read_file(dir / "out" / "big.db"), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 2);
    EXPECT_FALSE(temporaries_left());
}

// Closing the terminal (SIGHUP) used to kill the program mid-write and leave its temporary
// file; it now cancels like Ctrl+C: level 255, nothing left, the old archive unchanged.
TEST_F(KelpakUpdate, HangupCancelsAndLeavesNothing)
{
    std::string text;
    for (std::uint32_t i = 0; text.size() < (16u << 20); ++i) {
        text += "row ";
        text += std::to_string(i * 7919u % 100003u);
        text += " value ";
        text += std::to_string(i);
        text += ";\n";
    }
    write_file(db / "big.db", text);
    write_file(db / "small.db", "small");
    ASSERT_EQ(kelpak({"a", "-ibck", "-ep", "u.qza", "DB/small.db"}).exit_code, 0);
    const std::string before = read_file(dir / "u.qza");
    const pid_t pid = start_program({"a", "-m5", "-ep", "u.qza", "DB/big.db"}, dir.path(), test_environment(dir.path(), {}));
    ASSERT_GE(pid, 0);
    // The temporary archive, open in the process, shows the command is under way with its
    // handlers set.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!temporary_open_in(pid) && std::chrono::steady_clock::now() < deadline)
        ::poll(nullptr, 0, 10);
    const bool started = temporary_open_in(pid);
    ::kill(pid, SIGHUP);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(started) << "no temporary archive appeared";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(read_file(dir / "u.qza"), before);
    EXPECT_FALSE(temporaries_left());
}

// Messages into a pipe whose reader has gone ("... 2>&1 | head -1") used to kill the program
// by SIGPIPE, leaving the half-written output file; the command now runs to its end.
TEST_F(KelpakUpdate, ClosedMessagePipeDoesNotKillTheCommand)
{
    for (int i = 0; i < 20; ++i) {
        std::string name = "f";
        name += std::to_string(i);
        name += ".db";
        write_file(db / name, std::string(20000 + static_cast<std::size_t>(i), static_cast<char>('a' + i)));
    }
    ASSERT_EQ(kelpak({"a", "-ibck", "-ep", "-pkey1", "p.qza", "DB/*.db"}).exit_code, 0);
    int err_pipe[2];
    ASSERT_EQ(::pipe(err_pipe), 0);
    ::close(err_pipe[0]);                       // nobody reads the messages
    const pid_t pid = start_program({"x", "-y", "-pkey2", "p.qza", "out/"}, dir.path(),
                                    test_environment(dir.path(), {}), err_pipe[1]);
    ASSERT_GE(pid, 0);
    ::close(err_pipe[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 0);
}

// A name near the file system's limit (here 244 bytes) is archived, and used to fail on
// extraction with "File name too long": the temporary file beside it took the whole name.
TEST_F(KelpakUpdate, NameNearTheLengthLimitIsExtracted)
{
    std::string name;
    for (int i = 0; i < 120; ++i)
        name += "я";
    name += ".txt";
    write_file(db / name, "long");
    write_file(dir / "note.txt", "comment");
    ASSERT_EQ(kelpak({"a", "-ibck", "-ep", "-znote.txt", "n.qza", "DB/" + name}).exit_code, 0);
    extract_to("n.qza", "out");
    EXPECT_EQ(read_file(dir / "out" / name), "long");
    const std::string note = name.substr(0, name.size() - 3) + "cmt";
    const ProcessResult r = kelpak({"cw", "-ibck", "n.qza", "out/" + note});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "out" / note), "comment");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 2);
}

// "c arc.qza" without -z reads the comment from standard input. On a terminal it used to wait
// without a word, as if it hung; now it says what it waits for, and in background mode (which
// never waits for a person) it refuses instead of waiting.
TEST_F(KelpakUpdate, CommentFromTheTerminalIsAskedFor)
{
    write_file(db / "a.db", "a");
    ASSERT_EQ(kelpak({"a", "-ibck", "-ep", "c.qza", "DB/a.db"}).exit_code, 0);
    const std::vector<std::string> env = test_environment(dir.path(), {});
    auto run_typing = [&](const std::vector<std::string>& args, const std::string& typed) {
        bool typed_in = false;
        const TerminalResult t = run_on_terminal(args, dir.path(), env, [&](const std::string& seen, int master) {
            if (!typed_in && seen.find("Ctrl+D") != std::string::npos)
                typed_in = ::write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
        });
        return std::pair{t.ended ? WEXITSTATUS(t.status) : -1, t.seen};
    };
    auto [code, seen] = run_typing({"c", "c.qza"}, "from the terminal\n\x04");
    EXPECT_EQ(code, 0) << seen;
    EXPECT_NE(kelpak({"l", "c.qza"}).out.find("from the terminal"), std::string::npos);
    const std::string before = read_file(dir / "c.qza");
    std::tie(code, seen) = run_typing({"c", "-ibck", "c.qza"}, "");
    EXPECT_EQ(code, 7) << seen;
    EXPECT_EQ(read_file(dir / "c.qza"), before);
}

TEST_F(KelpakUpdate, PasswordRoundTripAndWrongPassword)
{
    write_file(db / "ZNACHENIE.DB", "secret values secret values");
    ASSERT_EQ(kelpak({"a", "-ibck", "-ep", "-pkey1", "p.qza", "DB/ZNACHENIE.DB"}).exit_code, 0);
    ProcessResult r = kelpak({"x", "-ibck", "-y", "-pkey2", "p.qza", "bad/"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find("CRC 失败于加密文件 ZNACHENIE.DB (口令错误 ？)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("key"), std::string::npos) << "the password is never shown";
    EXPECT_FALSE(fs::exists(dir / "bad" / "ZNACHENIE.DB"));
    r = kelpak({"x", "-ibck", "-y", "p.qza", "none/"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("需要口令"), std::string::npos) << r.err;
    extract_to("p.qza", "good", {"-pkey1"});
    EXPECT_EQ(read_file(dir / "good" / "ZNACHENIE.DB"), "secret values secret values");
    // Updating a solid archive with a password is refused.
    ASSERT_EQ(kelpak({"a", "-ibck", "-s", "-ep", "s.qza", "DB/ZNACHENIE.DB"}).exit_code, 0);
    r = kelpak({"a", "-ibck", "-ep", "-pkey1", "s.qza", "DB/ZNACHENIE.DB"});
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_NE(r.err.find("不能更新带口令的固定档案文件"), std::string::npos) << r.err;
}

TEST_F(KelpakUpdate, DeleteCommentLockAndMove)
{
    write_file(db / "a.db", "a");
    write_file(db / "b.db", "b");
    write_file(dir / "note.txt", "reporting for the quarter");
    ASSERT_EQ(kelpak({"a", "-ibck", "-ep", "-znote.txt", "c.qza", "DB/*.db"}).exit_code, 0);
    ASSERT_EQ(kelpak({"cw", "-ibck", "c.qza", "out.txt"}).exit_code, 0);
    EXPECT_EQ(read_file(dir / "out.txt"), "reporting for the quarter");
    ProcessResult r = kelpak({"d", "-ibck", "c.qza", "a.db"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(entries("c.qza"), (std::vector<std::string>{"b.db"}));
    r = kelpak({"d", "-ibck", "c.qza", "zzz.db"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("没有文件被删除"), std::string::npos) << r.err;
    ASSERT_EQ(kelpak({"k", "-ibck", "c.qza"}).exit_code, 0);
    r = kelpak({"d", "-ibck", "c.qza", "b.db"});
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_NE(r.err.find("不能修改被锁定的档案文件"), std::string::npos) << r.err;
    ASSERT_EQ(kelpak({"cw", "-ibck", "-y", "c.qza", "out.txt"}).exit_code, 0);
    EXPECT_EQ(read_file(dir / "out.txt"), "reporting for the quarter");   // kept through D and K

    r = kelpak({"m", "-ibck", "-ep", "moved.qza", "DB/a.db"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(db / "a.db"));
    extract_to("moved.qza", "m");
    EXPECT_EQ(read_file(dir / "m" / "a.db"), "a");
    // Deleting the last entry removes the archive.
    ASSERT_EQ(kelpak({"d", "-ibck", "moved.qza", "*"}).exit_code, 0);
    EXPECT_FALSE(fs::exists(dir / "moved.qza"));
}

// An encrypted entry met without a password used to be skipped even on a terminal; now the
// password is asked for there, without echo, and serves the entries after it. Ctrl+D at the
// question stops the archive; in background mode nobody is asked and the entry is skipped.
TEST_F(KelpakUpdate, EncryptedEntryAsksForThePasswordOnATerminal)
{
    write_file(db / "ZNACHENIE.DB", "values");
    write_file(db / "SORG.DB", "organisation");
    ASSERT_EQ(kelpak({"a", "-ibck", "-ep", "-pkey1", "e.qza", "DB/ZNACHENIE.DB", "DB/SORG.DB"}).exit_code, 0);
    auto run_answering = [&](const std::vector<std::string>& args, const std::string& typed) {
        int asked = 0;
        const TerminalResult t = run_on_terminal(args, dir.path(), test_environment(dir.path(), {}),
                                                 [&](const std::string& seen, int master) {
            std::size_t count = 0;
            for (std::size_t at = seen.find("输入口令"); at != std::string::npos; at = seen.find("输入口令", at + 1))
                ++count;
            if (static_cast<int>(count) > asked) {
                asked = static_cast<int>(count);
                EXPECT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
            }
        });
        EXPECT_TRUE(t.ended) << t.seen;
        return std::tuple{WEXITSTATUS(t.status), asked, t.seen};
    };
    {
        const auto [code, asked, seen] = run_answering({"x", "e.qza", "o1/"}, "key1\n");
        EXPECT_EQ(code, 0) << seen;
        EXPECT_EQ(asked, 1) << seen;                 // once for both entries
        EXPECT_EQ(seen.find("key1"), std::string::npos) << "echoed: " << seen;
        EXPECT_EQ(read_file(dir / "o1" / "ZNACHENIE.DB"), "values");
        EXPECT_EQ(read_file(dir / "o1" / "SORG.DB"), "organisation");
    }
    {
        const auto [code, asked, seen] = run_answering({"x", "e.qza", "o2/"}, "\x04");
        EXPECT_EQ(code, 1) << seen;                  // nothing extracted
        EXPECT_EQ(asked, 1) << seen;                 // the archive stopped at the first entry
        EXPECT_FALSE(fs::exists(dir / "o2" / "ZNACHENIE.DB"));
        EXPECT_FALSE(fs::exists(dir / "o2" / "SORG.DB"));
    }
    const ProcessResult r = kelpak({"x", "-ibck", "e.qza", "o3/"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("已加密：需要口令 (-p)"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "o3" / "ZNACHENIE.DB"));
}

// -p alone asks on the terminal; what is typed is not echoed and never printed.
TEST_F(KelpakUpdate, PasswordAskedOnTheTerminalWithoutEcho)
{
    write_file(db / "ZNACHENIE.DB", "values behind a typed password");
    int master = -1;
    const pid_t pid = start_on_terminal({"a", "-ep", "-p", "t.qza", "DB/ZNACHENIE.DB"}, dir.path(),
                                        test_environment(dir.path(), {}), master);
    ASSERT_GE(pid, 0);
    std::string seen;
    const bool asked = wait_for_text(master, seen, "口令");
    if (asked) {
        EXPECT_EQ(::write(master, "typed-key\n", 10), 10);
    }
    read_until_closed(master, seen);
    int status = 0;
    if (!wait_for_exit(pid, status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(master);
    ASSERT_TRUE(asked) << seen;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
    EXPECT_EQ(seen.find("typed-key"), std::string::npos) << "echoed: " << seen;
    const ProcessResult bad = kelpak({"t", "-ibck", "-pother", "t.qza"});
    EXPECT_EQ(bad.exit_code, 3);
    extract_to("t.qza", "out", {"-ptyped-key"});
    EXPECT_EQ(read_file(dir / "out" / "ZNACHENIE.DB"), "values behind a typed password");
    // In background mode nobody can be asked: refused, nothing made.
    const ProcessResult r = kelpak({"a", "-ibck", "-ep", "-p", "u.qza", "DB/ZNACHENIE.DB"});
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_FALSE(fs::exists(dir / "u.qza"));
}

TEST_F(KelpakUpdate, NameCaseAndPrefixShapeStoredNames)
{
    fs::create_directories(db / "Sub");
    write_file(db / "Sub" / "Forms.DB", "f");
    ASSERT_EQ(kelpak({"a", "-ibck", "-r", "-ep1", "-cl", "-apOut/Base", "n.qza", "DB/*"}).exit_code, 0);
    const ProcessResult v = kelpak({"v", "n.qza"});
    EXPECT_NE(v.out.find("Out/Base/sub/forms.db"), std::string::npos) << v.out;
}

TEST_F(KelpakUpdate, SelectionSynchronizeTimesAndTemporaryFolder)
{
    write_file(db / "a.db", "a");
    write_file(db / "b.bak", "b");
    write_file(db / "old.db", "o");
    fs::last_write_time(db / "old.db", fs::file_time_type::clock::now() - std::chrono::hours(24 * 10));
    // -x drops a mask, -tn1d takes only files of the last day.
    ProcessResult r = kelpak({"a", "-ibck", "-ep", "-x*.bak", "-tn1d", "s.qza", "DB/*"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(entries("s.qza"), (std::vector<std::string>{"a.db"}));
    // -to1d: only the old one; -tl gives the archive the newest entry's time.
    r = kelpak({"a", "-ibck", "-ep", "-to1d", "-tl", "s.qza", "DB/*.db"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(entries("s.qza"), (std::vector<std::string>{"a.db", "old.db"}));
    const auto newest = fs::last_write_time(db / "a.db");
    EXPECT_LT(std::chrono::abs(fs::last_write_time(dir / "s.qza") - newest), std::chrono::seconds(3));
    // -as drops entries whose files were not found; -w puts the temporary file elsewhere.
    fs::create_directories(dir / "tmp");
    r = kelpak({"a", "-ibck", "-ep", "-as", "-wtmp", "s.qza", "DB/a.db"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(entries("s.qza"), (std::vector<std::string>{"a.db"}));
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    EXPECT_FALSE(temporaries_left());
}

}  // namespace
}  // namespace archiver::testing
