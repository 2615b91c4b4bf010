// ZIP archives through the real program, checked against other readers and writers: what
// Kelpak writes passes `unzip -t` and Python's zipfile, what `zip`, Python and libzip write
// (traditional and AES encryption included) extracts here, hostile names and links stay
// inside the destination, the adding commands keep their rules, the format follows the name
// and the default profile, and R saves what can still be read.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/resource.h>
#include <sys/stat.h>
#include <zip.h>

#include "archiver/command/tests/run_process.h"
#include "archiver/testing/sample_data.h"
#include "archiver/testing/temp_dir.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kPython = "/usr/bin/python3";
const fs::path kUnzip = "/usr/bin/unzip";
const fs::path kZip = "/usr/bin/zip";

mode_t process_umask()
{
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

class KelpakZip : public ::testing::Test {
protected:
    TempDir dir;
    fs::path src = dir / "src";

    void SetUp() override
    {
        if (!fs::exists(kPython))
            GTEST_SKIP() << "python3 is not installed";
        fs::create_directories(src / "sub");
    }
    ProcessResult kelpak(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
    {
        std::vector<std::string> a{"--console"};
        a.insert(a.end(), args.begin(), args.end());
        return run_program(a, dir.path(), env);
    }
    ProcessResult python(const std::string& script) { return run_program({"-c", script}, dir.path(), {}, kPython); }
    // The names, flag bits and Unix modes Python's reader sees, one entry a line.
    std::string python_view(const std::string& arc)
    {
        const ProcessResult r = python("import zipfile\nfor i in zipfile.ZipFile('" + arc + "').infolist():\n"
                                       "    print(i.filename, hex(i.flag_bits & 0x801), oct(i.external_attr >> 16), i.compress_type)\n");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.out;
    }
};

TEST_F(KelpakZip, ArchivesMadeHerePassUnzipAndPythonAndComeBackWhole)
{
    write_file(src / "a.txt", "hello");
    write_file(src / "Звіт_Ґанок_і.txt", "звіт");
    write_file(src / "empty.txt", "");
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += std::to_string(i) + "\n";
    write_file(src / "sub" / "numbers.txt", big);
    fs::permissions(src / "sub" / "numbers.txt", fs::perms(0777));
    const ProcessResult made = kelpak({"a", "-r", "-ep1", "out.zip", "src/"});
    ASSERT_EQ(made.exit_code, 0) << made.err;

    if (fs::exists(kUnzip)) {
        const ProcessResult t = run_program({"-t", "out.zip"}, dir.path(), {}, kUnzip);
        EXPECT_EQ(t.exit_code, 0) << t.out << t.err;
    }
    const ProcessResult t = run_program({"-m", "zipfile", "-t", "out.zip"}, dir.path(), {}, kPython);
    EXPECT_EQ(t.exit_code, 0) << t.out << t.err;
    const std::string view = python_view("out.zip");
    // The Ukrainian name is stored in UTF-8 and flagged so (bit 11); the mode is kept.
    EXPECT_NE(view.find("Звіт_Ґанок_і.txt 0x800"), std::string::npos) << view;
    EXPECT_NE(view.find("sub/numbers.txt 0x0 0o100777 8"), std::string::npos) << view;
    EXPECT_NE(view.find("sub/ 0x0 0o40"), std::string::npos) << view;

    const ProcessResult x = kelpak({"x", "-y", "out.zip", "back/"});
    ASSERT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(read_file(dir / "back" / "Звіт_Ґанок_і.txt"), "звіт");
    EXPECT_EQ(read_file(dir / "back" / "sub" / "numbers.txt"), big);
    EXPECT_EQ(read_file(dir / "back" / "empty.txt"), "");
    // Restored modes pass through the umask, as for QZA entries.
    struct stat st{};
    ASSERT_EQ(::stat((dir / "back" / "sub" / "numbers.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777 & ~process_umask());
    const ProcessResult test = kelpak({"t", "out.zip"});
    EXPECT_EQ(test.exit_code, 0) << test.err;
    // The overwrite rules are QZA's: -o- keeps an existing file, -o+ replaces it.
    write_file(dir / "back" / "a.txt", "mine");
    ASSERT_EQ(kelpak({"x", "-o-", "out.zip", "back/"}).exit_code, 0);
    EXPECT_EQ(read_file(dir / "back" / "a.txt"), "mine");
    ASSERT_EQ(kelpak({"x", "-o+", "out.zip", "a.txt", "back/"}).exit_code, 0);
    EXPECT_EQ(read_file(dir / "back" / "a.txt"), "hello");
}

TEST_F(KelpakZip, ArchivesOfZipAndPythonExtractWithEveryKindOfName)
{
    // Python: a flagged UTF-8 name, an unflagged CP866 name as old DOS archivers wrote them, a
    // stored and a deflated entry, a folder.
    const ProcessResult made = python(
        "import zipfile\n"
        "class Oem(zipfile.ZipInfo):\n"
        "    def _encodeFilenameFlags(self):\n"
        "        return self.filename.encode('cp866'), self.flag_bits\n"
        "z = zipfile.ZipFile('py.zip', 'w')\n"
        "z.writestr('Ґанок/звіт.txt', 'utf8 name', zipfile.ZIP_DEFLATED)\n"
        "z.writestr(Oem('Отчет_за_год.txt'), 'cp866 name')\n"
        "z.writestr('stored.bin', b'\\x00\\x01' * 1000, zipfile.ZIP_STORED)\n"
        "z.writestr('folder/', '')\n"
        "z.close()\n");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    ProcessResult x = kelpak({"x", "-y", "py.zip", "py/"});
    ASSERT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(read_file(dir / "py" / "Ґанок" / "звіт.txt"), "utf8 name");
    EXPECT_EQ(read_file(dir / "py" / "Отчет_за_год.txt"), "cp866 name");
    EXPECT_EQ(read_file(dir / "py" / "stored.bin").size(), 2000u);
    EXPECT_TRUE(fs::is_directory(dir / "py" / "folder"));
    const ProcessResult l = kelpak({"l", "py.zip"});
    EXPECT_NE(l.out.find("Отчет_за_год.txt"), std::string::npos) << l.out;

    if (!fs::exists(kZip))
        GTEST_SKIP() << "zip is not installed";
    // zip stores this platform's UTF-8 names without the flag; E drops the folders.
    write_file(src / "sub" / "Звіт.txt", "from zip");
    ASSERT_EQ(run_program({"-q", "-r", "../made.zip", "."}, src, {}, kZip).exit_code, 0);
    x = kelpak({"e", "-y", "made.zip", "flat/"});
    ASSERT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(read_file(dir / "flat" / "Звіт.txt"), "from zip");
}

// libzip writes the encrypted fixtures, so they do not depend on Kelpak's own writer.
void write_encrypted(const fs::path& path, zip_uint16_t method, const char* password)
{
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    static const char kText[] = "secret figures";
    zip_source_t* source = zip_source_buffer(za, kText, sizeof kText - 1, 0);
    const zip_int64_t index = zip_file_add(za, "data.txt", source, 0);
    ASSERT_GE(index, 0);
    ASSERT_EQ(zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), method, password), 0);
    ASSERT_EQ(zip_close(za), 0);
}

TEST_F(KelpakZip, TraditionalAndAesEntriesDecryptAndAWrongPasswordLeavesNothing)
{
    struct Case { const char* name; zip_uint16_t method; };
    for (const Case& c : {Case{"trad.zip", ZIP_EM_TRAD_PKWARE}, Case{"aes128.zip", ZIP_EM_AES_128},
                          Case{"aes256.zip", ZIP_EM_AES_256}}) {
        SCOPED_TRACE(c.name);
        write_encrypted(dir / c.name, c.method, "пароль1");
        const std::string out = std::string(c.name) + ".out/";
        ProcessResult r = kelpak({"x", "-y", "-pпароль1", c.name, out});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_file(dir / out / "data.txt"), "secret figures");
        r = kelpak({"x", "-y", "-pwrong", c.name, "wrong/"});
        EXPECT_EQ(r.exit_code, 3) << r.err;
        EXPECT_NE(r.err.find("口令错误"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "wrong" / "data.txt"));
        EXPECT_TRUE(fs::is_empty(dir / "wrong"));          // no temporary left either
        // Without a password and nobody to ask: skipped with a warning.
        r = kelpak({"x", "-y", "-ibck", c.name, "none/"});
        EXPECT_EQ(r.exit_code, 1) << r.err;
    }

    // -p on creation encrypts with AES-256 (method 99 with the AES extra field).
    write_file(src / "a.txt", "to hide");
    ProcessResult r = kelpak({"a", "-ep", "-pkey", "made.zip", "src/a.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(python_view("made.zip").find("a.txt 0x1"), std::string::npos);
    const ProcessResult aes = python("import zipfile\ni = zipfile.ZipFile('made.zip').infolist()[0]\n"
                                     "print(i.compress_type, i.extra.hex())\n");
    EXPECT_EQ(aes.out.substr(0, 3), "99 ") << aes.out;
    // The AES extra field: id 0x9901, 7 bytes, vendor "AE", strength 3 (256 bits), deflate.
    EXPECT_NE(aes.out.find("01990700"), std::string::npos) << aes.out;
    EXPECT_NE(aes.out.find("4145030800"), std::string::npos) << aes.out;
    r = kelpak({"e", "-y", "-pkey", "made.zip", "back/"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "back" / "a.txt"), "to hide");

    if (fs::exists(kZip)) {
        ASSERT_EQ(run_program({"-q", "-P", "zpass", "../zp.zip", "a.txt"}, src, {}, kZip).exit_code, 0);
        r = kelpak({"x", "-y", "-pzpass", "zp.zip", "zp/"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_file(dir / "zp" / "a.txt"), "to hide");
    }
}

TEST_F(KelpakZip, HostileNamesAndLinksStayInsideTheDestination)
{
    fs::create_directories(dir / "outside");
    const std::string absolute = (dir / "outside" / "abs.txt").string();
    const ProcessResult made = python(
        "import zipfile, stat\n"
        "z = zipfile.ZipFile('h.zip', 'w')\n"
        "def link(name, target):\n"
        "    i = zipfile.ZipInfo(name); i.create_system = 3\n"
        "    i.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
        "    z.writestr(i, target)\n"
        "z.writestr('../evil.txt', 'e1')\n"
        "z.writestr('" + absolute + "', 'e2')\n"
        "z.writestr('a/../../evil2.txt', 'e3')\n"
        "link('up', '../outside')\n"
        "z.writestr('up/x.txt', 'through a link')\n"
        "link('abs', '" + (dir / "outside").string() + "')\n"
        "z.writestr('abs/y.txt', 'through a link')\n"
        "link('sneak', 'sub/..')\n"
        "z.writestr('sub/file', 'inside')\n"
        "link('ok', 'sub/file')\n"
        "z.close()\n");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const ProcessResult x = kelpak({"x", "-y", "h.zip", "dest/"});
    EXPECT_EQ(x.exit_code, 1) << x.err;                 // the skipped links are warnings
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir / "evil2.txt"));
    EXPECT_EQ(read_file(dir / "dest" / "evil.txt"), "e1");
    EXPECT_EQ(read_file(dir / "dest" / "a" / "evil2.txt"), "e3");
    EXPECT_EQ(read_file(dir / "dest" / fs::path(absolute).relative_path() ), "e2");
    for (const char* name : {"up", "abs", "sneak"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fs::is_symlink(dir / "dest" / name));
        EXPECT_NE(x.err.find(std::string(name) + " 是指向目标文件夹以外的符号链接"), std::string::npos) << x.err;
    }
    // The later entries under a refused link's name became a plain folder inside.
    EXPECT_EQ(read_file(dir / "dest" / "up" / "x.txt"), "through a link");
    ASSERT_TRUE(fs::is_symlink(dir / "dest" / "ok"));
    EXPECT_EQ(fs::read_symlink(dir / "dest" / "ok"), "sub/file");

    // A link already in the destination that leads out is not written through either.
    fs::create_directories(dir / "dest2");
    fs::create_directory_symlink(dir / "outside", dir / "dest2" / "up");
    const ProcessResult again = kelpak({"x", "-y", "h.zip", "dest2/"});
    EXPECT_NE(again.exit_code, 0);
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

// The folder of the entry before stays open for the next one (and parallel extraction puts
// outputs in place later than one thread would). An entry that replaces the link that folder
// was reached through, or puts a file in a link's place, must not leave the later entries in
// the folder the old link led to: they follow what the path names now.
TEST_F(KelpakZip, EntriesAfterAReplacedLinkFollowTheNewOne)
{
    // Under "p/q/" the folders above the links stay open from entry to entry too.
    const ProcessResult made = python(
        "import zipfile, stat\n"
        "z = zipfile.ZipFile('l.zip', 'w')\n"
        "def link(name, target):\n"
        "    i = zipfile.ZipInfo(name); i.create_system = 3\n"
        "    i.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
        "    z.writestr(i, target)\n"
        "for top in ('', 'p/q/'):\n"
        "    z.writestr(top + 'x/keep', 'x')\n"
        "    z.writestr(top + 'y/keep', 'y')\n"
        "    link(top + 'a', 'x')\n"
        "    z.writestr(top + 'a/first', '1')\n"
        "    link(top + 'a', 'y')\n"
        "    z.writestr(top + 'a/second', '2')\n"
        "    link(top + 'b', 'x')\n"
        "    z.writestr(top + 'b/third', '3')\n"
        "    z.writestr(top + 'b', 'a file now')\n"
        "    z.writestr(top + 'b/fourth', '4')\n"
        "z.close()\n");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const ProcessResult x = kelpak({"x", "-y", "l.zip", "dest/"});
    EXPECT_NE(x.exit_code, 0);
    for (const fs::path& top : {dir / "dest", dir / "dest" / "p" / "q"}) {
        SCOPED_TRACE(top.string());
        EXPECT_EQ(read_file(top / "x" / "first"), "1");
        EXPECT_EQ(read_file(top / "y" / "second"), "2");
        EXPECT_FALSE(fs::exists(top / "x" / "second"));
        EXPECT_EQ(read_file(top / "x" / "third"), "3");
        EXPECT_EQ(read_file(top / "b"), "a file now");
        // Under a plain file there is no folder to put the last entry in.
        EXPECT_FALSE(fs::exists(top / "x" / "fourth"));
        EXPECT_NE(x.err.find((top / "b").string()), std::string::npos) << x.err;
    }
}

TEST_F(KelpakZip, UpdateFreshenMoveAndDeleteKeepTheirRules)
{
    write_file(src / "a.txt", "one");
    write_file(src / "b.txt", "two");
    ASSERT_EQ(kelpak({"a", "-ep", "arc.zip", "src/a.txt"}).exit_code, 0);
    // f takes no new file; u takes the new one and leaves the unchanged one.
    ProcessResult r = kelpak({"f", "-ep", "arc.zip", "src/*.txt"});
    EXPECT_EQ(r.exit_code, 1) << r.err;                  // nothing added: 832
    r = kelpak({"u", "-ep", "arc.zip", "src/*.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string view = python_view("arc.zip");
    EXPECT_NE(view.find("a.txt"), std::string::npos);
    EXPECT_NE(view.find("b.txt"), std::string::npos);
    // a replaces in place, without a second entry of the same name.
    write_file(src / "a.txt", "one, changed");
    ASSERT_EQ(kelpak({"a", "-ep", "arc.zip", "src/a.txt"}).exit_code, 0);
    ASSERT_EQ(kelpak({"x", "-y", "arc.zip", "x1/"}).exit_code, 0);
    EXPECT_EQ(read_file(dir / "x1" / "a.txt"), "one, changed");
    view = python_view("arc.zip");
    EXPECT_EQ(view.find("a.txt"), view.rfind("a.txt")) << view;

    r = kelpak({"d", "arc.zip", "b.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(python_view("arc.zip").find("b.txt"), std::string::npos);
    r = kelpak({"d", "arc.zip", "nothing.txt"});
    EXPECT_EQ(r.exit_code, 1) << r.err;                  // 836
    // m deletes the files it added, once the archive is in place.
    write_file(src / "c.txt", "three");
    ASSERT_EQ(kelpak({"m", "-ep", "arc.zip", "src/c.txt"}).exit_code, 0);
    EXPECT_FALSE(fs::exists(src / "c.txt"));
    EXPECT_NE(python_view("arc.zip").find("c.txt"), std::string::npos);
    // Deleting the last entries removes the archive, as for QZA.
    ASSERT_EQ(kelpak({"d", "arc.zip", "*"}).exit_code, 0);
    EXPECT_FALSE(fs::exists(dir / "arc.zip"));
    // C writes the archive comment (as Python reads it), l shows it and CW gives it back;
    // K has no ZIP form.
    ASSERT_EQ(kelpak({"a", "-ep", "arc.zip", "src/a.txt"}).exit_code, 0);
    write_file(dir / "note.txt", "Звіт за рік");
    r = kelpak({"c", "-znote.txt", "arc.zip"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(python("import zipfile\nprint(zipfile.ZipFile('arc.zip').comment.decode())").out, "Звіт за рік\n");
    EXPECT_NE(kelpak({"l", "arc.zip"}).out.find("Звіт за рік"), std::string::npos);
    r = kelpak({"cw", "arc.zip", "back.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "back.txt"), "Звіт за рік");
    ASSERT_EQ(kelpak({"u", "-ep", "arc.zip", "src/a.txt"}).exit_code, 1);   // nothing newer; comment kept
    EXPECT_NE(kelpak({"l", "arc.zip"}).out.find("Звіт за рік"), std::string::npos);
    EXPECT_EQ(kelpak({"k", "arc.zip"}).exit_code, 7);
}

// A cancelled update and a full disk (a file size limit standing in for it) leave the old
// archive byte for byte and none of libzip's temporary files; so does an extraction that
// cannot write, for the file it would have replaced.
TEST_F(KelpakZip, InterruptedUpdatesAndExtractionsLoseNothing)
{
    const std::vector<std::uint8_t> noise = seeded_bytes(1 << 20, 12345);
    write_file(src / "big.bin", std::string(noise.begin(), noise.end()));
    write_file(src / "small.txt", "small");
    ASSERT_EQ(kelpak({"a", "-ep", "u.zip", "src/small.txt"}).exit_code, 0);
    ASSERT_EQ(kelpak({"a", "-ep", "b.zip", "src/big.bin"}).exit_code, 0);
    const std::string before = read_file(dir / "u.zip");
    auto only_archives_left = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.is_regular_file())
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names == std::vector<std::string>{"b.zip", "u.zip"};
    };

    ProcessResult r = kelpak({"a", "-ibck", "-ep", "u.zip", "src/big.bin"}, {"KELPAK_TEST_CANCEL_AFTER=0"});
    EXPECT_EQ(r.exit_code, 255) << r.err;
    EXPECT_EQ(read_file(dir / "u.zip"), before);
    EXPECT_TRUE(only_archives_left());

    fs::create_directories(dir / "out");
    write_file(dir / "out" / "big.bin", "mine");
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    r = kelpak({"a", "-ibck", "-m0", "-ep", "u.zip", "src/big.bin"});
    const ProcessResult extract = kelpak({"x", "-ibck", "-y", "b.zip", "out/"});
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(r.exit_code, 5) << r.err;
    EXPECT_NE(r.err.find("写入错误。磁盘大概已满"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "u.zip"), before);
    EXPECT_TRUE(only_archives_left());
    EXPECT_EQ(extract.exit_code, 5) << extract.err;
    EXPECT_EQ(read_file(dir / "out" / "big.bin"), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
}

TEST_F(KelpakZip, FormatFollowsTheNameTheContentsAndTheDefaultProfile)
{
    write_file(src / "a.txt", "alpha");
    const std::string is_zip = "import zipfile, sys\nsys.exit(0 if zipfile.is_zipfile(sys.argv[1]) else 1)\n";
    auto zip_format = [&](const std::string& arc) {
        return run_program({"-c", is_zip, arc}, dir.path(), {}, kPython).exit_code == 0;
    };
    // The default profile (UseQZA=1): another extension gives QZA; ".zip" ZIP.
    ASSERT_EQ(kelpak({"a", "-ep", "one.dat", "src/a.txt"}).exit_code, 0);
    EXPECT_FALSE(zip_format("one.dat"));
    ASSERT_EQ(kelpak({"a", "-ep", "two.zip", "src/a.txt"}).exit_code, 0);
    EXPECT_TRUE(zip_format("two.zip"));
    // The ZIP profile by its name.
    ASSERT_EQ(kelpak({"-cpZIP 档案文件 (低压缩率)", "-ep", "three.dat", "src/a.txt"}).exit_code, 0);
    EXPECT_TRUE(zip_format("three.dat"));
    // An existing ZIP keeps its format whatever its name says.
    fs::copy_file(dir / "two.zip", dir / "four.qza");
    ASSERT_EQ(kelpak({"a", "-ep", "four.qza", "src/a.txt"}).exit_code, 0);
    EXPECT_TRUE(zip_format("four.qza"));
    // A name without an extension finds the ".zip" archive.
    const ProcessResult x = kelpak({"x", "-y", "two", "found/"});
    EXPECT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(read_file(dir / "found" / "a.txt"), "alpha");

    // UseQZA=0 in the settings before the first start: the default profile writes ZIP.
    TempDir other;
    fs::create_directories(other / "cfg" / "Kelpak");
    write_file(other / "cfg" / "Kelpak" / "Kelpak.ini", "[Compression]\nUseQZA=0\n");
    write_file(other / "a.txt", "alpha");
    ProcessResult r = run_program({"--console", "a", "five.dat", "a.txt"}, other.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(run_program({"-c", is_zip, "five.dat"}, other.path(), {}, kPython).exit_code, 0);
    r = run_program({"--console", "a", "six.qza", "a.txt"}, other.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(run_program({"-c", is_zip, "six.qza"}, other.path(), {}, kPython).exit_code, 0);
}

TEST_F(KelpakZip, RepairKeepsTheEntriesThatReadBackAndSaysWhenItCannot)
{
    std::string noise;
    for (int i = 0; i < 5000; ++i)
        noise += std::to_string(i * 7919 % 10007) + " ";
    write_file(src / "good.txt", "survives");
    write_file(src / "bad.txt", noise);
    ASSERT_EQ(kelpak({"a", "-ep", "arc.zip", "src/good.txt", "src/bad.txt"}).exit_code, 0);
    // Damage the middle of bad.txt's packed data.
    std::string bytes = read_file(dir / "arc.zip");
    const std::size_t at = bytes.find("bad.txt") + 200;
    for (std::size_t i = at; i < at + 16; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    write_file(dir / "arc.zip", bytes);
    EXPECT_EQ(kelpak({"t", "arc.zip"}).exit_code, 3);

    ProcessResult r = kelpak({"r", "-y", "arc.zip"});
    EXPECT_EQ(r.exit_code, 3) << r.err;                  // one entry was lost
    ASSERT_TRUE(fs::exists(dir / "_reconst.zip"));
    EXPECT_EQ(run_program({"-m", "zipfile", "-t", "_reconst.zip"}, dir.path(), {}, kPython).exit_code, 0);
    const std::string view = python_view("_reconst.zip");
    EXPECT_NE(view.find("good.txt"), std::string::npos);
    EXPECT_EQ(view.find("bad.txt"), std::string::npos);
    EXPECT_EQ(bytes, read_file(dir / "arc.zip"));        // the damaged archive is never changed

    // Without its central directory libzip finds nothing: said so, and no output.
    fs::remove(dir / "_reconst.zip");
    bytes.resize(bytes.find(std::string("PK\x01\x02", 4)));
    // An end record that claims two entries in a directory where only file data lies.
    const std::string end_record("PK\x05\x06\0\0\0\0\x02\0\x02\0\x5C\0\0\0\x10\0\0\0\0\0", 22);
    bytes += end_record;
    write_file(dir / "cut.zip", bytes);
    r = kelpak({"r", "-y", "cut.zip"});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_NE(r.err.find("不能修复"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "_reconst.zip"));
}

}  // namespace
}  // namespace archiver::testing
