// Archives of other formats through the real program and the tar module beside it: listing,
// testing and extraction with the archiver's own messages and rules, the description cached
// in the settings, QZA commands that never load a module, and a broken module dropped while
// the command goes on.
#include <gtest/gtest.h>

#include "archiver/testing/tar_writer.h"
#include "archiver/testing/temp_dir.h"
#include "archiver/command/tests/run_process.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;

class KelpakFormats : public ::testing::Test {
protected:
    TempDir dir;

    ProcessResult kelpak(const std::vector<std::string>& args, const fs::path& binary = kKelpak)
    {
        return run_program(args, dir.path(), {}, binary);
    }
    void make_tgz(const std::string& name)
    {
        write_bytes(dir / name, gzip_bytes(tar_bytes({
                                    {.name = "Звіт/", .type = '5'},
                                    {.name = "Звіт/форма_і.txt", .data = "значення"},
                                    {.name = "../../escape.txt", .data = "out"},
                                    {.name = "ZNACHENIE.DB", .data = "values"},
                                })));
    }
};

TEST_F(KelpakFormats, TarGzIsListedTestedAndExtracted)
{
    make_tgz("reports.tar.gz");
    ProcessResult r = kelpak({"l", "reports.tar.gz"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Звіт/форма_і.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 个文件"), std::string::npos) << r.out;
    r = kelpak({"v", "reports.tar.gz", "*.DB"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("ZNACHENIE.DB"), std::string::npos);
    EXPECT_NE(r.out.find("tar"), std::string::npos);
    EXPECT_EQ(r.out.find("форма"), std::string::npos);          // not selected

    r = kelpak({"t", "reports.tar.gz"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = kelpak({"x", "-y", "reports.tar.gz", "out/"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "out" / "Звіт" / "форма_і.txt"), "значення");
    EXPECT_EQ(read_file(dir / "out" / "escape.txt"), "out");
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));
    // Existing files are asked about like a QZA archive's (no terminal: no), -y replaces.
    write_file(dir / "out" / "ZNACHENIE.DB", "mine");
    r = kelpak({"e", "reports.tar.gz", "*.DB", "out/"});
    EXPECT_EQ(read_file(dir / "out" / "ZNACHENIE.DB"), "mine");
    r = kelpak({"e", "-y", "reports.tar.gz", "*.DB", "out/"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "out" / "ZNACHENIE.DB"), "values");

    // The description is kept in the settings by the module's time.
    const std::string ini = read_file(dir / "cfg" / "Kelpak" / "Kelpak.ini");
    EXPECT_NE(ini.find("[Formats\\tar.fmt]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Ident="), std::string::npos);

    // Modules only read: an archive of theirs is never changed.
    const std::string before = read_file(dir / "reports.tar.gz");
    write_file(dir / "new.txt", "n");
    r = kelpak({"a", "reports.tar.gz", "new.txt"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(read_file(dir / "reports.tar.gz"), before);
}

TEST_F(KelpakFormats, GzipFileAndDamage)
{
    write_bytes(dir / "table.db.gz", gzip_bytes({'r', 'o', 'w', 's'}));
    ProcessResult r = kelpak({"x", "table.db.gz", "out/"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "out" / "table.db"), "rows");

    std::vector<std::uint8_t> bad = gzip_bytes(std::vector<std::uint8_t>(4000, 'z'));
    bad[bad.size() - 7] ^= 0x55;
    write_bytes(dir / "bad.gz", bad);
    r = kelpak({"x", "bad.gz", "out/"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find("CRC 失败于 bad"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out" / "bad"));             // a damaged output is not kept
}

TEST_F(KelpakFormats, QzaCommandsLoadNoModule)
{
    write_file(dir / "a.txt", "a");
    ASSERT_EQ(kelpak({"a", "arc.qza", "a.txt"}).exit_code, 0);
    ASSERT_EQ(kelpak({"x", "-y", "arc.qza", "out/"}).exit_code, 0);
    EXPECT_EQ(read_file(dir / "cfg" / "Kelpak" / "Kelpak.ini").find("Formats"), std::string::npos);
}

TEST_F(KelpakFormats, CrashingModuleIsDroppedAndTheCommandGoesOn)
{
    // A copy of the program with a module that crashes on every archive beside the real one.
    const fs::path bin = dir / "bin";
    fs::create_directories(bin / "Formats");
    fs::copy_file(kKelpak, bin / "Kelpak");
    fs::copy_file(fs::path(ZVIT_BIN_DIR) / "Formats" / "tar.fmt", bin / "Formats" / "tar.fmt");
    fs::copy_file(fs::path(ZVIT_TEST_MODULES_DIR) / "crashing_open.fmt", bin / "Formats" / "crashing_open.fmt");
    make_tgz("reports.tar");                                      // the extension both claim
    const ProcessResult r = kelpak({"l", "reports.tar"}, bin / "Kelpak");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("格式模块 crashing_open.fmt 在识别档案文件时崩溃或没有响应，已停用"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("ZNACHENIE.DB"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace archiver::testing
