// Streams and security data after an entry: user attributes and the access ACL survive a
// round trip through add and extract (and through an update that recompresses), a stream
// written on Windows becomes an attribute and never a file, and damaged or hostile
// sub-blocks give their messages and levels. Skips where the temporary folder's file system
// keeps no user attributes.
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/xattr.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "archiver/archive/create.h"
#include "archiver/archive/extract.h"
#include "archiver/archive/file.h"
#include "archiver/archive/sub_blocks.h"
#include "archiver/testing/archive_writer.h"
#include "archiver/testing/extract_run.h"
#include "archiver/testing/recording_host.h"
#include "archiver/testing/temp_dir.h"
#include "archiver/engine/crc32.h"
#include "archiver/engine/memory_stream_io.h"
#include "archiver/engine/pack.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;
namespace msg = archive::msg;
using archive::ErrorLevel;

void write_file(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string get_attr(const fs::path& p, const std::string& name)
{
    char buf[70000];
    const ssize_t n = ::getxattr(p.c_str(), name.c_str(), buf, sizeof buf);
    return n < 0 ? std::string("<none>") : std::string(buf, static_cast<std::size_t>(n));
}

std::string acl_text(const fs::path& p)
{
    acl_t acl = ::acl_get_file(p.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr)
        return {};
    char* t = ::acl_to_text(acl, nullptr);
    std::string s = t != nullptr ? t : "";
    ::acl_free(t);
    ::acl_free(acl);
    return s;
}

std::vector<std::uint8_t> pack3(const std::string& text)
{
    engine::MemoryStreamIO io(std::vector<std::uint8_t>(text.begin(), text.end()));
    engine::Pack pack(engine::kDictionaryMin, io);
    pack.pack_file(false, 2);
    pack.finish();
    return io.output();
}

struct StreamFields {
    std::string name{};
    std::string value{};
    std::optional<std::uint32_t> unpacked_override{};
    std::uint8_t version = 20;
    std::uint8_t method = 0x33;
    bool break_data_crc = false;
};

// The fields after the 11-byte block header of a stream sub-block, and its packed data.
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> stream_fields(const StreamFields& s)
{
    std::vector<std::uint8_t> f;
    ArchiveWriter::put16(f, 261);
    f.push_back(0);
    ArchiveWriter::put32(f, s.unpacked_override.value_or(static_cast<std::uint32_t>(s.value.size())));
    f.push_back(s.version);
    f.push_back(s.method);
    const std::uint32_t crc = engine::crc32_of(
        {reinterpret_cast<const std::uint8_t*>(s.value.data()), s.value.size()});
    ArchiveWriter::put32(f, s.break_data_crc ? crc ^ 1u : crc);
    ArchiveWriter::put16(f, static_cast<std::uint32_t>(s.name.size()));
    f.insert(f.end(), s.name.begin(), s.name.end());
    return {f, pack3(s.value)};
}

class SubBlocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        src = dir.path() / "src";
        arc = dir.path() / "a.qza";
        write_file(src / "probe", "");
        if (::setxattr((src / "probe").c_str(), "user.probe", "1", 1, 0) != 0)
            GTEST_SKIP() << "the temporary folder keeps no user attributes";
        fs::remove(src / "probe");
    }

    void add(bool solid, const std::string& pattern = "*", char command = 'A', bool flags = true)
    {
        archive::AddSettings s;
        s.command = command;
        s.method = 3;
        s.solid = solid;
        s.scan.arguments = {(src / pattern).string()};
        s.scan.path_mode = archive::PathMode::kWithoutBase;
        s.program_dir = dir.path();
        s.save_security = flags;
        s.save_streams = flags;
        try {
            archive::run_update(host, s, arc);
        } catch (const archive::ErrorExit& e) {
            host.raise(e.level);
        }
    }

    RecordingHost extract(char command, const fs::path& dest, bool security = true)
    {
        return run_extract(command, arc, dest, {}, security).host;
    }

    TempDir dir;
    fs::path src, arc;
    RecordingHost host;
};

