// The older method and the legacy format beyond what the shared vectors show by themselves:
// damaged data ends with the CRC or checksum message, encrypted entries of versions 13 and
// 15 decrypt, legacy comments (stored and packed), and the acceptance rules of legacy file
// headers. Archives are made from the vectors by patching bytes, or written here field by
// field.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "archiver/archive/extract.h"
#include "archiver/archive/legacy_format.h"
#include "archiver/testing/archive_writer.h"
#include "archiver/testing/extract_run.h"
#include "archiver/testing/recording_host.h"
#include "archiver/archive/tests/sha256.h"
#include "archiver/testing/temp_dir.h"
#include "archiver/engine/cipher.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;
namespace msg = archive::msg;
using archive::ErrorLevel;
using Bytes = std::vector<std::uint8_t>;

const fs::path kVectors = fs::path(ZVIT_SHARED_DIR) / "vectors";
// SHA-256 of report.txt, the first entry of old_method.qza and legacy.qza (manifest.json).
constexpr const char* kReportSha = "899480fe690878771455cc9fed4f178271bc42c72f61e1ab1384baaa003d2206";
constexpr std::size_t kReportSize = 40000;

Bytes load(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), {}};
}
void save(const fs::path& p, const Bytes& b)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                             static_cast<std::streamsize>(b.size()));
}
std::uint32_t le(const Bytes& b, std::size_t pos, int size)
{
    std::uint32_t v = 0;
    for (int i = size; i-- > 0;)
        v = (v << 8) | b[pos + static_cast<std::size_t>(i)];
    return v;
}

// Where an entry's header and data lie in an archive file.
struct EntryPlace {
    std::size_t header_pos, header_size, data_pos, packed_size;
};
// The first file header of a current-format archive (no module, no comment) or of a legacy one.
EntryPlace first_entry(const Bytes& b, bool legacy)
{
    if (legacy) {
        const std::size_t pos = 7;
        return {pos, le(b, pos + 10, 2), pos + le(b, pos + 10, 2), le(b, pos, 4)};
    }
    const std::size_t pos = 7 + le(b, 7 + 5, 2);
    return {pos, le(b, pos + 5, 2), pos + le(b, pos + 5, 2), le(b, pos + 7, 4)};
}

// The bytes a keystream cipher of `version` adds to (13) or XORs with (15) each data byte.
Bytes keystream(engine::CipherState& c, std::size_t size)
{
    Bytes z(size, 0);
    c.decrypt(z.data(), z.size());     // deciphering zeros gives -k (13) or k (15)
    return z;
}
void encipher(engine::CipherState& c, std::uint8_t* data, std::size_t size)
{
    const int version = c.crypt_version();
    const Bytes k = keystream(c, size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = version == 15 ? static_cast<std::uint8_t>(data[i] ^ k[i]) : static_cast<std::uint8_t>(data[i] - k[i]);
}

class OldFormat : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kVectors / "manifest.json"))
            GTEST_SKIP() << "no shared vectors at " << kVectors;
    }
    TempDir dir;
};

// A flipped byte inside the first entry's data, or the archive cut off inside it: the entry
// fails its check (the 16-bit checksum in legacy archives), the decoder ends, and in a
// non-solid archive the entries after it still come out right.
TEST_F(OldFormat, DamagedDataEndsWithTheCheckMessage)
{
    struct Case { const char* file; bool legacy; bool cut; int failures; };
    for (const Case& c : {Case{"old_method.qza", false, false, 1}, Case{"legacy.qza", true, false, 1},
                          Case{"old_method.qza", false, true, 1}, Case{"legacy.qza", true, true, 1},
                          Case{"legacy_solid.qza", true, false, -1}}) {
        SCOPED_TRACE(std::string(c.file) + (c.cut ? " cut" : " flipped"));
        Bytes b = load(kVectors / c.file);
        const EntryPlace e = first_entry(b, c.legacy);
        if (c.cut)
            b.resize(e.data_pos + e.packed_size / 2);
        else
            b[e.data_pos + e.packed_size / 2] ^= 0x5A;
        save(dir / "damaged.qza", b);
        const ExtractRun t = run_extract('T', dir / "damaged.qza", dir / "unused");
        EXPECT_EQ(t.host.level(), ErrorLevel::kCrc);
        ASSERT_GE(t.host.count(msg::kCrcFailed), 1);
        if (c.failures > 0) {
            EXPECT_EQ(t.host.count(msg::kCrcFailed), c.failures);
        }
        EXPECT_EQ(t.host.messages.front().id, msg::kCrcFailed);
        EXPECT_EQ(t.host.has(msg::kUnexpectedEnd), c.cut);
        const ExtractRun x = run_extract('X', dir / "damaged.qza", dir / "out");
        EXPECT_FALSE(fs::exists(dir / "out" / (c.legacy ? "a/part1.txt" : "report.txt")));
        if (!c.cut && c.failures > 0) {
            EXPECT_EQ(sha256_hex(read_file(dir / "out" / "same.dat")),
                      "fc93fb5db9bcb12a2576368e33b14f9b8785c1cd33328459aa1aad476edc97ab");
        }
        fs::remove_all(dir / "out");
    }
}

