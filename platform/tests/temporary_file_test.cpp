// A temporary appears only under its final name, and a dead process's named temporaries go at
// the next one made in their folder, in both forms: unnamed (O_TMPFILE) and the named fallback.
#include "platform/temporary_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

// A process id that no process has: a child that has been reaped.
pid_t dead_pid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

class TemporaryFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/temporary-file-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        dir_fd_ = ::open(pattern, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (GetParam())
            ::setenv("ZVIT_NAMED_TEMPORARIES", "1", 1);
    }
    void TearDown() override
    {
        ::unsetenv("ZVIT_NAMED_TEMPORARIES");
        ::close(dir_fd_);
        fs::remove_all(folder_);
    }
    bool named() const { return GetParam(); }

    fs::path folder_;
    int dir_fd_ = -1;
};

TEST_P(TemporaryFileTest, AppearsOnlyWhenPublishedAndReplacesInOneStep)
{
    write_file(folder_ / "table.DB", "old");
    TemporaryFile temp;
    ASSERT_EQ(temp.create(dir_fd_, temporary_stem("table.DB")), 0);
    ASSERT_EQ(::write(temp.fd(), "new", 3), 3);
    const std::set<std::string> pending = names_in(folder_);
    if (named()) {
        ASSERT_EQ(pending.size(), 2u);
        EXPECT_EQ(temporary_owner(temp.name()), ::getpid()) << temp.name();
        EXPECT_EQ(temp.name().rfind(".table.DB.kelpak-", 0), 0u) << temp.name();
    } else {
        EXPECT_EQ(pending, std::set<std::string>{"table.DB"});    // nothing to see yet
    }
    ASSERT_EQ(temp.publish(dir_fd_, "table.DB"), 0);
    EXPECT_EQ(temp.close(), 0);
    EXPECT_EQ(names_in(folder_), std::set<std::string>{"table.DB"});
    EXPECT_EQ(read_file(folder_ / "table.DB"), "new");

    ASSERT_EQ(temp.create(dir_fd_, std::string(kArchiveTemporaryStem)), 0);   // a free name
    ASSERT_EQ(temp.publish(dir_fd_, "fresh.qza"), 0);
    EXPECT_EQ(names_in(folder_), (std::set<std::string>{"fresh.qza", "table.DB"}));
}

TEST_P(TemporaryFileTest, UnpublishedLeavesNothing)
{
    {
        TemporaryFile dropped;
        ASSERT_EQ(dropped.create(dir_fd_, std::string(kArchiveTemporaryStem)), 0);
        ASSERT_EQ(::write(dropped.fd(), "x", 1), 1);
    }
    TemporaryFile closed;
    ASSERT_EQ(closed.create(dir_fd_, temporary_stem("a.txt")), 0);
    closed.close();
    closed.discard();
    EXPECT_TRUE(names_in(folder_).empty());
    TemporaryFile symlinked;                           // a link in the way is replaced, not followed
    fs::create_symlink(folder_ / "elsewhere", folder_ / "a.txt");
    ASSERT_EQ(symlinked.create(dir_fd_, temporary_stem("a.txt")), 0);
    ASSERT_EQ(symlinked.publish(dir_fd_, "a.txt"), 0);
    EXPECT_FALSE(fs::is_symlink(folder_ / "a.txt"));
    EXPECT_FALSE(fs::exists(folder_ / "elsewhere"));
}

TEST_P(TemporaryFileTest, RemovesTheTemporariesOfDeadProcessesOnly)
{
    const std::string dead = std::to_string(dead_pid());
    const std::string live = std::to_string(::getppid());
    const std::set<std::string> stale = {"__qza_" + dead + "-00a1b2", ".ZNACHENIE.DB.kelpak-" + dead + "-abcdef"};
    const std::set<std::string> kept = {
        "__qza_" + live + "-00a1b2",                 // its process still runs
        ".ZNACHENIE.DB.kelpak-" + live + "-abcdef",
        "__qza_1a2b3c4d",                            // no process in the name: not ours to judge
        ".notes.kelpak-" + dead + "-ABCDEF",         // not the pattern exactly
        "__qza_" + dead + "-00a1b2.txt",
        "plain.txt",
    };
    for (const std::string& n : stale)
        write_file(folder_ / n, "x");
    for (const std::string& n : kept)
        write_file(folder_ / n, "x");
    fs::create_directory(folder_ / ("__qza_" + dead + "-ffffff"));   // a folder is never removed
    // In a child: this process may have cleaned a folder with the same inode before.
    const pid_t child = ::fork();
    if (child == 0) {
        TemporaryFile temp;
        const int err = temp.create(dir_fd_, temporary_stem("x"));
        temp.discard();                              // _exit runs no destructor
        ::_exit(err == 0 ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    std::set<std::string> expected = kept;
    expected.insert("__qza_" + dead + "-ffffff");
    EXPECT_EQ(names_in(folder_), expected);
}

INSTANTIATE_TEST_SUITE_P(Forms, TemporaryFileTest, ::testing::Values(false, true),
                         [](const auto& param_info) { return param_info.param ? "Named" : "Unnamed"; });

TEST(TemporaryOwner, ReadsOnlyItsOwnPattern)
{
    struct Case {
        const char* name;
        pid_t owner;                                  // 0: not a temporary
    };
    const Case cases[] = {
        {"__qza_123-abcdef", 123},  {".a.b.kelpak-77-000000", 77}, {".x.kelpak-1-0a0b0c", 1},
        {"__qza_-abcdef", 0},       {"__qza_12-abcde", 0},          {"__qza_12-abcdefa", 0},
        {"__qza_12_abcdef", 0},     {"x.kelpak-12-abcdef", 0},       {".kelpak-12-abcdef", 0},
        {"__qza_0-abcdef", 0},      {"__qza_99999999999-abcdef", 0}, {"plain", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<pid_t> owner = temporary_owner(c.name);
        EXPECT_EQ(owner.value_or(0), c.owner);
    }
}

TEST(TemporaryStem, CutsLongNamesAtACharacterBoundary)
{
    EXPECT_EQ(temporary_stem("ZNACHENIE.DB"), ".ZNACHENIE.DB.kelpak-");
    std::string name(60, 'a');
    name += "ЖЖЖЖ";                                   // two-byte characters across byte 64
    const std::string stem = temporary_stem(name);
    EXPECT_EQ(stem, "." + std::string(60, 'a') + "ЖЖ" + ".kelpak-");
}

}  // namespace
}  // namespace platform
