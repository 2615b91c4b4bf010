// Archives made by the creation code and read back by the reader and the extractor of this
// system: every level, dictionary, solid mode and multimedia setting round-trips, headers say
// what the rules say (store fall-back, 0-byte files, comments), solid archives continue their
// stream on update and are recompressed when an entry is replaced, and encryption needs the
// right password.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archiver/archive/archive.h"
#include "archiver/archive/create.h"
#include "archiver/archive/data_channel.h"
#include "archiver/archive/extract.h"
#include "archiver/archive/file.h"
#include "archiver/archive/oem_encoder.h"
#include "archiver/archive/pack_channel.h"
#include "archiver/archive/raw_write.h"
#include "archiver/testing/archive_writer.h"
#include "archiver/testing/extract_run.h"
#include "archiver/testing/recording_host.h"
#include "archiver/testing/temp_dir.h"
#include "archiver/testing/temp_output.h"
#include "archiver/engine/crc32.h"
#include "archiver/engine/memory_stream_io.h"
#include "archiver/engine/pack.h"
#include "archiver/testing/test_bit_writer.h"
#include "archiver/engine/unpack.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;
using archive::AddSettings;
using archive::ErrorLevel;
using archive::FileHeader;
namespace msg = archive::msg;

std::string seeded_text(std::size_t size, unsigned seed)
{
    static const char* words[] = {"ZNACHENIE ", "kod_form ", "1234.56 ", "row ", "col ", "\r\n", "Σ "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size)
        s += words[rng() % 7];
    s.resize(size);
    return s;
}

std::string seeded_noise(std::size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// 8-bit two-channel "sound": slow waves, so the multimedia detector has something to find.
std::string seeded_audio(std::size_t size)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(128 + static_cast<int>(60 * std::sin(static_cast<double>(i / 2) / (i % 2 ? 7.0 : 11.0))));
    return s;
}

class Creation : public ::testing::Test {
protected:
    TempDir dir;
    RecordingHost host;
    fs::path src = dir / "src";
    fs::path arc = dir / "a.qza";

    void make_fixture()
    {
        fs::create_directories(src / "sub");
        write_file(src / "empty.bin", "");
        write_file(src / "one.txt", "x");
        write_file(src / "text.txt", seeded_text(70000, 1));
        write_file(src / "noise.bin", seeded_noise(65537, 2));
        write_file(src / "sound.wav", seeded_audio(40000));
        // More small files than the header queue holds at once.
        for (int i = 0; i < 40; ++i)
            write_file(src / "sub" / std::string("f").append(std::to_string(i)).append(".db"), seeded_text(10 + i * 97, 10 + i));
    }

    AddSettings add_settings(int method = 3)
    {
        AddSettings s;
        s.command = 'A';
        s.method = method;
        s.scan.arguments = {(src / "*").string()};
        s.scan.recurse = 1;
        s.scan.path_mode = archive::PathMode::kWithoutBase;
        s.program_dir = dir.path();
        return s;
    }

    void add(const AddSettings& s) { run_update_caught(host, s, arc); }

    std::uint64_t extract(char command, const fs::path& dest, const std::string& password = {})
    {
        archive::ExtractionSettings s;
        s.command = command;
        s.destination = dest;
        s.masks = {"*"};
        s.overwrite = archive::OverwriteMode::kAlways;
        s.password.assign(password);
        archive::Extractor ex(host, s);
        try {
            ex.extract({arc});
        } catch (const archive::ErrorExit& e) {
            host.raise(e.level);
        }
        return ex.extracted_count();
    }

    std::vector<FileHeader> headers()
    {
        archive::OemConverter names;
        archive::Archive a(host, names);
        std::vector<FileHeader> out;
        if (!a.open(arc, false))
            return out;
        while (const auto type = a.read_block())
            if (*type == archive::kFileBlock)
                out.push_back(a.file_header());
        return out;
    }

    static std::vector<std::string> listing(const fs::path& root)
    {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(root))
            out.push_back(fs::relative(e.path(), root).string());
        std::sort(out.begin(), out.end());
        return out;
    }

    void expect_same_tree(const fs::path& a, const fs::path& b)
    {
        ASSERT_EQ(listing(a), listing(b));
        for (const std::string& name : listing(a)) {
            if (fs::is_regular_file(a / name)) {
                EXPECT_EQ(read_file(a / name), read_file(b / name)) << name;
            }
        }
    }
};

struct Shape { int method; bool solid; unsigned dictionary_kb; int multimedia; };

