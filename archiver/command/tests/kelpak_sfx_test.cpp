// Self-extracting archives made here and run here: -sfx on a new archive, S on an existing one
// (its recovery record made anew over the module), the module extracting itself into the
// current folder with the archiver's own safe-path rules and its error level as exit code.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "archiver/archive/recovery_record.h"
#include "archiver/command/tests/run_process.h"
#include "archiver/testing/archive_writer.h"
#include "archiver/testing/temp_dir.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;

// The command S<module> for a module file.
std::string convert_with(const fs::path& module)
{
    std::string command = module.string();
    command.insert(command.begin(), 's');
    return command;
}

class KelpakSfx : public ::testing::Test {
protected:
    TempDir dir;

    void SetUp() override
    {
        if (!fs::exists(kKelpak.parent_path() / "default.sfx"))
            GTEST_SKIP() << "no module built beside Kelpak";
    }
    ProcessResult kelpak(const std::vector<std::string>& args) { return run_program(args, dir.path()); }
    // Runs a self-extracting archive in `folder` (made first).
    ProcessResult run_sfx(const fs::path& program, const fs::path& folder, const std::vector<std::string>& args = {})
    {
        fs::create_directories(folder);
        return run_program(args, folder, {}, program);
    }
    void make_files()
    {
        std::string text;
        for (int i = 0; i < 2000; ++i)
            text += "row " + std::to_string(i) + ";";
        fs::create_directories(dir / "data" / "sub");
        write_file(dir / "data" / "report.txt", text);
        write_file(dir / "data" / "sub" / "table.db", std::string(5000, 'z'));
    }
};

TEST_F(KelpakSfx, SwitchMakesAProgramThatExtractsItself)
{
    make_files();
    ProcessResult r = kelpak({"a", "-ibck", "-r", "-sfx", "arc.qza", "data"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(fs::exists(dir / "arc.exe"));
    EXPECT_FALSE(fs::exists(dir / "arc.qza"));
    EXPECT_NE(fs::status(dir / "arc.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
    // Kelpak reads it too, module and all.
    r = kelpak({"t", "-ibck", "arc.exe"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = kelpak({"v", "arc.exe"});
    EXPECT_NE(r.out.find("自释放模块"), std::string::npos) << r.out;

    r = run_sfx(dir / "arc.exe", dir / "here");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "here" / "data" / "report.txt"), read_file(dir / "data" / "report.txt"));
    EXPECT_EQ(read_file(dir / "here" / "data" / "sub" / "table.db"), std::string(5000, 'z'));
    // Run again without a terminal: existing files are kept (as Kelpak's default), -y replaces.
    write_file(dir / "here" / "data" / "report.txt", "changed");
    r = run_sfx(dir / "arc.exe", dir / "here");
    EXPECT_EQ(read_file(dir / "here" / "data" / "report.txt"), "changed");
    r = run_sfx(dir / "arc.exe", dir / "here", {"-y"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "here" / "data" / "report.txt"), read_file(dir / "data" / "report.txt"));
}

TEST_F(KelpakSfx, ConvertedArchiveKeepsItsRecordAndReportsDamage)
{
    make_files();
    ASSERT_EQ(kelpak({"a", "-ibck", "-r", "-rr", "arc.qza", "data"}).exit_code, 0);
    ProcessResult r = kelpak({"s", "-ibck", "arc.qza"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(fs::exists(dir / "arc.exe"));
    EXPECT_TRUE(fs::exists(dir / "arc.qza")) << "S writes a new file";
    // The record covers the new file from its first byte, module included.
    archive::File f;
    ASSERT_EQ(f.open_read(dir / "arc.exe"), archive::File::OpenResult::kOk);
    const std::optional<std::uint64_t> pos = archive::find_protect_block_by_chain(f);
    ASSERT_TRUE(pos);
    auto read = [&](std::uint64_t at, void* buf, std::size_t n) { return f.read_at(at, buf, n); };
    const std::optional<archive::RecoveryRecord> rec = archive::load_recovery_record(read, *pos, f.size());
    ASSERT_TRUE(rec);
    EXPECT_TRUE(archive::recovery_record_matches(f, *rec));

    // An existing .exe is not replaced without a yes; -y replaces it.
    write_file(dir / "arc.exe", "something else");
    r = kelpak({"s", "-ibck", "arc.qza"});
    EXPECT_EQ(read_file(dir / "arc.exe"), "something else");
    r = kelpak({"s", "-ibck", "-y", "arc.qza"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(run_sfx(dir / "arc.exe", dir / "good").exit_code, 0);

    // A damaged byte in the entry's data: the CRC level is the exit code, and nothing broken stays.
    std::string program = read_file(dir / "arc.exe");
    const std::size_t at = program.find("data\\report.txt");
    ASSERT_NE(at, std::string::npos);
    program[at + 100] = static_cast<char>(program[at + 100] ^ 0x10);   // inside its packed data
    write_file(dir / "broken.exe", program);
    ::chmod((dir / "broken.exe").c_str(), 0755);
    r = run_sfx(dir / "broken.exe", dir / "bad");
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_FALSE(fs::exists(dir / "bad" / "data" / "report.txt"));
    EXPECT_TRUE(fs::exists(dir / "bad" / "data" / "sub" / "table.db"));
}

// The module's names go through the archiver's rules: nothing lands outside the folder.
TEST_F(KelpakSfx, HostileNamesStayInsideTheFolder)
{
    ArchiveWriter w;
    w.add({.name = "..\\..\\evil.txt", .data = bytes_of("evil")});
    w.add({.name = "/abs/path.txt", .data = bytes_of("abs")});
    w.write(dir / "hostile.qza");
    ProcessResult r = kelpak({"s", "-ibck", "hostile.qza"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run_sfx(dir / "hostile.exe", dir / "a" / "b" / "c");
    EXPECT_EQ(read_file(dir / "a" / "b" / "c" / "evil.txt"), "evil");
    EXPECT_EQ(read_file(dir / "a" / "b" / "c" / "abs" / "path.txt"), "abs");
    EXPECT_FALSE(fs::exists(dir / "a" / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
}

TEST_F(KelpakSfx, MissingModuleAndRefusals)
{
    write_file(dir / "f.txt", "data");
    ProcessResult r = kelpak({"a", "-ibck", "-sfxnone.sfx", "arc.qza", "f.txt"});
    EXPECT_EQ(r.exit_code, 6) << r.err;
    EXPECT_NE(r.err.find("不能找到 none.sfx"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "arc.exe"));
    ASSERT_EQ(kelpak({"a", "-ibck", "arc.qza", "f.txt"}).exit_code, 0);
    r = kelpak({"snone.sfx", "-ibck", "arc.qza"});
    EXPECT_EQ(r.exit_code, 6) << r.err;
    // A module too large for a reader to find the archive behind it is refused.
    write_file(dir / "big.sfx", std::string(200000, 'M'));
    r = kelpak({convert_with(dir / "big.sfx"), "-ibck", "arc.qza"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_FALSE(fs::exists(dir / "arc.exe"));
    // A module given by name is used as it is.
    write_file(dir / "tiny.sfx", "#!/bin/false\n");
    r = kelpak({convert_with(dir / "tiny.sfx"), "-ibck", "arc.qza"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "arc.exe").rfind("#!/bin/false\n", 0), 0u);
    r = kelpak({"t", "-ibck", "arc.exe"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
}  // namespace archiver::testing