TEST_F(SubBlocks, AttributesAndAclSurviveAddExtractAndRecompression)
{
    write_file(src / "a.txt", std::string(5000, 'a'));
    write_file(src / "b.txt", "bee");
    write_file(src / "c.txt", "sea");
    const std::string big(3000, 'v');
    ASSERT_EQ(::setxattr((src / "a.txt").c_str(), "user.origin", "scanner 7", 9, 0), 0);
    ASSERT_EQ(::setxattr((src / "a.txt").c_str(), "user.note", big.data(), big.size(), 0), 0);
    ASSERT_EQ(::setxattr((src / "c.txt").c_str(), "user.empty", "", 0, 0), 0);
    acl_t acl = ::acl_from_text("u::rw-,u:12345:r--,g::r--,m::r--,o::---");
    ASSERT_NE(acl, nullptr);
    const bool have_acl = ::acl_set_file((src / "a.txt").c_str(), ACL_TYPE_ACCESS, acl) == 0;
    ::acl_free(acl);

    for (const bool solid : {false, true}) {
        SCOPED_TRACE(solid ? "solid" : "not solid");
        fs::remove(arc);
        host = RecordingHost{};
        add(solid);
        ASSERT_EQ(host.level(), ErrorLevel::kSuccess) << ::testing::PrintToString(host.ids());
        if (solid) {
            // Deleting from a solid archive recompresses the others: their sub-blocks go along.
            archive::AddSettings d;
            d.command = 'D';
            d.scan.arguments = {"b.txt"};
            d.program_dir = dir.path();
            archive::run_update(host, d, arc);
            ASSERT_EQ(host.level(), ErrorLevel::kSuccess);
        }
        const RecordingHost tested = extract('T', {});
        EXPECT_EQ(tested.level(), ErrorLevel::kSuccess) << ::testing::PrintToString(tested.ids());
        const fs::path out = dir.path() / (solid ? "out-solid" : "out");
        const RecordingHost h = extract('X', out);
        EXPECT_EQ(h.level(), ErrorLevel::kSuccess) << ::testing::PrintToString(h.ids());
        EXPECT_EQ(get_attr(out / "a.txt", "user.origin"), "scanner 7");
        EXPECT_EQ(get_attr(out / "a.txt", "user.note"), big);
        EXPECT_EQ(get_attr(out / "c.txt", "user.empty"), "");
        EXPECT_EQ(get_attr(out / "c.txt", "user.origin"), "<none>");
        if (have_acl) {
            EXPECT_EQ(acl_text(out / "a.txt"), acl_text(src / "a.txt"));
        }
        EXPECT_EQ(fs::exists(out / "b.txt"), !solid);

        // Without -ow the stored security data is passed over; streams are always restored.
        const fs::path plain = dir.path() / (solid ? "plain-solid" : "plain");
        const RecordingHost p = extract('X', plain, false);
        EXPECT_EQ(p.level(), ErrorLevel::kSuccess);
        EXPECT_EQ(get_attr(plain / "a.txt", "user.origin"), "scanner 7");
        if (have_acl) {
            EXPECT_EQ(acl_text(plain / "a.txt").find("12345"), std::string::npos);
        }
    }
}

TEST_F(SubBlocks, WithoutTheSwitchesNothingIsStored)
{
    write_file(src / "a.txt", "text");
    ASSERT_EQ(::setxattr((src / "a.txt").c_str(), "user.origin", "x", 1, 0), 0);
    add(false, "*", 'A', false);
    ASSERT_EQ(host.level(), ErrorLevel::kSuccess);
    const RecordingHost h = extract('X', dir.path() / "out");
    EXPECT_EQ(h.level(), ErrorLevel::kSuccess);
    EXPECT_EQ(get_attr(dir.path() / "out" / "a.txt", "user.origin"), "<none>");
}

TEST_F(SubBlocks, WindowsStreamBecomesAnAttributeNeverAFile)
{
    ArchiveWriter w;
    w.add({.name = "doc.txt", .data = {'d', 'o', 'c'}});
    auto [f, d] = stream_fields({.name = ":Zone.Identifier:$DATA", .value = "[ZoneTransfer]\r\nZoneId=3\r\n"});
    w.add_block(0x77, 0x4000, f, d);
    w.write(arc);
    const fs::path out = dir.path() / "out";
    const RecordingHost h = extract('X', out);
    EXPECT_EQ(h.level(), ErrorLevel::kSuccess) << ::testing::PrintToString(h.ids());
    EXPECT_EQ(get_attr(out / "doc.txt", "user.Zone.Identifier"), "[ZoneTransfer]\r\nZoneId=3\r\n");
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(out))
        files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"doc.txt"});
}