class CreationShapes : public Creation, public ::testing::WithParamInterface<Shape> {};

TEST_P(CreationShapes, ExtractsByteIdenticalAndTests)
{
    const Shape shape = GetParam();
    make_fixture();
    AddSettings s = add_settings(shape.method);
    s.solid = shape.solid;
    s.dictionary_kb = shape.dictionary_kb;
    s.multimedia = shape.multimedia;
    add(s);
    ASSERT_EQ(host.level(), ErrorLevel::kSuccess) << host.ids().size();
    const std::vector<FileHeader> hs = headers();
    ASSERT_EQ(hs.size(), 46u);          // 45 files and the folder "sub"
    for (const FileHeader& h : hs)
        EXPECT_TRUE(h.is_header_ok);
    EXPECT_EQ(extract('T', dir / "unused"), 45u);
    EXPECT_EQ(host.level(), ErrorLevel::kSuccess);
    extract('X', dir / "out");
    EXPECT_EQ(host.level(), ErrorLevel::kSuccess);
    expect_same_tree(src, dir / "out");
}

INSTANTIATE_TEST_SUITE_P(Matrix, CreationShapes, ::testing::Values(
    Shape{0, false, 1024, 0}, Shape{1, false, 64, 0}, Shape{2, true, 128, 0},
    Shape{3, false, 1024, 1}, Shape{3, true, 256, 2}, Shape{4, true, 512, 0},
    Shape{5, false, 1024, 2}, Shape{5, true, 64, 1}, Shape{1, true, 1024, 0}));

