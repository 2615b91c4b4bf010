// Multi-volume sets made by the creation code and read back by the extractor: several sizes,
// solid or not, a new stream per volume (-sv), encrypted, stored; every volume within its
// size, flagged as a volume, split entries with their part headers; and what stops a set (a
// "no" before a volume on removable media, a write that fails) leaves finished volumes and
// no incomplete one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "archiver/archive/archive.h"
#include "archiver/archive/create.h"
#include "archiver/archive/extract.h"
#include "archiver/archive/volume_names.h"
#include "archiver/testing/extract_run.h"
#include "archiver/testing/recording_host.h"
#include "archiver/testing/sample_data.h"
#include "archiver/testing/temp_dir.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;
using archive::AddSettings;
using archive::ErrorLevel;
namespace msg = archive::msg;

class VolumeCreation : public ::testing::Test {
protected:
    TempDir dir;
    RecordingHost host;
    fs::path src = dir / "src";
    fs::path arc = dir / "set.qza";

    void SetUp() override
    {
        fs::create_directories(src / "sub");
        const std::vector<std::uint8_t> noise = seeded_bytes(90001, 3);
        write_file(src / "noise.bin", std::string(noise.begin(), noise.end()));
        std::string text;
        for (int i = 0; text.size() < 120000; ++i)
            text += "row " + std::to_string(i % 977) + " ZNACHENIE " + std::to_string(i * 7 % 1013) + "\n";
        write_file(src / "text.txt", text);
        write_file(src / "empty.txt", "");
        for (int i = 0; i < 20; ++i)
            write_file(src / "sub" / ("f" + std::to_string(i) + ".db"), text.substr(static_cast<std::size_t>(i) * 311, 50 + i * 61));
    }

    AddSettings settings(std::uint64_t volume_size)
    {
        AddSettings s;
        s.command = 'A';
        s.scan.arguments = {(src / "*").string()};
        s.scan.recurse = 1;
        s.scan.path_mode = archive::PathMode::kWithoutBase;
        s.program_dir = dir.path();
        s.make_volumes = true;
        s.volumes.size = volume_size;
        return s;
    }

    void add(const AddSettings& s) { run_update_caught(host, s, arc); }

    // The set's volumes in order, as far as they exist.
    std::vector<fs::path> volumes() const
    {
        std::vector<fs::path> out;
        for (fs::path p = arc; fs::exists(p); p = archive::next_volume_name(p))
            out.push_back(p);
        return out;
    }

    std::vector<std::string> stray_files() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (name.rfind("__qza_", 0) == 0)
                out.push_back(name);
        }
        return out;
    }

    void extract_and_compare(char command, const std::string& password = {})
    {
        archive::ExtractionSettings s;
        s.command = command;
        s.destination = dir / "out";
        s.masks = {"*"};
        s.password.assign(password);
        archive::Extractor ex(host, s);
        try {
            ex.extract({arc});
        } catch (const archive::ErrorExit& e) {
            host.raise(e.level);
        }
        EXPECT_EQ(ex.extracted_count(), command == 'X' ? 24u : 23u);
        if (command != 'X')
            return;
        for (const auto& e : fs::recursive_directory_iterator(src)) {
            if (!e.is_regular_file())
                continue;
            const fs::path rel = fs::relative(e.path(), src);
            EXPECT_EQ(read_file(dir / "out" / rel), read_file(e.path())) << rel;
        }
    }
};

struct SetShape {
    const char* name;
    std::uint64_t volume_size;
    int method;
    bool solid;
    bool per_volume;
    const char* password;
};

class VolumeShapes : public VolumeCreation, public ::testing::WithParamInterface<SetShape> {};