// The checksum is the verdict for stored legacy entries too: a changed stored checksum fails.
TEST_F(OldFormat, LegacyChecksumDecidesForStoredEntries)
{
    Bytes b = load(kVectors / "legacy.qza");
    // Walk to the third entry, noise.bin, stored.
    std::size_t pos = 7;
    for (int i = 0; i < 2; ++i)
        pos += le(b, pos + 10, 2) + le(b, pos, 4);
    ASSERT_EQ(b[pos + 20], 0);                      // method 0
    b[pos + 8] ^= 1;
    save(dir / "l.qza", b);
    const ExtractRun t = run_extract('T', dir / "l.qza", dir / "unused");
    ASSERT_EQ(t.host.count(msg::kCrcFailed), 1);
    EXPECT_EQ(t.host.messages.front().args.at(0), "noise.bin");
    // The checksum itself: a byte is added, then the sum rotated left by one bit.
    const std::uint8_t z = 'Z';
    EXPECT_EQ(archive::legacy_checksum_update(0, &z, 1), 0xB4);
    const std::uint8_t hi[] = {0xFF, 0xFF};
    EXPECT_EQ(archive::legacy_checksum_update(0x8000, hi, 2), 0x05FC);   // 0x80FF -> 0x01FF, 0x02FE -> 0x05FC
}

// report.txt of old_method.qza enciphered as an entry of version 13 and of version 15.
TEST_F(OldFormat, EncryptedVersion13And15EntriesDecrypt)
{
    for (int version : {13, 15}) {
        SCOPED_TRACE(version);
        Bytes b = load(kVectors / "old_method.qza");
        const EntryPlace e = first_entry(b, false);
        b[e.header_pos + 3] |= 0x04;                  // encrypted
        b[e.header_pos + 24] = static_cast<std::uint8_t>(version);
        engine::CipherState c;
        c.set_password(version, "pass13-15");
        encipher(c, b.data() + e.data_pos, e.packed_size);
        const std::uint16_t crc = engine::header_crc16({b.data() + e.header_pos + 2, e.header_size - 2});
        b[e.header_pos] = static_cast<std::uint8_t>(crc);
        b[e.header_pos + 1] = static_cast<std::uint8_t>(crc >> 8);
        save(dir / "enc.qza", b);

        const ExtractRun good = run_extract('X', dir / "enc.qza", dir / "out", "pass13-15");
        EXPECT_EQ(good.host.level(), ErrorLevel::kSuccess);
        EXPECT_EQ(sha256_hex(read_file(dir / "out" / "report.txt")), kReportSha);
        const ExtractRun wrong = run_extract('T', dir / "enc.qza", dir / "unused", "wrong");
        EXPECT_EQ(wrong.host.count(msg::kCrcEncrypted), 1);
        EXPECT_EQ(wrong.host.count(msg::kCrcFailed), 0);
        fs::remove_all(dir / "out");
    }
}

