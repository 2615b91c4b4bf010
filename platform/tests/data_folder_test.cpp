#include "platform/data_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class DataFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() /
               ("data_folder_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root / "bin");
    }
    void TearDown() override { fs::remove_all(root); }
    static void touch(const fs::path& p)
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
    fs::path root;
};

}  // namespace

TEST_F(DataFolder, BuildTreeLooksBesideTheProgramOnly)
{
    EXPECT_TRUE(platform::installed_data_folder(root / "bin").empty());
    EXPECT_EQ(platform::data_file(root / "bin", "a.ini"), root / "bin" / "a.ini");
}

TEST_F(DataFolder, InstalledProgramFindsSharedFilesAndAFileBesideItWins)
{
    touch(root / "share" / "zvit" / "a.ini");
    EXPECT_EQ(platform::installed_data_folder(root / "bin"), (root / "share" / "zvit").lexically_normal());
    EXPECT_EQ(platform::data_file(root / "bin", "a.ini"), (root / "share" / "zvit" / "a.ini").lexically_normal());
    // Missing everywhere: the name beside the program, where an optional file is looked for.
    EXPECT_EQ(platform::data_file(root / "bin", "b.ini"), root / "bin" / "b.ini");
    touch(root / "bin" / "a.ini");
    EXPECT_EQ(platform::data_file(root / "bin", "a.ini"), root / "bin" / "a.ini");
}
