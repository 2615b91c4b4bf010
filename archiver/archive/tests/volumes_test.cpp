// Multi-volume sets as the extractor reads them: the names each volume gives the next, an
// entry split over several volumes read as one stream, the check of each part's packed bytes,
// and what a missing, damaged, foreign or looping volume does (a message and the entry's CRC
// failure, never a short file kept or a reading that goes round for ever).
#include <gtest/gtest.h>

#include <algorithm>

#include "archiver/archive/extract.h"
#include "archiver/archive/volume_names.h"
#include "archiver/engine/crc32.h"
#include "archiver/testing/archive_writer.h"
#include "archiver/testing/recording_host.h"
#include "archiver/testing/sample_data.h"
#include "archiver/testing/temp_dir.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;
using archive::ErrorLevel;
namespace msg = archive::msg;

struct NameCase {
    const char* volume;
    const char* next;
};

TEST(VolumeNames, EachVolumeNamesTheNext)
{
    for (const NameCase& c : {NameCase{"arc", "arc.q00"}, NameCase{"arc.", "arc.q00"},
                              NameCase{"arc.exe", "arc.q00"}, NameCase{"ARC.EXE", "ARC.q00"},
                              NameCase{"arc.qza", "arc.q00"}, NameCase{"arc.QZA", "arc.Q00"},
                              NameCase{"arc.q00", "arc.q01"}, NameCase{"arc.q09", "arc.q10"},
                              NameCase{"arc.q99", "arc.r00"}, NameCase{"arc.999", "arc.A00"},
                              NameCase{"arc.q0", "arc.q00"}, NameCase{"my.set.q41", "my.set.q42"},
                              NameCase{"arc.zip", "arc.z00"}}) {
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(archive::next_volume_file_name(c.volume), c.next);
    }
    EXPECT_EQ(archive::next_volume_name("/media/disk/arc.q07"), fs::path("/media/disk/arc.q08"));
}

// A set of stored volumes built by hand: each part of a split entry carries the CRC of its
// packed bytes, the last part the whole file's CRC, every part the whole unpacked size.
class VolumeSet : public ::testing::Test {
protected:
    TempDir dir;
    RecordingHost host;
    fs::path dest = dir / "dest";
    std::uint64_t extracted = 0;

    static std::uint32_t crc_of(const std::vector<std::uint8_t>& d) { return engine::crc32_of(d); }

    // `data` split into `parts` volumes set.qza, set.q00, ... with "tail.txt" after it in the
    // last volume.
    std::vector<fs::path> write_split(const std::vector<std::uint8_t>& data, std::size_t parts,
                                      std::uint16_t main_flags = 0x01)
    {
        std::vector<fs::path> names;
        fs::path name = dir / "set.qza";
        const std::size_t piece = data.size() / parts;
        for (std::size_t i = 0; i < parts; ++i) {
            const std::size_t from = i * piece;
            const std::size_t to = i + 1 == parts ? data.size() : from + piece;
            const std::vector<std::uint8_t> part(data.begin() + static_cast<std::ptrdiff_t>(from),
                                                 data.begin() + static_cast<std::ptrdiff_t>(to));
            ArchiveWriter w;
            w.main_flags = main_flags;
            const bool last = i + 1 == parts;
            std::uint16_t flags = 0;
            if (i > 0)
                flags |= 0x01;
            if (!last)
                flags |= 0x02;
            if (i == 0)
                w.add({.name = "head.txt", .data = bytes_of("head")});
            w.add({.name = "big.bin", .data = part, .extra_flags = flags,
                   .unpacked_size_override = data.size(), .crc_override = last ? crc_of(data) : crc_of(part)});
            if (last)
                w.add({.name = "tail.txt", .data = bytes_of("tail")});
            w.write(name);
            names.push_back(name);
            name = archive::next_volume_name(name);
        }
        return names;
    }

    void run(char command, const std::vector<fs::path>& archives)
    {
        archive::ExtractionSettings s;
        s.command = command;
        s.destination = dest;
        s.masks = {"*"};
        archive::Extractor ex(host, s);
        try {
            ex.extract(archives);
        } catch (const archive::ErrorExit& e) {
            host.raise(e.level);
        }
        extracted = ex.extracted_count();
    }
};

TEST_F(VolumeSet, EntrySplitOverThreeVolumesIsReadAsOneStream)
{
    const std::vector<std::uint8_t> data = seeded_bytes(30001, 7);
    const std::vector<fs::path> set = write_split(data, 3);
    for (char command : {'X', 'T'}) {
        SCOPED_TRACE(command);
        host = RecordingHost{};
        run(command, {set.front()});
        EXPECT_TRUE(host.messages.empty()) << host.messages.front().id;
        EXPECT_EQ(host.level(), ErrorLevel::kSuccess);
        EXPECT_EQ(extracted, 3u);
    }
    EXPECT_EQ(read_file(dest / "big.bin"), std::string(data.begin(), data.end()));
    EXPECT_EQ(read_file(dest / "tail.txt"), "tail");
    // Every volume collected (x set.*) still gives each file once.
    fs::remove_all(dest);
    host = RecordingHost{};
    run('X', set);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(extracted, 3u);
}

