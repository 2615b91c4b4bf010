#include "archiver/archive/file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archiver/archive/command_host.h"
#include "archiver/testing/temp_dir.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;
using archive::File;

std::vector<std::string> names_in(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

// A command that leaves by an error exit while it holds many unfinished outputs leaves none of
// them behind, however many there are; the old process-wide table of 16 slots stopped tracking
// after the sixteenth. An output closed and named properly stays.
TEST(File, UnfinishedOutputsOfACommandAreDeletedHoweverMany)
{
    // Named, as where the file system has no unnamed files: an unnamed one is never seen.
    ::setenv("ZVIT_NAMED_TEMPORARIES", "1", 1);
    TempDir dir;
    archive::Folder folder;
    ASSERT_TRUE(folder.open(dir.path()));
    const auto command = [&] {
        std::vector<std::unique_ptr<File>> outputs;   // as the objects of a command hold them
        for (int i = 0; i < 40; ++i) {
            outputs.push_back(std::make_unique<File>());
            ASSERT_TRUE(outputs.back()->create_unique(folder, archive::temporary_stem("out.txt")));
            ASSERT_TRUE(outputs.back()->write("part", 4));
        }
        ASSERT_TRUE(outputs[20]->close());
        ASSERT_TRUE(outputs[20]->rename_in_folder("kept.txt"));
        ASSERT_EQ(names_in(dir.path()).size(), 40u);
        archive::error_exit(archive::ErrorLevel::kWrite);
    };
    EXPECT_THROW(command(), archive::ErrorExit);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"kept.txt"}));
    EXPECT_EQ(read_file(dir / "kept.txt"), "part");
    ::unsetenv("ZVIT_NAMED_TEMPORARIES");
}

}  // namespace
}  // namespace archiver::testing
