// Names the OEM code page cannot hold ("і", "ґ"): the real program keeps them exactly, while
// a reader that knows only the format's blocks still lists the OEM form and tests the data.
#include <gtest/gtest.h>

#include <algorithm>

#include "archiver/testing/strict_reader.h"
#include "archiver/testing/temp_dir.h"
#include "archiver/command/tests/run_process.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;

// Two names that are one in CP866, a folder of that kind, and a name CP866 holds as it is.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"Звіт_Ґанок_і.txt", "перший"},
    {"Звґт_іанок_ґ.txt", "другий"},
    {"Ґанок/Ліс.txt", "третій"},
    {"ZNACHENIE.DB", "values"},
};

class KelpakNames : public ::testing::TestWithParam<const char*> {
protected:
    TempDir dir;

    ProcessResult kelpak(const std::vector<std::string>& args) { return run_program(args, dir.path()); }
    std::vector<std::string> listed_names(const fs::path& archive)
    {
        std::vector<std::string> names;
        for (const StrictEntry& e : strict_read(archive).entries)
            names.push_back(e.name);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_P(KelpakNames, ExactNamesComeBackAndStrictReadersSeeTheOemForm)
{
    const fs::path src = dir / "src";
    for (const auto& [name, text] : kFiles) {
        fs::create_directories((src / name).parent_path());
        write_file(src / name, text);
    }
    const std::string solid = GetParam();
    std::vector<std::string> add = {"a", "-r", "-ep1", "-y"};
    if (!solid.empty())
        add.push_back(solid);
    add.insert(add.end(), {"arc.qza", (src / "*").string()});
    ProcessResult r = kelpak(add);
    ASSERT_EQ(r.exit_code, 0) << r.err;

    r = kelpak({"x", "-y", "arc.qza", "out/"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const auto& [name, text] : kFiles)
        EXPECT_EQ(read_file(dir / "out" / name), text) << name;
    r = kelpak({"l", "arc.qza"});
    EXPECT_NE(r.out.find("Звіт_Ґанок_і.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Ґанок/Ліс.txt"), std::string::npos) << r.out;

    // Every entry is read and tested; the names CP866 lacks letters for come out with "?",
    // and nothing but our name sub-blocks (one per such entry, the folder's included) is
    // skipped.
    const StrictListing strict = strict_read(dir / "arc.qza");
    ASSERT_TRUE(strict.is_archive);
    EXPECT_TRUE(strict.reached_end);
    for (const StrictEntry& e : strict.entries)
        EXPECT_TRUE(e.crc_ok) << e.name;
    EXPECT_EQ(strict.skipped_blocks, 4u);
    EXPECT_EQ(listed_names(dir / "arc.qza"),
              (std::vector<std::string>{"?анок", "?анок\\Л?с.txt", "ZNACHENIE.DB", "Зв?т_?анок_?.txt",
                                        "Зв?т_?анок_?.txt"}));

    // Updating one of the two that share an OEM name replaces that one only; deleting the
    // other leaves the first.
    write_file(src / "Звіт_Ґанок_і.txt", "новий");
    r = kelpak({"a", "-ep1", "arc.qza", (src / "Звіт_Ґанок_і.txt").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = kelpak({"d", "arc.qza", "Звґт_іанок_ґ.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    fs::remove_all(dir / "out");
    r = kelpak({"x", "-y", "arc.qza", "out/"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "out" / "Звіт_Ґанок_і.txt"), "новий");
    EXPECT_FALSE(fs::exists(dir / "out" / "Звґт_іанок_ґ.txt"));
    EXPECT_EQ(read_file(dir / "out" / "Ґанок/Ліс.txt"), "третій");
    EXPECT_EQ(strict_read(dir / "arc.qza").entries.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Modes, KelpakNames, ::testing::Values("", "-s"));

// The client's two command lines in folders with Ukrainian names: the tables go in and come
// back under their own names, silently, as the client expects to find them.
TEST(KelpakClientRoad, UkrainianFoldersKeepTheTablesFindable)
{
    TempDir dir;
    const fs::path db = dir / "Звітність і ґ" / "DB";
    fs::create_directories(db);
    write_file(db / "ZNACHENIE.DB", "values");
    write_file(db / "Звіт.DB", "report");
    const fs::path arc = db / "Ґ_вихід.qza";
    ProcessResult r = run_program({"a", "-ibck", "-ep", arc.string(), (db / "Znachenie.*").string(),
                                   (db / "Звіт.DB").string()}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const fs::path back = dir / "Приймання ґ";
    fs::create_directories(back);
    r = run_program({"x", "-ibck", "-y", arc.string(), "*.*", back.string() + "/"}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(back / "ZNACHENIE.DB"), "values");
    EXPECT_EQ(read_file(back / "Звіт.DB"), "report");
}

TEST(KelpakLossyNames, ANameThatIsNoUtf8IsAWarningNotASilentChange)
{
    TempDir dir;
    write_file(dir / "bad\xff.txt", "x");
    const ProcessResult r = run_program({"a", "arc.qza", "bad*"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("文件名不是 UTF-8，只能以 bad?.txt 保存在档案文件中"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace archiver::testing