TEST_F(SubBlocks, DamagedAndHostileSubBlocksGiveTheirMessages)
{
    struct Case {
        const char* what;
        StreamFields fields;
        bool break_header = false;
        int id;
        ErrorLevel level;
    };
    const Case cases[] = {
        {"data CRC", {.name = "n", .value = "value", .break_data_crc = true}, false, msg::kStreamBroken, ErrorLevel::kCrc},
        {"header CRC", {.name = "n", .value = "value"}, true, msg::kStreamBroken, ErrorLevel::kCrc},
        {"separator", {.name = "../evil", .value = "v"}, false, msg::kStreamBroken, ErrorLevel::kCrc},
        {"backslash", {.name = ":a\\b:$DATA", .value = "v"}, false, msg::kStreamBroken, ErrorLevel::kCrc},
        {"control", {.name = "a\nb", .value = "v"}, false, msg::kStreamBroken, ErrorLevel::kCrc},
        {"empty name", {.name = "", .value = "v"}, false, msg::kStreamBroken, ErrorLevel::kCrc},
        {"method", {.name = "n", .value = "v", .method = 0x39}, false, msg::kStreamUnknown, ErrorLevel::kWarning},
        {"version", {.name = "n", .value = "v", .version = 99}, false, msg::kStreamUnknown, ErrorLevel::kWarning},
        {"huge", {.name = "n", .value = "v", .unpacked_override = 0xFFFFFFFFu}, false, msg::kStreamNotSet, ErrorLevel::kWarning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveWriter w;
        w.add({.name = "doc.txt", .data = {'d'}});
        auto [f, d] = stream_fields(c.fields);
        w.add_block(0x77, 0x4000, f, d);
        w.add({.name = "next.txt", .data = {'n'}});
        std::vector<std::uint8_t> bytes = w.bytes();
        // Marker, main header, the first entry's 39-byte header and its one byte of data.
        constexpr std::size_t kSubBlockAt = 7 + 13 + 39 + 1;
        ASSERT_EQ(bytes[kSubBlockAt + 2], 0x77);
        if (c.break_header)
            bytes[kSubBlockAt] ^= 0x01;
        std::ofstream(arc, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const fs::path out = dir.path() / (std::string("out-") + c.what);
        const RecordingHost h = extract('X', out);
        EXPECT_EQ(h.count(c.id), 1) << ::testing::PrintToString(h.ids());
        EXPECT_EQ(h.level(), c.level);
        EXPECT_TRUE(fs::exists(out / "doc.txt"));
        EXPECT_TRUE(fs::exists(out / "next.txt"));     // the entry after is still extracted
        std::size_t count = 0;
        for (const auto& e : fs::directory_iterator(out))
            count += e.is_regular_file();
        EXPECT_EQ(count, 2u);
        char list[256];
        EXPECT_LE(::listxattr((out / "doc.txt").c_str(), list, sizeof list), 0);
    }
}

TEST_F(SubBlocks, SecurityDescriptorsAreCheckedAndForeignOnesSkipped)
{
    // A self-relative Windows descriptor: revision 1, control 0x8004, no owner, group or ACLs.
    std::string windows(20, '\0');
    windows[0] = 1;
    windows[2] = 0x04;
    windows[3] = static_cast<char>(0x80);
    struct Case {
        const char* what;
        std::string descriptor;
        std::optional<std::uint32_t> unpacked_override;
        std::uint8_t method = 0x33;
        bool break_crc = false;
        int id;
        ErrorLevel level;
    };
    const Case cases[] = {
        {"windows", windows, std::nullopt, 0x33, false, msg::kWindowsSecuritySkipped, ErrorLevel::kWarning},
        {"unknown form", "garbage descriptor", std::nullopt, 0x33, false, msg::kSecurityUnknown, ErrorLevel::kWarning},
        {"method", windows, std::nullopt, 0x30, false, msg::kSecurityUnknown, ErrorLevel::kWarning},
        {"data CRC", windows, std::nullopt, 0x33, true, msg::kSecurityBroken, ErrorLevel::kCrc},
        {"4 GB descriptor", windows, 0xFFFFFFFFu, 0x33, false, msg::kSecurityBroken, ErrorLevel::kCrc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveWriter w;
        w.add({.name = "doc.txt", .data = {'d'}});
        std::vector<std::uint8_t> f;
        ArchiveWriter::put16(f, 260);
        f.push_back(0);
        ArchiveWriter::put32(f, c.unpacked_override.value_or(static_cast<std::uint32_t>(c.descriptor.size())));
        f.push_back(20);
        f.push_back(c.method);
        const std::uint32_t crc = engine::crc32_of(
            {reinterpret_cast<const std::uint8_t*>(c.descriptor.data()), c.descriptor.size()});
        ArchiveWriter::put32(f, c.break_crc ? ~crc : crc);
        w.add_block(0x77, 0x4000, f, pack3(c.descriptor));
        w.write(arc);
        const RecordingHost h = extract('X', dir.path() / (std::string("out-") + c.what));
        EXPECT_EQ(h.count(c.id), 1) << ::testing::PrintToString(h.ids());
        EXPECT_EQ(h.level(), c.level);
        // Without -ow none of it is even looked at.
        const RecordingHost plain = extract('X', dir.path() / (std::string("plain-") + c.what), false);
        EXPECT_EQ(plain.level(), ErrorLevel::kSuccess) << ::testing::PrintToString(plain.ids());
    }
}

TEST(SubBlockFormat, OurDescriptorReadsBackAndIsNotWindows)
{
    platform::Ownership o;
    o.uid = 1000;
    o.gid = 4294967295u;
    o.acl_text = "user::rw-\nuser:7:r--\ngroup::r--\nmask::r--\nother::---\n";
    const std::vector<std::uint8_t> d = archive::encode_descriptor(o);
    const auto back = archive::decode_descriptor(d);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->uid, o.uid);
    EXPECT_EQ(back->gid, o.gid);
    EXPECT_EQ(back->acl_text, o.acl_text);
    EXPECT_FALSE(archive::is_windows_descriptor(d));
    for (const char* bad : {"posix-security 1\nuid x\ngid 1\n", "posix-security 1\nuid 1\n",
                            "posix-security 1\nuid 99999999999\ngid 1\n",
                            "posix-security 1\nuid 1\ngid 1\nmore"}) {
        const std::string s = bad;
        EXPECT_FALSE(archive::decode_descriptor({s.begin(), s.end()})) << s;
    }
}

}  // namespace
}  // namespace archiver::testing
