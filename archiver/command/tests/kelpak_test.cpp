// The real program, run in a fresh temporary folder: exit code (the error level), the files it
// leaves and the messages it prints.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/stat.h>

#include "archiver/archive/names.h"
#include "archiver/testing/archive_writer.h"
#include "archiver/testing/sample_data.h"
#include "archiver/testing/temp_dir.h"
#include "archiver/command/tests/run_process.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;

class Kelpak : public ::testing::Test {
protected:
    TempDir dir;

    ProcessResult kelpak(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
    {
        return run_program(args, dir.path(), env);
    }
    fs::path sample(const std::string& name = "upd.qza")
    {
        ArchiveWriter w;
        w.add({.name = "ZNACHENIE.DB", .data = bytes_of("values")});
        w.add({.name = "forms\\S_FORM.DB", .data = bytes_of("forms")});
        w.write(dir / name);
        return dir / name;
    }
};

TEST_F(Kelpak, UsageAndVersion)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-?"}, {"--help"}, {"-y"}}) {
        const ProcessResult r = kelpak(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.out.find("用法：Kelpak"), std::string::npos);
        EXPECT_NE(r.out.find("-ibck"), std::string::npos);
    }
    // A command letter alone is taken for an archive name with no command; that used to print
    // the usage and end with 0, so a script whose archive variable was empty saw success.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"x"}, {"a", "-ibck"}}) {
        const ProcessResult r = kelpak(args);
        EXPECT_EQ(r.exit_code, 7) << args[0];
        EXPECT_NE(r.out.find("用法：Kelpak"), std::string::npos);
    }
    const ProcessResult v = kelpak({"--version"});
    EXPECT_EQ(v.exit_code, 0);
    EXPECT_NE(v.out.find("Kelpak 1.0.0"), std::string::npos);
}

TEST_F(Kelpak, ClientRoadIntoFolderWithSpacesIsSilent)
{
    const fs::path db = dir / "DB folder";
    fs::create_directories(db);
    write_file(db / "Znachenie.db", "old values");
    sample();
    const ProcessResult r = kelpak({"x", "-ibck", "-y", (dir / "upd.qza").string(), "*.*", db.string() + "/"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(db / "Znachenie.db"), "values");       // the same table, not a twin
    EXPECT_FALSE(fs::exists(db / "ZNACHENIE.DB"));
    EXPECT_EQ(read_file(db / "forms" / "S_FORM.DB"), "forms");
    // The first start wrote the settings file with the five profiles.
    const std::string ini = read_file(dir / "cfg" / "Kelpak" / "Kelpak.ini");
    EXPECT_NE(ini.find("[Profiles\\4]"), std::string::npos);
    EXPECT_NE(ini.find("Name=默认配置"), std::string::npos);
}

// The windows are a module the program loads when it shows them: a program without it (a copy
// elsewhere, a broken install) still does the command, on the console.
TEST_F(Kelpak, WithoutTheWindowsModuleTheCommandRunsOnTheConsole)
{
    fs::create_directories(dir / "alone");
    fs::copy_file(kKelpak, dir / "alone" / "Kelpak");
    write_file(dir / "a.txt", "text");
    const ProcessResult r = run_program({"--windows", "a", "-y", "a.qza", "a.txt"}, dir.path(),
                                        {"QT_QPA_PLATFORM=offscreen"}, dir / "alone" / "Kelpak");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(kelpak({"t", "a.qza"}).exit_code, 0);
    EXPECT_NE(kelpak({"l", "a.qza"}).out.find("a.txt"), std::string::npos);
}

TEST_F(Kelpak, MissingArchive)
{
    const ProcessResult with_y = kelpak({"x", "-ibck", "-y", "missing.qza", "*.*", "out/"});
    EXPECT_EQ(with_y.exit_code, 1);
    EXPECT_TRUE(fs::is_directory(dir / "out"));
    EXPECT_NE(with_y.err.find("没有档案文件被发现"), std::string::npos);
    const ProcessResult without = kelpak({"x", "missing", "out2/"});
    EXPECT_EQ(without.exit_code, 1);
    EXPECT_FALSE(fs::exists(dir / "out2"));
    EXPECT_NE(without.err.find("missing.qza: 没有档案文件被发现"), std::string::npos);
}

TEST_F(Kelpak, UnknownAndLaterCommandsAndSwitches)
{
    sample();
    struct Case { std::vector<std::string> args; int code; const char* text; };
    for (const Case& c : {Case{{"q", "upd.qza"}, 7, "未知命令“Q”"},
                          Case{{"r", "-ibck", "new.qza"}, 1, "new.qza: 没有档案文件被发现"},
                          Case{{"t", "-q", "upd.qza"}, 7, "未知选项“-q”"}}) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const ProcessResult r = kelpak(c.args);
        EXPECT_EQ(r.exit_code, c.code);
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("   1   "), std::string::npos) << "numbered error list";
    }
    EXPECT_FALSE(fs::exists(dir / "new.qza"));
}

