// Recovery records through the real program: -rr on creation, RR<n> on an existing archive,
// the record dropped when an archive is rewritten.
#include <gtest/gtest.h>

#include "archiver/archive/recovery_record.h"
#include "archiver/command/tests/run_process.h"
#include "archiver/testing/temp_dir.h"
#include "archiver/testing/test_vectors.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;

// The record of the archive at `path` when its block chain leads to one that matches its data.
std::optional<archive::RecoveryRecord> valid_record(const fs::path& path)
{
    archive::File f;
    if (f.open_read(path) != archive::File::OpenResult::kOk)
        return std::nullopt;
    const std::optional<std::uint64_t> pos = archive::find_protect_block_by_chain(f);
    if (!pos)
        return std::nullopt;
    auto read = [&](std::uint64_t at, void* buf, std::size_t n) { return f.read_at(at, buf, n); };
    std::optional<archive::RecoveryRecord> r = archive::load_recovery_record(read, *pos, f.size());
    if (!r || !archive::recovery_record_matches(f, *r) || r->pos + archive::kProtectHeaderSize +
                                                              r->header.data_size != f.size())
        return std::nullopt;
    return r;
}

class KelpakRecovery : public ::testing::Test {
protected:
    TempDir dir;

    ProcessResult kelpak(const std::vector<std::string>& args) { return run_program(args, dir.path()); }
    void make_files()
    {
        std::string big;
        for (int i = 0; i < 150000; ++i)
            big.push_back(static_cast<char>((i * 2654435761u) >> 24));
        write_file(dir / "big.bin", big);
        write_file(dir / "small.txt", "a few words of text");
    }
};

TEST_F(KelpakRecovery, AddWithRecordAndRecordCommand)
{
    make_files();
    ProcessResult r = kelpak({"a", "-ibck", "-rr", "arc.qza", "big.bin", "small.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::optional<archive::RecoveryRecord> rec = valid_record(dir / "arc.qza");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->header.recovery_sectors, archive::recovery_sector_count(rec->pos, 0));
    r = kelpak({"v", "arc.qza"});
    EXPECT_NE(r.out.find("恢复记录"), std::string::npos) << r.out;
    r = kelpak({"t", "-ibck", "arc.qza"});
    EXPECT_EQ(r.exit_code, 0) << r.err;

    // An update rewrites the archive and drops the record, as every rewrite does.
    write_file(dir / "new.txt", "more");
    ASSERT_EQ(kelpak({"a", "-ibck", "arc.qza", "new.txt"}).exit_code, 0);
    EXPECT_FALSE(valid_record(dir / "arc.qza"));
    r = kelpak({"v", "arc.qza"});
    EXPECT_EQ(r.out.find("恢复记录"), std::string::npos) << r.out;

    // RR<n> adds one of n sectors, RR an automatic one; the entries stay as they were.
    r = kelpak({"rr3", "-ibck", "arc.qza"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    rec = valid_record(dir / "arc.qza");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->header.recovery_sectors, 3);
    r = kelpak({"rr", "-ibck", "arc.qza"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    rec = valid_record(dir / "arc.qza");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->header.recovery_sectors, archive::recovery_sector_count(rec->pos, 0));
    r = kelpak({"x", "-ibck", "arc.qza", "out/"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "out" / "big.bin"), read_file(dir / "big.bin"));
    EXPECT_EQ(read_file(dir / "out" / "new.txt"), "more");
}

TEST_F(KelpakRecovery, ExplicitCountIsBoundedByTheArchive)
{
    write_file(dir / "tiny.txt", "x");
    ProcessResult r = kelpak({"a", "-ibck", "-rr8", "arc.qza", "tiny.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::optional<archive::RecoveryRecord> rec = valid_record(dir / "arc.qza");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->header.recovery_sectors, rec->pos / 512 + 1);
    // A locked archive may not be changed, not even by RR.
    ASSERT_EQ(kelpak({"k", "-ibck", "arc.qza"}).exit_code, 0);
    r = kelpak({"rr", "-ibck", "arc.qza"});
    EXPECT_EQ(r.exit_code, 4) << r.err;
}

// RR is allowed on a volume (other changes are not): the shared vector's first volume gets a
// record of its own.
TEST_F(KelpakRecovery, RecordCommandTakesAVolume)
{
    const std::optional<fs::path> vectors = vectors_dir();
    if (!vectors)
        GTEST_SKIP() << "shared vectors absent";
    fs::copy_file(*vectors / "volumes.qza", dir / "v.qza");
    fs::permissions(dir / "v.qza", fs::perms::owner_write, fs::perm_options::add);
    ProcessResult r = kelpak({"rr2", "-ibck", "v.qza"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::optional<archive::RecoveryRecord> rec = valid_record(dir / "v.qza");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->header.recovery_sectors, 2);
    r = kelpak({"d", "-ibck", "v.qza", "x"});
    EXPECT_EQ(r.exit_code, 4) << r.err;
}

}  // namespace
}  // namespace archiver::testing