TEST_F(VolumeSet, DamagedMiddleVolumeReportsItsPartAndTheEntry)
{
    const std::vector<std::uint8_t> data = seeded_bytes(30000, 8);
    const std::vector<fs::path> set = write_split(data, 3);
    std::string middle = read_file(set[1]);
    middle[middle.size() / 2] ^= 0x55;                 // inside big.bin's second part
    write_file(set[1], middle);
    run('X', {set.front()});
    EXPECT_EQ(host.count(msg::kPackedCrcFailed), 1);
    EXPECT_EQ(host.count(msg::kCrcFailed), 1);
    EXPECT_EQ(host.level(), ErrorLevel::kCrc);
    EXPECT_FALSE(fs::exists(dest / "big.bin")) << "broken output kept";
    EXPECT_EQ(read_file(dest / "tail.txt"), "tail");  // the reading went on behind it
}

TEST_F(VolumeSet, MissingMiddleVolumeAsksThenEndsTheArchive)
{
    const std::vector<std::uint8_t> data = seeded_bytes(30000, 9);
    const std::vector<fs::path> set = write_split(data, 3);
    fs::remove(set[1]);
    run('X', {set.front()});
    // Asked for by its name; nobody answers (no terminal, background): the archive ends.
    EXPECT_EQ(host.next_volume_questions, std::vector<std::string>{set[1].string()});
    EXPECT_TRUE(host.has(msg::kNextVolumeMissing));
    EXPECT_EQ(host.count(msg::kCrcFailed), 1);
    EXPECT_EQ(host.level(), ErrorLevel::kCrc);
    EXPECT_FALSE(fs::exists(dest / "big.bin"));
    EXPECT_EQ(read_file(dest / "head.txt"), "head");
}

TEST_F(VolumeSet, AnswerToTheQuestionNamesTheVolume)
{
    const std::vector<std::uint8_t> data = seeded_bytes(20000, 10);
    const std::vector<fs::path> set = write_split(data, 2);
    fs::create_directories(dir / "disk2");
    fs::rename(set[1], dir / "disk2" / "moved.q00");
    host.next_volume_answers = {(dir / "nowhere.q00").string(), (dir / "disk2" / "moved.q00").string()};
    run('X', {set.front()});
    EXPECT_EQ(host.next_volume_questions.size(), 2u);   // asked again while the answer is missing
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(read_file(dest / "big.bin"), std::string(data.begin(), data.end()));
}

TEST_F(VolumeSet, ForeignOrLoopingNextVolumeEndsWithAMessage)
{
    const std::vector<std::uint8_t> data = seeded_bytes(20000, 11);
    {
        SCOPED_TRACE("a volume of another set");
        const std::vector<fs::path> set = write_split(data, 2);
        ArchiveWriter other;
        other.main_flags = 0x01;
        other.add({.name = "unrelated.txt", .data = bytes_of("x")});
        other.write(set[1]);
        run('X', {set.front()});
        EXPECT_TRUE(host.has(msg::kNotNextVolume));
        EXPECT_EQ(host.count(msg::kCrcFailed), 1);
        EXPECT_FALSE(fs::exists(dest / "big.bin"));
        EXPECT_FALSE(fs::exists(dest / "unrelated.txt"));
    }
    {
        SCOPED_TRACE("a name that leads back to the first volume");
        host = RecordingHost{};
        fs::remove_all(dest);
        const std::vector<fs::path> set = write_split(data, 2);
        fs::remove(set[1]);
        fs::create_symlink(set[0], set[1]);
        run('T', {set.front()});
        EXPECT_TRUE(host.has(msg::kVolumeChainLoops));
        EXPECT_EQ(host.count(msg::kCrcFailed), 1);
    }
}

TEST_F(VolumeSet, VolumeEndingBetweenEntriesGoesOnIntoTheNext)
{
    ArchiveWriter first, second;
    first.main_flags = second.main_flags = 0x01;
    first.add({.name = "a.txt", .data = bytes_of("a")});
    second.add({.name = "b.txt", .data = bytes_of("b")});
    first.write(dir / "set.qza");
    second.write(dir / "set.q00");
    run('X', {dir / "set.qza"});
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(read_file(dest / "b.txt"), "b");
    EXPECT_TRUE(host.next_volume_questions.empty());   // the last volume is not asked beyond
}

TEST_F(VolumeSet, LaterVolumeOfASolidSetStartsAtTheFirst)
{
    const std::vector<std::uint8_t> data = seeded_bytes(20000, 12);
    const std::vector<fs::path> set = write_split(data, 2, 0x01 | 0x08);
    run('X', {set[1]});
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(extracted, 3u);
    EXPECT_EQ(read_file(dest / "head.txt"), "head");
    // Not solid: the later volume is read from where it begins (its continuation skipped).
    fs::remove_all(dest);
    host = RecordingHost{};
    const std::vector<fs::path> plain = write_split(data, 2);
    run('X', {plain[1]});
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(extracted, 1u);
    EXPECT_EQ(read_file(dest / "tail.txt"), "tail");
}

}  // namespace
}  // namespace archiver::testing