TEST_F(Kelpak, HostileArchiveAndLinkStayInsideTheDestination)
{
    fs::create_directories(dir / "dest");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "dest" / "lnk");
    ArchiveWriter w;
    for (const char* name : {"..\\..\\x1", "/etc/x2", "C:\\x3", "\\\\srv\\share\\x4", "lnk\\x5", "lnk\\..\\..\\x6"})
        w.add({.name = name, .data = bytes_of(name)});
    w.write(dir / "hostile.qza");
    const ProcessResult r = kelpak({"x", "-y", "hostile.qza", "dest/"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("符号链接"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    std::vector<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        all.push_back(e.path().lexically_relative(dir.path()).string());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"cfg", "cfg/Kelpak", "cfg/Kelpak/Kelpak.ini", "dest",
                                             "dest/etc", "dest/etc/x2", "dest/lnk", "dest/x1", "dest/x3",
                                             "dest/x4", "elsewhere", "hostile.qza"}));
}

TEST_F(Kelpak, TruncatedDamagedAndBrokenArchives)
{
    ArchiveWriter w;
    w.add({.name = "first.txt", .data = bytes_of("complete")});
    w.add({.name = "second.txt", .data = seeded_bytes(3000, 1)});
    w.write(dir / "cut.qza", 1000);
    ProcessResult r = kelpak({"x", "-y", "cut.qza", "o1/"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find("cut.qza: 不可预料的档案文件末端"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "o1" / "first.txt"), "complete");
    EXPECT_FALSE(fs::exists(dir / "o1" / "second.txt"));

    ArchiveWriter h;
    h.add({.name = "hdr.txt", .data = bytes_of("data is fine"), .break_crc = true});
    h.write(dir / "hdr.qza");
    r = kelpak({"x", "hdr.qza", "o2/"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("文件 \"hdr.txt\" 标头被破坏"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "o2" / "hdr.txt"), "data is fine");

    ArchiveWriter c;
    c.add({.name = "crc.txt", .data = bytes_of("x"), .crc_override = 7});
    c.write(dir / "crc.qza");
    r = kelpak({"t", "crc.qza"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find("CRC 失败于 crc.txt。文件被破坏"), std::string::npos) << r.err;
    r = kelpak({"x", "-ibck", "crc.qza", "o3/"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_FALSE(fs::exists(dir / "o3" / "crc.txt"));
    r = kelpak({"x", "-kb", "crc.qza", "o4/"});
    EXPECT_TRUE(fs::exists(dir / "o4" / "crc.txt"));
}

TEST_F(Kelpak, LanguageFileBesideTheProgramOverridesTexts)
{
    fs::create_directory(dir / "prog");
    fs::copy_file(kKelpak, dir / "prog" / "Kelpak");
    write_file(dir / "prog" / "qzalng.ini", "835=nothing came out of %s\n880=no archive\n");
    ArchiveWriter w;
    w.add({.name = "only.txt", .data = bytes_of("x")});
    w.write(dir / "f.qza");
    const ProcessResult r = run_program({"x", "f.qza", "other.txt", "o/"}, dir.path(), {}, dir / "prog" / "Kelpak");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("f.qza: nothing came out of"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "o" / "only.txt"));
}

TEST_F(Kelpak, EnvironmentSwitchesApplyAfterTheCommandLine)
{
    sample();
    fs::create_directories(dir / "o");
    write_file(dir / "o" / "ZNACHENIE.DB", "old");
    ProcessResult r = kelpak({"e", "upd.qza", "o/"}, {"QZA=-o+ -x*S_FORM*"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "o" / "ZNACHENIE.DB"), "values");
    EXPECT_FALSE(fs::exists(dir / "o" / "S_FORM.DB"));
    write_file(dir / "o" / "ZNACHENIE.DB", "old");
    r = kelpak({"e", "upd.qza", "o/"}, {"QZA=-o+ " + std::string(1100, 'x')});   // too long: ignored
    EXPECT_EQ(read_file(dir / "o" / "ZNACHENIE.DB"), "old");
}

TEST_F(Kelpak, LogIsWrittenWhenTheSettingsAskForIt)
{
    fs::create_directories(dir / "cfg" / "Kelpak");
    write_file(dir / "cfg" / "Kelpak" / "Kelpak.ini", "[General]\nLog=1\n");
    ArchiveWriter c;
    c.add({.name = "crc.txt", .data = bytes_of("x"), .crc_override = 7});
    c.write(dir / "crc.qza");
    kelpak({"t", "-ibck", "crc.qza"});
    const std::string log = read_file(dir / "cfg" / "Kelpak" / "qza.log");
    EXPECT_NE(log.find("--------  "), std::string::npos);
    EXPECT_NE(log.find("档案文件名字 crc.qza"), std::string::npos);
    EXPECT_NE(log.find("crc.qza: CRC 失败于 crc.txt"), std::string::npos);
    // An existing settings file keeps its values and still gains the profiles.
    EXPECT_NE(read_file(dir / "cfg" / "Kelpak" / "Kelpak.ini").find("Log=1"), std::string::npos);
}

TEST_F(Kelpak, ListingShowsEntriesAndTechnicalDetails)
{
    ArchiveWriter w;
    w.main_flags = 0x08;
    w.add({.name = "dir", .folder = true});
    w.add({.name = "dir\\\x87\xA2\xA8\xE2.txt", .data = bytes_of("hello")});
    w.write(dir / "l.qza");
    ProcessResult r = kelpak({"l", "l"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("名称"), std::string::npos);
    EXPECT_NE(r.out.find("dir/Звит.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 个文件"), std::string::npos);
    r = kelpak({"v", "l.qza"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("3610A686"), std::string::npos) << r.out;      // CRC-32 of "hello"
    EXPECT_NE(r.out.find("固实档案文件"), std::string::npos);
    EXPECT_NE(r.out.find("<文件夹>"), std::string::npos);
    r = kelpak({"l", "l.qza", "*.db"});                           // masks filter the listing
    EXPECT_EQ(r.out.find("Звит.txt"), std::string::npos);
    EXPECT_NE(r.out.find("0 个文件"), std::string::npos);
}

// Names are shown with their control characters replaced: a name from an archive used to
// reach the terminal as it was, so "\x1b[31m" recoloured it and a line break split a row.
TEST_F(Kelpak, ControlCharactersInNamesAreNotPrinted)
{
    const std::string name = "a\x1b[31mRED\x1b[0m\nline2.txt";
    write_file(dir / name, "data");
    ASSERT_EQ(kelpak({"a", "-ibck", "-ep", "-pkey", "e.qza", name}).exit_code, 0);
    ProcessResult r = kelpak({"l", "e.qza"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("a?[31mRED?[0m?line2.txt"), std::string::npos) << r.out;
    r = kelpak({"x", "-y", "e.qza", "out/"});            // no password: the name is in a message
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("?[31mRED"), std::string::npos) << r.err;
}

TEST_F(Kelpak, CommentIsWrittenToAFile)
{
    ArchiveWriter w;
    w.comment = bytes_of("update of 2025");
    w.add({.name = "a.txt", .data = bytes_of("a")});
    w.write(dir / "c.qza");
    ProcessResult r = kelpak({"cw", "c.qza", "note.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "note.txt"), "update of 2025");
    write_file(dir / "note.txt", "mine");
    r = kelpak({"cw", "c.qza", "note.txt"});                  // nobody to ask: kept
    EXPECT_EQ(read_file(dir / "note.txt"), "mine");
    r = kelpak({"cw", "-y", "c.qza", "note.txt"});
    EXPECT_EQ(read_file(dir / "note.txt"), "update of 2025");
    r = kelpak({"cw", "c.qza"});
    EXPECT_EQ(r.exit_code, 7);
}

// A comment is stored as the bytes of its file. The listing used to read every comment in the
// OEM code page, so one written here in UTF-8 was shown as "╨║╨╛╨╝..."; a comment in the OEM
// code page (from the other platform) is still converted.
TEST_F(Kelpak, ListingShowsUtf8AndOemComments)
{
    ArchiveWriter w;
    w.comment = bytes_of("\x87\xA2\xA8\xE2");
    w.add({.name = "a.txt", .data = bytes_of("a")});
    w.write(dir / "c.qza");
    ProcessResult r = kelpak({"l", "c.qza"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Звит"), std::string::npos) << r.out;
    const std::string text = "комментарий 注释";
    write_file(dir / "cm.txt", text);
    r = kelpak({"c", "-zcm.txt", "c.qza"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = kelpak({"l", "c.qza"});
    EXPECT_NE(r.out.find(text), std::string::npos) << r.out;
    r = kelpak({"cw", "c.qza", "back.txt"});
    EXPECT_EQ(read_file(dir / "back.txt"), text);
}

// Compressed archives from the shared vectors through the program: a solid archive extracts
// one entry (those before it decoded unseen), and several archives in one command each start
// the decoder afresh.
TEST_F(Kelpak, CompressedVectorsThroughTheProgram)
{
    const fs::path vectors = fs::path(ZVIT_SHARED_DIR) / "vectors";
    if (!fs::exists(vectors / "solid5.qza"))
        GTEST_SKIP() << "no shared vectors at " << vectors;
    ProcessResult r = kelpak({"x", "-ibck", "-y", (vectors / "solid5.qza").string(), "b\\data.db", "one/"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(fs::file_size(dir / "one" / "b" / "data.db"), 20000u);
    EXPECT_FALSE(fs::exists(dir / "one" / "a"));

    for (const char* f : {"solid5.qza", "level3.qza", "solid5_level5.qza", "audio_mono.qza"})
        fs::copy_file(vectors / f, dir / f);
    r = kelpak({"t", "*.qza"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = kelpak({"x", "-ibck", "-y", (vectors / "damaged.qza").string(), "*.*", "two/"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find("damaged.qza: CRC 失败于 report.txt。文件被破坏"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "two" / "report.txt"));
    EXPECT_EQ(fs::file_size(dir / "two" / "noise.bin"), 3000u);
    r = kelpak({"t", (vectors / "sfx_200k.exe").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("没有档案文件被发现"), std::string::npos);
}

TEST_F(Kelpak, DevicesAndFifosAreRejectedWithoutWaiting)
{
    ProcessResult r = kelpak({"t", "/dev/null"});
    EXPECT_EQ(r.exit_code, 6);
    EXPECT_NE(r.err.find("非法文件名 /dev/null"), std::string::npos) << r.err;
    ASSERT_EQ(::mkfifo((dir / "pipe.qza").c_str(), 0600), 0);
    r = kelpak({"x", "pipe.qza", "o/"});                   // opening would wait for a writer
    EXPECT_EQ(r.exit_code, 6);
}

// A question on the terminal is answered there; Ctrl+C while it waits ends the command with
// level 255 and leaves the file that was being asked about alone.
TEST_F(Kelpak, TerminalQuestionsAndCancel)
{
    sample();
    fs::create_directories(dir / "o" / "forms");
    write_file(dir / "o" / "ZNACHENIE.DB", "old1");
    write_file(dir / "o" / "forms" / "S_FORM.DB", "old2");
    int master = -1;
    const pid_t pid = start_on_terminal({"x", "upd.qza", "o/"}, dir.path(), test_environment(dir.path(), {}), master);
    ASSERT_GE(pid, 0);
    std::string seen;
    ASSERT_TRUE(wait_for_text(master, seen, "替换吗")) << seen;
    ASSERT_EQ(::write(master, "y\n", 2), 2);
    ASSERT_TRUE(wait_for_text(master, seen, "替换吗")) << seen;   // the second file's question
    int status = 0;
    const bool ended = signal_and_wait(pid, SIGINT, status);
    ::close(master);
    ASSERT_TRUE(ended) << "the cancel did not end the question";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(read_file(dir / "o" / "ZNACHENIE.DB"), "values");
    EXPECT_EQ(read_file(dir / "o" / "forms" / "S_FORM.DB"), "old2");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "o" / "forms"), fs::directory_iterator()), 1);
}

// The progress line shortens a long name to its end; it used to cut by bytes, so a Cyrillic
// name could start in the middle of a character and the terminal showed a broken glyph.
TEST_F(Kelpak, ProgressShortensALongNameByWholeCharacters)
{
    const std::string name = "Отчет_о_финансовых_результатах_предприятия_за_год1.txt";
    write_file(dir / name, "new");
    ASSERT_EQ(kelpak({"a", "-ep", "x.qza", name}).exit_code, 0);
    fs::create_directories(dir / "o");
    write_file(dir / "o" / name, "old");
    bool answered = false;
    // Progress is drawn from the start and at every change (not after half a second and ten
    // times a second), so the test answers as soon as the question is there.
    const TerminalResult t = run_on_terminal({"x", "x.qza", "o/"}, dir.path(),
                                             test_environment(dir.path(), {"KELPAK_TEST_PROGRESS_MS=0"}),
                                             [&](const std::string& seen, int master) {
        if (!answered && seen.find("替换吗") != std::string::npos) {
            ASSERT_EQ(::write(master, "y\n", 2), 2);
            answered = true;
        }
    });
    const bool ended = t.ended;
    const int status = t.status;
    const std::string& seen = t.seen;
    ASSERT_TRUE(ended) << seen;
    EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
    EXPECT_EQ(read_file(dir / "o" / name), "new");
    const std::size_t shortened = seen.find("...");
    ASSERT_NE(shortened, std::string::npos) << seen;
    EXPECT_TRUE(archive::is_valid_utf8(seen.substr(shortened))) << seen.substr(shortened);
    EXPECT_NE(seen.find("_за_год1.txt", shortened), std::string::npos);
}

}  // namespace
}  // namespace archiver::testing

namespace archiver::testing {
namespace {

// Background mode never waits for a person, even with a terminal there: the replace question
// takes its default (no) and the command ends by itself.
TEST_F(Kelpak, BackgroundModeNeverAsksEvenOnATerminal)
{
    sample();
    fs::create_directories(dir / "o");
    write_file(dir / "o" / "ZNACHENIE.DB", "mine");
    // A closed terminal (the program has ended) reads as an error at once.
    const TerminalResult t = run_on_terminal({"x", "-ibck", "upd.qza", "o/"}, dir.path(), test_environment(dir.path(), {}));
    const bool ended = t.ended;
    const int status = t.status;
    const std::string& seen = t.seen;
    ASSERT_TRUE(ended) << "waited for an answer: " << seen;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(seen, "");
    EXPECT_EQ(read_file(dir / "o" / "ZNACHENIE.DB"), "mine");
    EXPECT_EQ(read_file(dir / "o" / "forms" / "S_FORM.DB"), "forms");
}

}  // namespace
}  // namespace archiver::testing