// Legacy comments follow the 7-byte main header as a 16-bit length and the text; a packed
// one (main flag 0x10) holds its unpacked length and older-method data enciphered with the
// fixed key. Here the packed data is legacy.qza's own report.txt entry. The entries behind
// either comment are still read.
TEST_F(OldFormat, LegacyCommentsStoredAndPacked)
{
    const Bytes vec = load(kVectors / "legacy.qza");
    const EntryPlace e = first_entry(vec, true);
    const Bytes entries(vec.begin() + 7, vec.end());
    Bytes packed(vec.begin() + static_cast<std::ptrdiff_t>(e.data_pos),
                 vec.begin() + static_cast<std::ptrdiff_t>(e.data_pos + e.packed_size));
    engine::CipherState c;
    c.set_key13(engine::kLegacyCommentKey13);
    encipher(c, packed.data(), packed.size());

    struct Case { std::uint8_t flags; Bytes comment; std::string want_sha; };
    Bytes packed_comment;
    ArchiveWriter::put16(packed_comment, kReportSize);
    packed_comment.insert(packed_comment.end(), packed.begin(), packed.end());
    const std::string hello = "legacy comment";
    for (const Case& k : {Case{0x02, bytes_of(hello), sha256_hex(hello)},
                          Case{0x12, packed_comment, kReportSha}}) {
        SCOPED_TRACE(static_cast<int>(k.flags));
        Bytes b = {'Q', 'K', '~', '^', 7, 0, k.flags};
        ArchiveWriter::put16(b, static_cast<std::uint32_t>(k.comment.size()));
        b.insert(b.end(), k.comment.begin(), k.comment.end());
        b.insert(b.end(), entries.begin(), entries.end());
        save(dir / "c.qza", b);

        RecordingHost host;
        const archive::OemConverter names(archive::kDefaultOemCodePage);
        archive::Archive arc(host, names);
        ASSERT_TRUE(arc.open(dir / "c.qza", true));
        archive::DataChannel channel(host);
        engine::Unpack unpack(channel);
        const auto text = archive::unpack_comment(arc, channel, unpack, host);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(sha256_hex(std::string(text->begin(), text->end())), k.want_sha);
        const ExtractRun t = run_extract('T', dir / "c.qza", dir / "unused");
        EXPECT_EQ(t.host.level(), ErrorLevel::kSuccess);
        EXPECT_EQ(t.extracted, 5u);
    }
}

// One stored legacy entry "a.txt" holding "abc", with each field open to a change.
struct LegacyEntry {
    std::uint32_t packed_size = 3;
    std::uint16_t header_size = 26;
    std::uint8_t flags = 0;
    std::uint8_t version = 2;
    std::uint8_t name_size = 5;
    std::uint8_t method = 0;
    std::uint8_t attributes = 0x20;
    std::size_t extra = 0;             // header bytes after the name (a file comment)
};
Bytes legacy_archive(const LegacyEntry& e)
{
    const Bytes data = bytes_of("abc");
    Bytes b = {'Q', 'K', '~', '^', 7, 0, 0};
    ArchiveWriter::put32(b, e.packed_size);
    ArchiveWriter::put32(b, static_cast<std::uint32_t>(data.size()));
    ArchiveWriter::put16(b, archive::legacy_checksum_update(0, data.data(), data.size()));
    ArchiveWriter::put16(b, e.header_size);
    ArchiveWriter::put32(b, (45u << 25) | (4u << 21) | (12u << 16));
    b.insert(b.end(), {e.attributes, e.flags, e.version, e.name_size, e.method});
    const std::string name = std::string("a.txt").substr(0, std::min<std::size_t>(e.name_size, 5));
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), e.extra, 'c');
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST_F(OldFormat, LegacyHeadersOutsideTheRulesEndTheReading)
{
    enum class Outcome { kExtracted, kNotAHeader, kUnknownVersion };
    struct Case { const char* what; LegacyEntry e; Outcome outcome; };
    const Case cases[] = {
        {"valid", {}, Outcome::kExtracted},
        {"flags from 8 allow a longer header", {.header_size = 30, .flags = 0x08, .extra = 4}, Outcome::kExtracted},
        {"method above 7", {.method = 8}, Outcome::kNotAHeader},
        {"name size 0", {.header_size = 21, .name_size = 0}, Outcome::kNotAHeader},
        {"name size 81", {.header_size = 102, .name_size = 81}, Outcome::kNotAHeader},
        {"version 0", {.version = 0}, Outcome::kNotAHeader},
        {"version 21", {.version = 21}, Outcome::kNotAHeader},
        {"header size below 22", {.header_size = 21, .flags = 0x08}, Outcome::kNotAHeader},
        {"header size not name + 21", {.header_size = 27, .extra = 1}, Outcome::kNotAHeader},
        {"version 1 becomes unpack version 10", {.version = 1}, Outcome::kUnknownVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        save(dir / "h.qza", legacy_archive(c.e));
        const ExtractRun x = run_extract('X', dir / "h.qza", dir / "out");
        switch (c.outcome) {
        case Outcome::kExtracted:
            EXPECT_EQ(x.host.level(), ErrorLevel::kSuccess);
            EXPECT_EQ(read_file(dir / "out" / "a.txt"), "abc");
            break;
        case Outcome::kNotAHeader:
            EXPECT_TRUE(x.host.has(msg::kUnexpectedEnd));
            EXPECT_EQ(x.extracted, 0u);
            break;
        case Outcome::kUnknownVersion:
            EXPECT_TRUE(x.host.has(msg::kUnknownMethod));
            EXPECT_EQ(x.extracted, 0u);
            break;
        }
        fs::remove_all(dir / "out");
    }
}

}  // namespace
}  // namespace archiver::testing