TEST_P(VolumeShapes, EveryVolumeFitsAndTheSetExtractsAndTests)
{
    const SetShape shape = GetParam();
    AddSettings s = settings(shape.volume_size);
    s.method = shape.method;
    s.solid = shape.solid || shape.per_volume;
    s.solid_per_volume = shape.per_volume;
    s.password.assign(shape.password);
    add(s);
    ASSERT_EQ(host.level(), ErrorLevel::kSuccess) << host.messages.front().id;
    const std::vector<fs::path> set = volumes();
    ASSERT_GT(set.size(), 2u);
    EXPECT_TRUE(stray_files().empty());
    std::size_t split_parts = 0;
    std::size_t streams = 0;
    for (const fs::path& v : set) {
        SCOPED_TRACE(v.filename().string());
        EXPECT_LE(fs::file_size(v), shape.volume_size);
        archive::OemConverter names;
        archive::Archive a(host, names);
        ASSERT_TRUE(a.open(v, false));
        EXPECT_TRUE(a.is_volume());
        EXPECT_EQ(a.is_solid(), s.solid);
        while (const auto type = a.read_block()) {
            if (*type != archive::kFileBlock)
                continue;
            const archive::FileHeader& h = a.file_header();
            EXPECT_TRUE(h.is_header_ok);
            split_parts += h.is_split_after() ? 1 : 0;
            streams += !h.is_solid() && !h.is_folder() && !h.is_split_before() ? 1 : 0;
            EXPECT_EQ(h.is_encrypted(), *shape.password != '\0' && !h.is_folder());
        }
    }
    EXPECT_GT(split_parts, 0u);
    if (shape.per_volume) {
        EXPECT_GT(streams, 1u) << "no new stream after a volume began";
    } else if (shape.solid) {
        EXPECT_EQ(streams, 1u);
    }
    extract_and_compare('X', shape.password);
    extract_and_compare('T', shape.password);
    EXPECT_EQ(host.level(), ErrorLevel::kSuccess);
    EXPECT_TRUE(host.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Sets, VolumeShapes, ::testing::Values(
    SetShape{"small", 5000, 3, false, false, ""},
    SetShape{"smallest", 1000, 1, false, false, ""},
    SetShape{"solid", 20000, 5, true, false, ""},
    SetShape{"solid_per_volume", 20000, 3, false, true, ""},
    SetShape{"encrypted", 15000, 3, false, false, "geheim"},
    SetShape{"encrypted_solid", 9000, 2, true, false, "geheim"},
    SetShape{"stored", 30000, 0, false, false, ""}),
    [](const ::testing::TestParamInfo<SetShape>& shape) { return std::string(shape.param.name); });

TEST_F(VolumeCreation, WholeSetInOneVolumeIsAnOrdinaryArchive)
{
    add(settings(10'000'000));
    ASSERT_EQ(volumes().size(), 1u);
    archive::OemConverter names;
    archive::Archive a(host, names);
    ASSERT_TRUE(a.open(arc, false));
    EXPECT_FALSE(a.is_volume());
    extract_and_compare('X');
}

TEST_F(VolumeCreation, RecoveryRecordInEveryVolume)
{
    AddSettings s = settings(20000);
    s.recovery_sectors = 2;
    add(s);
    ASSERT_EQ(host.level(), ErrorLevel::kSuccess);
    const std::vector<fs::path> set = volumes();
    ASSERT_GT(set.size(), 2u);
    for (const fs::path& v : set) {
        SCOPED_TRACE(v.filename().string());
        EXPECT_LE(fs::file_size(v), 20000u);      // the record's room was kept free
        archive::OemConverter names;
        archive::Archive a(host, names);
        ASSERT_TRUE(a.open(v, false));
        EXPECT_TRUE(a.has_recovery());
        bool record_last = false;
        while (const auto type = a.read_block())
            record_last = *type == archive::kProtectBlock;
        EXPECT_TRUE(record_last);
    }
    extract_and_compare('X');
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(VolumeCreation, ExistingArchiveIsNotSplit)
{
    write_file(arc, "not touched");
    add(settings(5000));
    EXPECT_TRUE(host.has(msg::kCannotModifyVolume));
    EXPECT_EQ(host.level(), ErrorLevel::kLocked);
    EXPECT_EQ(read_file(arc), "not touched");
}

TEST_F(VolumeCreation, NoBeforeAVolumeOnRemovableMediaEndsTheSet)
{
    AddSettings s = settings(20000);
    s.volumes.removable = true;
    host.create_volume_answers = {archive::VolumeAnswer::kYes, archive::VolumeAnswer::kNo};
    add(s);
    EXPECT_EQ(host.level(), ErrorLevel::kCancelled);
    EXPECT_EQ(host.create_volume_questions,
              (std::vector<std::string>{(dir / "set.q00").string(), (dir / "set.q01").string()}));
    EXPECT_EQ(volumes().size(), 2u);           // the finished ones stay
    EXPECT_TRUE(stray_files().empty());
    // "Create all" asks once.
    fs::remove(dir / "set.qza");
    fs::remove(dir / "set.q00");
    host = RecordingHost{};
    host.create_volume_answers = {archive::VolumeAnswer::kCreateAll};
    add(s);
    EXPECT_EQ(host.level(), ErrorLevel::kSuccess);
    EXPECT_EQ(host.create_volume_questions.size(), 1u);
    EXPECT_GT(volumes().size(), 3u);
}

TEST_F(VolumeCreation, VolumeThatCannotBeWrittenFailsAndIsRemoved)
{
    // A medium that takes 8,000 bytes per file: the first volume of 20,000 cannot be written.
    ::setenv("KELPAK_TEST_FAIL_WRITE_AFTER", "8000", 1);
    AddSettings s = settings(20000);
    add(s);
    ::unsetenv("KELPAK_TEST_FAIL_WRITE_AFTER");
    EXPECT_EQ(host.level(), ErrorLevel::kWrite);
    EXPECT_TRUE(host.has(msg::kWriteError));
    EXPECT_TRUE(volumes().empty());
    EXPECT_TRUE(stray_files().empty());
}

TEST_F(VolumeCreation, ExistingLaterVolumeIsReplacedOnlyWhenAllowed)
{
    write_file(dir / "set.q00", "stale");
    AddSettings s = settings(20000);
    add(s);                                   // nobody to ask: not replaced, the set stops
    EXPECT_EQ(host.level(), ErrorLevel::kOpen);
    EXPECT_EQ(read_file(dir / "set.q00"), "stale");
    EXPECT_TRUE(stray_files().empty());
    fs::remove(arc);
    host = RecordingHost{};
    s.volumes.overwrite = true;               // -y
    add(s);
    EXPECT_EQ(host.level(), ErrorLevel::kSuccess);
    extract_and_compare('T');
}

}  // namespace
}  // namespace archiver::testing