TEST_F(Creation, EmptyFileAndIncompressibleFileAreStored)
{
    make_fixture();
    add(add_settings(5));
    ASSERT_EQ(host.level(), ErrorLevel::kSuccess);
    int checked = 0;
    for (const FileHeader& h : headers()) {
        if (h.file_name == "empty.bin") {
            EXPECT_EQ(h.method, archive::kMethodStored);
            EXPECT_EQ(h.packed_size, 0u);
            EXPECT_EQ(h.file_crc, 0u);
            ++checked;
        } else if (h.file_name == "noise.bin") {
            EXPECT_EQ(h.method, archive::kMethodStored);
            EXPECT_EQ(h.packed_size, 65537u);
            ++checked;
        } else if (h.file_name == "text.txt") {
            EXPECT_EQ(h.method, archive::kMethodBest);
            EXPECT_LT(h.packed_size, 70000u / 3);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 3);
}

TEST_F(Creation, PasswordProtectsEveryEntryAndWrongOneGives504)
{
    make_fixture();
    for (bool solid : {false, true}) {
        SCOPED_TRACE(solid);
        fs::remove(arc);
        host = RecordingHost{};
        AddSettings s = add_settings(3);
        s.solid = solid;
        s.password.assign("pässwörd");
        add(s);
        ASSERT_EQ(host.level(), ErrorLevel::kSuccess);
        for (const FileHeader& h : headers())
            if (!h.is_folder()) {
                EXPECT_TRUE(h.is_encrypted());
                EXPECT_EQ(h.packed_size % 16, 0u) << h.file_name;
            }
        extract('X', dir / "good", "pässwörd");
        EXPECT_EQ(host.level(), ErrorLevel::kSuccess);
        expect_same_tree(src, dir / "good");
        host = RecordingHost{};
        extract('X', dir / "bad", "password");
        EXPECT_EQ(host.level(), ErrorLevel::kCrc);
        EXPECT_GE(host.count(msg::kCrcEncrypted), 44);   // the empty file checks even so
        fs::remove_all(dir / "good");
        fs::remove_all(dir / "bad");
    }
}

TEST_F(Creation, SolidUpdateContinuesTheStreamAndReplacementRecompresses)
{
    make_fixture();
    const fs::path later = dir / "later";
    fs::create_directories(later);
    fs::rename(src / "text.txt", later / "text.txt");
    AddSettings s = add_settings(3);
    s.solid = true;
    add(s);
    ASSERT_EQ(host.level(), ErrorLevel::kSuccess);
    const std::string before = read_file(arc);

    // New files: the old entries are copied byte for byte, the new one continues the stream.
    s.scan.arguments = {later.string() + "/text.txt"};
    add(s);
    ASSERT_EQ(host.level(), ErrorLevel::kSuccess);
    const std::string after = read_file(arc);
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(after.compare(0, before.size(), before), 0);
    const std::vector<FileHeader> hs = headers();
    ASSERT_EQ(hs.back().file_name, "text.txt");
    EXPECT_TRUE(hs.back().is_solid());
    fs::rename(later / "text.txt", src / "text.txt");
    extract('X', dir / "out");
    EXPECT_EQ(host.level(), ErrorLevel::kSuccess);
    expect_same_tree(src, dir / "out");

    // A replaced entry: the others are recompressed, the replacement takes the old place.
    write_file(src / "sub" / "f3.db", "replaced values");
    const auto t = fs::last_write_time(src / "sub" / "f3.db");
    fs::last_write_time(src / "sub" / "f3.db", t + std::chrono::hours(1));
    s.scan.arguments = {(src / "*").string()};
    add(s);
    ASSERT_EQ(host.level(), ErrorLevel::kSuccess);
    const std::vector<FileHeader> hs2 = headers();
    ASSERT_EQ(hs2.size(), hs.size());
    for (std::size_t i = 0; i < hs.size(); ++i)
        EXPECT_EQ(hs2[i].file_name, hs[i].file_name);
    fs::remove_all(dir / "out");
    extract('X', dir / "out");
    EXPECT_EQ(host.level(), ErrorLevel::kSuccess);
    expect_same_tree(src, dir / "out");
}

TEST_F(Creation, DeleteFromSolidArchiveRecompressesTheRest)
{
    make_fixture();
    AddSettings s = add_settings(2);
    s.solid = true;
    add(s);
    AddSettings d;
    d.command = 'D';
    d.scan.arguments = {"sub\\f1*.db", "text.txt"};
    d.program_dir = dir.path();
    add(d);
    ASSERT_EQ(host.level(), ErrorLevel::kSuccess);
    fs::remove(src / "text.txt");
    for (const char* n : {"f1.db", "f10.db", "f11.db", "f12.db", "f13.db", "f14.db", "f15.db",
                          "f16.db", "f17.db", "f18.db", "f19.db"})
        fs::remove(src / "sub" / n);
    extract('X', dir / "out");
    EXPECT_EQ(host.level(), ErrorLevel::kSuccess);
    expect_same_tree(src, dir / "out");
}

TEST_F(Creation, CommentKeepsItsFirst62000BytesAndAnEmptyOneIsNone)
{
    make_fixture();
    const std::string text = seeded_text(70000, 7);
    write_file(dir / "c.txt", text);
    write_file(dir / "none.txt", "");
    for (const auto& [file, expected] : {std::pair{"c.txt", text.substr(0, 62000)}, std::pair{"none.txt", std::string()}}) {
        SCOPED_TRACE(file);
        fs::remove(arc);
        AddSettings s = add_settings(1);
        s.comment_file = dir / file;
        add(s);
        ASSERT_EQ(host.level(), ErrorLevel::kSuccess);
        archive::OemConverter names;
        archive::Archive a(host, names);
        ASSERT_TRUE(a.open(arc, false));
        archive::DataChannel channel(host);
        engine::Unpack unpack(channel);
        const auto got = archive::unpack_comment(a, channel, unpack, host);
        if (expected.empty()) {
            EXPECT_FALSE(got.has_value());
            EXPECT_FALSE(a.has_comment());
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(std::string(got->begin(), got->end()), expected);
        }
    }
}

TEST_F(Creation, SolidOrderFollowsGroupsExtensionsNamesAndSizes)
{
    fs::create_directories(src);
    write_file(src / "b.txt", "bb");
    write_file(src / "A.doc", "a");
    write_file(src / "c", "c");
    write_file(src / "a.txt", "aaaa");
    write_file(src / "z.pas", "z");
    write_file(dir / "qzafiles.lst", "; solid groups\n*.txt\n$default\n*.pas\n");
    AddSettings s = add_settings(3);
    s.solid = true;
    add(s);
    std::vector<std::string> names;
    for (const FileHeader& h : headers())
        names.push_back(h.file_name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "c", "A.doc", "z.pas"}));
}

