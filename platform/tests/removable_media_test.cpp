#include "platform/removable_media.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// A stand-in for /sys: disks and partitions as the kernel lays them out, the /sys/dev/block
// entries as links to them.
TEST(RemovableMedia, PartitionsAreJudgedByTheirDisk)
{
    std::string pattern = (fs::temp_directory_path() / "removable-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const fs::path root = ::mkdtemp(buf.data());
    write(root / "block" / "sda" / "removable", "0\n");
    write(root / "block" / "sda" / "sda1" / "partition", "1\n");
    write(root / "block" / "sdb" / "removable", "1\n");
    write(root / "block" / "sdb" / "sdb1" / "partition", "1\n");
    write(root / "block" / "sr0" / "removable", "0\n");   // some drives report 0
    fs::create_directories(root / "dev");
    fs::create_directory_symlink("../block/sda/sda1", root / "dev" / "8:1");
    fs::create_directory_symlink("../block/sdb/sdb1", root / "dev" / "8:17");
    fs::create_directory_symlink("../block/sdb", root / "dev" / "8:16");
    fs::create_directory_symlink("../block/sr0", root / "dev" / "11:0");

    EXPECT_FALSE(platform::is_removable_block_device(root / "dev" / "8:1"));
    EXPECT_TRUE(platform::is_removable_block_device(root / "dev" / "8:17"));
    EXPECT_TRUE(platform::is_removable_block_device(root / "dev" / "8:16"));
    EXPECT_TRUE(platform::is_removable_block_device(root / "dev" / "11:0"));
    EXPECT_FALSE(platform::is_removable_block_device(root / "dev" / "0:42"));   // no device: tmpfs and the like
    EXPECT_FALSE(platform::is_on_removable_media(root / "no such file"));
    fs::remove_all(root);
}

}  // namespace