// An old solid entry whose table leaves the new-table symbol without a code: its data is
// good, but the compressor could not announce a table after it. The old entries are then
// recompressed, and everything still extracts.
TEST_F(Creation, HostileAdoptedTablesLeadToRecompression)
{
    const TestCode main = TestCode::of(298, {{'a', 1}, {'b', 1}});
    TestBitWriter bits;
    put_table_block(bits, false, false, 1,
                    lz_lengths(main, TestCode(std::vector<std::uint8_t>(48, 0)),
                               TestCode(std::vector<std::uint8_t>(28, 0))));
    main.put(bits, 'a');
    ArchiveWriter w;
    w.main_flags = archive::kMainSolid;
    w.add({.name = "old.txt", .data = bits.bytes(), .method = 0x33,
           .unpacked_size_override = 1, .crc_override = engine::crc32_of(bytes_of("a"))});
    w.write(arc);
    fs::create_directories(src);
    write_file(src / "new.txt", seeded_text(5000, 3));
    AddSettings s = add_settings(3);
    add(s);
    EXPECT_TRUE(host.has(1182));
    EXPECT_EQ(host.level(), ErrorLevel::kSuccess);
    extract('X', dir / "out");
    EXPECT_EQ(host.level(), ErrorLevel::kSuccess);
    EXPECT_EQ(read_file(dir / "out" / "old.txt"), "a");
    EXPECT_EQ(read_file(dir / "out" / "new.txt"), read_file(src / "new.txt"));
}

// Adding files to an archive that has them: each file takes the place of the first entry of
// its name (case ignored; for an older entry without an exact name, the name its stored form
// comes out as), a second entry of the same name stays, and the rest are appended, on one
// thread and on several.
TEST_F(Creation, AddedFilesReplaceTheFirstEntryOfTheirName)
{
    archive::OemEncoder oem;
    const std::string lossy = oem.to_oem("Звіт.txt");
    ASSERT_EQ(archive::OemConverter().to_utf8(lossy), "Зв?т.txt");
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        fs::remove_all(src);
        fs::create_directories(src);
        ArchiveWriter w;
        for (const char* name : {lossy.c_str(), "A.TXT", "keep.txt", "dup.txt", "dup.txt"})
            w.add({.name = name, .data = bytes_of("old")});
        w.write(arc);
        write_file(src / "Звіт.txt", "report, new");
        write_file(src / "a.txt", "a, new");
        write_file(src / "dup.txt", "dup, new");
        write_file(src / "new.txt", "new");
        AddSettings s = add_settings();
        s.threads = threads;
        add(s);
        ASSERT_EQ(host.level(), ErrorLevel::kSuccess);
        std::vector<std::pair<std::string, std::uint64_t>> got;
        for (const FileHeader& h : headers())
            got.emplace_back(h.file_name, h.unpacked_size);
        const std::vector<std::pair<std::string, std::uint64_t>> want = {
            {lossy, 11}, {"a.txt", 6}, {"keep.txt", 3}, {"dup.txt", 8}, {"dup.txt", 3}, {"new.txt", 3}};
        EXPECT_EQ(got, want);
    }
}

// A file that grows or shrinks while it is read: the header gets what was read (never more
// than the size seen when scanning, which fixed the header's layout) and the change is noted.
TEST_F(Creation, SourceSizeIsWhatWasActuallyRead)
{
    write_file(dir / "f.bin", "0123456789abcdefghij");
    TempOutput output(host, dir.path());
    ASSERT_TRUE(output.is_open);
    archive::PackChannel& channel = *output.channel;
    for (const auto& [limit, size, changed] : {std::tuple{10, 10, true}, std::tuple{20, 20, false},
                                               std::tuple{30, 20, true}}) {
        SCOPED_TRACE(limit);
        archive::File f;
        ASSERT_EQ(f.open_read(dir / "f.bin"), archive::File::OpenResult::kOk);
        archive::SourceResult result;
        channel.set_file_source(f, static_cast<std::uint64_t>(limit), &result);
        std::uint8_t buf[7];
        std::string got;
        while (const std::int64_t n = channel.pack_read(buf, sizeof buf))
            got.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
        EXPECT_TRUE(result.done);
        EXPECT_EQ(result.size, static_cast<std::uint64_t>(size));
        EXPECT_EQ(result.changed, changed);
        EXPECT_EQ(got, std::string("0123456789abcdefghij").substr(0, static_cast<std::size_t>(size)));
        EXPECT_EQ(result.crc, engine::crc32_of(bytes_of(got)));
    }
}

// Sizes above 2 GiB: the header writer sets the 64-bit fields and the reader folds them back.
// The data behind the header is a hole of the file, so the test needs no disk space.
TEST_F(Creation, SizesAbove2GiBUseTheHighFields)
{
    for (const std::uint64_t size : {0x80000000ull, 0x80000001ull, 0x123456789ull}) {
        SCOPED_TRACE(size);
        FileHeader h;
        const bool large = archive::needs_large_sizes(size);
        EXPECT_EQ(large, size > 0x80000000ull);
        h.flags = static_cast<std::uint16_t>(archive::kLongBlock | (large ? archive::kFileLarge : 0));
        h.packed_size = h.unpacked_size = size;
        h.host_os = archive::kHostUnix;
        h.unpack_version = large ? 26 : 20;
        h.method = archive::kMethodStored;
        h.attributes = 0100644;
        std::vector<std::uint8_t> bytes(archive::kMarker.begin(), archive::kMarker.end());
        const auto main = archive::main_header_block(0, {});
        bytes.insert(bytes.end(), main.begin(), main.end());
        const auto header = archive::file_header_block(h, "big.bin", {});
        EXPECT_EQ(header.size(), 32u + (large ? 8u : 0u) + 7u);
        bytes.insert(bytes.end(), header.begin(), header.end());
        write_file(arc, std::string(bytes.begin(), bytes.end()));
        ASSERT_EQ(::truncate(arc.c_str(), static_cast<off_t>(bytes.size() + size)), 0);
        const std::vector<FileHeader> hs = headers();
        ASSERT_EQ(hs.size(), 1u);
        EXPECT_TRUE(hs[0].is_header_ok);
        EXPECT_EQ(hs[0].unpacked_size, size);
        EXPECT_EQ(hs[0].packed_size, size);
        EXPECT_EQ((hs[0].flags & archive::kFileLarge) != 0, large);
        fs::remove(arc);
    }
}

// A file comment travels with its entry, whether the entry is copied (plain archive) or
// recompressed (solid archive in which another entry is replaced).
TEST_F(Creation, FileCommentsAreCopiedWithTheirEntries)
{
    const std::vector<std::uint8_t> text = bytes_of(seeded_text(3000, 9));
    engine::MemoryStreamIO io(text);
    engine::Pack packer(engine::kDictionaryMin, io);
    packer.pack_file(false, 2);
    packer.finish();
    const std::vector<std::uint8_t> note = bytes_of("note on the file");
    const std::vector<std::uint8_t> comment =
        archive::comment_block(static_cast<std::uint16_t>(note.size()), 20, archive::kMethodStored,
                               engine::crc32_of(note), note);
    for (const bool solid : {false, true}) {
        SCOPED_TRACE(solid);
        FileHeader c;
        c.flags = archive::kLongBlock;
        c.packed_size = io.output().size();
        c.unpacked_size = text.size();
        c.host_os = archive::kHostUnix;
        c.file_crc = engine::crc32_of(text);
        c.file_time = archive::unix_to_dos_time(1700000000);
        c.unpack_version = 20;
        c.method = 0x33;
        c.attributes = 0100644;
        FileHeader r = c;
        r.packed_size = r.unpacked_size = 3;
        r.file_crc = engine::crc32_of(bytes_of("old"));
        r.method = archive::kMethodStored;
        std::vector<std::uint8_t> bytes(archive::kMarker.begin(), archive::kMarker.end());
        for (const auto& part : {archive::main_header_block(solid ? archive::kMainSolid : 0, {}),
                                 archive::file_header_block(c, "c.txt", comment), io.output(),
                                 archive::file_header_block(r, "r.txt", {}), bytes_of("old")})
            bytes.insert(bytes.end(), part.begin(), part.end());
        write_file(arc, std::string(bytes.begin(), bytes.end()));
        fs::create_directories(src);
        write_file(src / "r.txt", "new contents of r");
        AddSettings s = add_settings(3);
        s.scan.arguments = {(src / "r.txt").string()};
        add(s);
        ASSERT_EQ(host.level(), ErrorLevel::kSuccess);
        archive::OemConverter names;
        archive::Archive a(host, names);
        ASSERT_TRUE(a.open(arc, false));
        ASSERT_EQ(a.read_block(), std::optional<std::uint8_t>(archive::kFileBlock));
        const FileHeader h = a.file_header();
        EXPECT_EQ(h.file_name, "c.txt");
        ASSERT_NE(h.flags & archive::kFileComment, 0);
        std::vector<std::uint8_t> stored(comment.size());
        a.file().read_at(a.block_pos() + h.header_size - comment.size(), stored.data(), stored.size());
        EXPECT_EQ(stored, comment);
        // Recompressed entries take the new dictionary; copied ones keep their header.
        EXPECT_EQ((h.flags & archive::kFileDictionaryMask) == 0x80, solid);
        extract('X', dir / "out");
        EXPECT_EQ(host.level(), ErrorLevel::kSuccess);
        EXPECT_EQ(read_file(dir / "out" / "c.txt"), std::string(text.begin(), text.end()));
        EXPECT_EQ(read_file(dir / "out" / "r.txt"), "new contents of r");
        fs::remove_all(dir / "out");
        fs::remove(arc);
    }
}

// Damaged packed data in a solid archive whose stream a new file would continue: the update
// either refuses (the old entries' CRCs are checked while they are decoded) and leaves the
// archive as it was, or, when the damage changed nothing that matters, succeeds with an
// archive that tests good. It never writes a broken archive, and never crashes.
TEST_F(Creation, DamagedSolidDataIsRefusedBeforeAnythingIsReplaced)
{
    make_fixture();
    AddSettings s = add_settings(3);
    s.solid = true;
    s.multimedia = 1;
    add(s);
    ASSERT_EQ(host.level(), ErrorLevel::kSuccess);
    const std::string good = read_file(arc);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> data;   // position, size
    {
        archive::OemConverter names;
        archive::Archive a(host, names);
        ASSERT_TRUE(a.open(arc, false));
        while (const auto type = a.read_block())
            if (*type == archive::kFileBlock && a.file_header().packed_size > 0)
                data.emplace_back(a.data_pos(), a.file_header().packed_size);
    }
    ASSERT_FALSE(data.empty());
    write_file(dir / "new.txt", seeded_text(3000, 5));
    std::mt19937 rng(11);
    int refused = 0;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        std::string damaged = good;
        const auto& [pos, size] = data[rng() % data.size()];
        for (int k = 0; k < 1 + round % 3; ++k)
            damaged[pos + rng() % size] ^= static_cast<char>(1 + rng() % 255);
        write_file(arc, damaged);
        host = RecordingHost{};
        AddSettings more = add_settings(3);
        more.scan.arguments = {(dir / "new.txt").string()};
        more.scan.path_mode = archive::PathMode::kNameOnly;
        add(more);
        if (host.level() != ErrorLevel::kSuccess) {
            EXPECT_EQ(host.level(), ErrorLevel::kCrc);
            EXPECT_EQ(read_file(arc), damaged);
            ++refused;
            continue;
        }
        extract('T', dir / "unused");
        EXPECT_EQ(host.level(), ErrorLevel::kSuccess);
    }
    EXPECT_GT(refused, 12);
}

// A file packed in chunks is read well ahead of its coding (all of it at once with enough
// workers): the overall bar follows the bytes written, so it is not full while most of the
// work is still to come.
TEST_F(Creation, ProgressOfALargeFileFollowsTheWriting)
{
    struct ProgressHost : RecordingHost {
        fs::path folder;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;   // done, bytes on disk
        // The archive being written is an unnamed temporary in `folder`: found among the
        // open descriptors.
        void show_overall(std::uint64_t done, std::uint64_t) override
        {
            std::uint64_t on_disk = 0;
            for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd")) {
                std::error_code ec;
                const std::string target = fs::read_symlink(e.path(), ec).string();
                if (ec || target.rfind(folder.string() + "/", 0) != 0 ||
                    target.find("/src/") != std::string::npos)
                    continue;
                const std::uintmax_t n = fs::file_size(e.path(), ec);
                if (!ec)
                    on_disk = std::max<std::uint64_t>(on_disk, n);
            }
            reports.emplace_back(done, on_disk);
        }
    };
    fs::create_directories(src);
    const std::size_t size = 13u << 20;   // four chunks
    write_file(src / "big.txt", seeded_text(size, 7));
    ProgressHost progress;
    progress.folder = dir.path();
    AddSettings s = add_settings();
    s.threads = 4;
    run_update_caught(progress, s, arc);
    ASSERT_EQ(progress.level(), ErrorLevel::kSuccess);
    ASSERT_FALSE(progress.reports.empty());
    EXPECT_EQ(progress.reports.back().first, size);
    for (std::size_t i = 1; i < progress.reports.size(); ++i)
        EXPECT_LE(progress.reports[i - 1].first, progress.reports[i].first);
    // Half of the source shown as done: at least two chunks have been coded and written.
    for (const auto& [done, on_disk] : progress.reports)
        if (done >= size / 2) {
            EXPECT_GT(on_disk, 256u << 10) << done;
            break;
        }
}

}  // namespace
}  // namespace archiver::testing
