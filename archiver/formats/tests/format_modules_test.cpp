// Format modules as the archiver meets them: the description read back from its 128 bytes,
// the real tar module loaded from a Formats folder, its description cached by the file's
// modification time, archives recognised by extension and by signature, listed and extracted
// through the archiver's rules, and modules that fail in each way dropped with a message.
#include "archiver/formats/module_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>

#include "archiver/archive/extract.h"
#include "archiver/formats/format_description.h"
#include "archiver/formats/module_session.h"
#include "archiver/testing/recording_host.h"
#include "archiver/testing/tar_writer.h"
#include "archiver/testing/temp_dir.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;
using formats::FormatDescription;
using formats::ModuleTable;
namespace msg = archive::msg;

class MemoryCache : public formats::DescriptionCache {
public:
    std::map<std::string, Entry> entries;
    int stores = 0;
    std::optional<Entry> find(const std::string& module) override
    {
        const auto it = entries.find(module);
        return it == entries.end() ? std::nullopt : std::optional<Entry>(it->second);
    }
    void store(const std::string& module, const Entry& e) override
    {
        ++stores;
        entries[module] = e;
    }
};

KelpakFormatInfo info_of(std::vector<std::uint16_t> codes, const char* extensions)
{
    KelpakFormatInfo info{};
    info.size = KELPAK_INFO_SIZE;
    std::copy(codes.begin(), codes.end(), info.signatures);
    std::strncpy(info.extensions, extensions, sizeof info.extensions);
    return info;
}

TEST(FormatDescription, PatternsAndExtensionsReadAsModulesWriteThem)
{
    // Two patterns, the second with an "any byte" inside; a pattern of "any" alone says nothing.
    const FormatDescription d(info_of({'P', 'K', KELPAK_SIG_NEXT, 0x1F, KELPAK_SIG_ANY, 0x08, KELPAK_SIG_NEXT,
                                       KELPAK_SIG_ANY, KELPAK_SIG_END, 'X'},
                                      "arc|A##|.tgz"));
    EXPECT_EQ(d.patterns(), (std::vector<std::vector<std::uint16_t>>{{'P', 'K'}, {0x1F, KELPAK_SIG_ANY, 0x08}}));
    const std::vector<std::uint8_t> data = {'x', 'P', 'K', 0x1F, 0x00, 0x08};
    EXPECT_FALSE(d.matches_at(data, 0));
    EXPECT_TRUE(d.matches_at(data, 1));
    EXPECT_TRUE(d.matches_at(data, 3));
    EXPECT_FALSE(d.matches_at(data, 4));          // the pattern would run past the end
    struct Case { const char* ext; bool match; };
    for (const Case c : {Case{"arc", true}, Case{"ARC", true}, Case{"a01", true}, Case{"A99", true}, Case{"aX1", false},
                         Case{"a1", false}, Case{"tgz", true}, Case{"", false}, Case{"arcs", false}}) {
        SCOPED_TRACE(c.ext);
        EXPECT_EQ(d.matches_extension(c.ext), c.match);
    }
    // The bytes survive the settings' text form; a wrong size field does not.
    const auto bytes = d.bytes();
    const auto back = FormatDescription::from_bytes(*formats::from_hex(formats::to_hex(bytes)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->patterns(), d.patterns());
    std::vector<std::uint8_t> wrong(bytes.begin(), bytes.end());
    wrong[0] = 64;
    EXPECT_FALSE(FormatDescription::from_bytes(wrong));
    EXPECT_EQ(formats::module_ident(0x0000000100000002LL), "21");
}

class Modules : public ::testing::Test {
protected:
    TempDir dir;
    RecordingHost host;
    MemoryCache cache;
    fs::path folder = dir / "Formats";

    void SetUp() override { fs::create_directories(folder); }
    void add_module(const fs::path& from, const std::string& name)
    {
        fs::copy_file(from, folder / name, fs::copy_options::overwrite_existing);
    }
    void add_tar() { add_module(ZVIT_TAR_MODULE, "tar.fmt"); }
    void add_broken(const std::string& kind) { add_module(fs::path(ZVIT_TEST_MODULES_DIR) / (kind + ".fmt"), kind + ".fmt"); }
    fs::path sample_tar(const std::string& name)
    {
        write_bytes(dir / name, tar_bytes({{.name = "docs/", .type = '5'}, {.name = "docs/a.txt", .data = "alpha"}}));
        return dir / name;
    }
};

TEST_F(Modules, DescriptionIsCachedByModificationTime)
{
    add_tar();
    {
        ModuleTable table(folder, cache, host);
        const auto kept = table.modules();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(kept[0]->is_loaded());                   // not cached yet: loaded, asked
        EXPECT_TRUE(kept[0]->description().matches_extension("tgz"));
    }
    ASSERT_EQ(cache.stores, 1);
    EXPECT_EQ(cache.entries.at("tar.fmt").info.size(), 256u);
    {
        // Unchanged: the cached description serves and the library is not loaded until used.
        ModuleTable table(folder, cache, host);
        const auto kept = table.modules();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_FALSE(kept[0]->is_loaded());
        EXPECT_TRUE(kept[0]->description().matches_extension("tar"));
        EXPECT_NE(table.recognise(sample_tar("a.tar")), nullptr);
        EXPECT_TRUE(kept[0]->is_loaded());
    }
    EXPECT_EQ(cache.stores, 1);
    // A new modification time: loaded and described afresh.
    struct timespec times[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "tar.fmt").c_str(), times, 0), 0);
    {
        ModuleTable table(folder, cache, host);
        EXPECT_TRUE(table.modules().at(0)->is_loaded());
    }
    EXPECT_EQ(cache.stores, 2);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(Modules, RecognisedByExtensionThenBySignature)
{
    add_tar();
    ModuleTable table(folder, cache, host);
    const std::vector<std::uint8_t> tar = tar_bytes({{.name = "a.txt", .data = "alpha"}});
    write_bytes(dir / "plain.tar", tar);
    write_bytes(dir / "renamed.bin", tar);                          // "ustar" at 257
    write_bytes(dir / "packed.dat", gzip_bytes(tar));               // 1F 8B 08
    write_bytes(dir / "fake.tar", std::vector<std::uint8_t>(2048, 'x'));   // the extension alone
    write_bytes(dir / "empty.tgz", {});
    for (const char* name : {"plain.tar", "renamed.bin", "packed.dat"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(table.recognise(dir / name), nullptr);
    }
    EXPECT_EQ(table.recognise(dir / "fake.tar"), nullptr);
    EXPECT_EQ(table.recognise(dir / "empty.tgz"), nullptr);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(Modules, BrokenModulesAreDroppedAndTheRestGoOn)
{
    // Asked in name order, each broken one before the real module.
    for (const char* kind : {"crashing_open", "failing_prepare", "no_open"})
        add_broken(kind);
    write_bytes(folder / "junk.fmt", {'n', 'o', 't', ' ', 'E', 'L', 'F'});
    add_tar();
    ModuleTable table(folder, cache, host);
    EXPECT_EQ(table.modules().size(), 2u);          // the crashing one and tar survive loading
    EXPECT_EQ(host.count(msg::kModulePrepareFailed), 1);
    EXPECT_EQ(host.count(msg::kModuleIncomplete), 1);
    EXPECT_EQ(host.count(msg::kModuleCannotLoad), 1);
    const formats::Module* m = table.recognise(sample_tar("a.tar"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->file_name(), "tar.fmt");
    EXPECT_EQ(host.count(msg::kModuleCrashed), 1);
    EXPECT_EQ(table.modules().size(), 1u);
    EXPECT_NE(table.recognise(sample_tar("b.tar")), nullptr);
    EXPECT_EQ(host.count(msg::kModuleCrashed), 1);  // dropped once, not asked again
    EXPECT_EQ(host.level(), archive::ErrorLevel::kWarning);
}

TEST_F(Modules, ModuleThatNeverAnswersIsDroppedAtItsLimit)
{
    // Alone in the table, so the short limit applies to nothing that could be merely slow.
    add_broken("hanging_open");
    ModuleTable table(folder, cache, host);
    table.set_probe_limit(std::chrono::milliseconds(200));
    EXPECT_EQ(table.recognise(sample_tar("a.tar")), nullptr);
    EXPECT_EQ(host.ids(), (std::vector<int>{msg::kModuleCrashed}));
    EXPECT_TRUE(table.modules().empty());
}

TEST_F(Modules, ExtractionKeepsHostileMembersInsideTheDestination)
{
    add_tar();
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    const fs::path dest = dir / "dest";
    fs::create_directories(dest);
    fs::create_directory_symlink(outside, dest / "planted");       // a link already in place
    write_bytes(dir / "evil.tar.gz",
                gzip_bytes(tar_bytes({
                    {.name = "../up.txt", .data = "1"},
                    {.name = "/abs/root.txt", .data = "2"},
                    {.name = "link", .type = '2', .link = "/"},
                    {.name = "link/through.txt", .data = "3"},
                    {.name = "planted/via.txt", .data = "4"},
                    {.name = "hard", .type = '1', .link = "/etc/passwd"},
                    {.name = "./", .type = '5'},
                    {.name = "ok/fine.txt", .data = "5", .mode = 0600},
                })));
    ModuleTable table(folder, cache, host);
    formats::Module* m = table.recognise(dir / "evil.tar.gz");
    ASSERT_NE(m, nullptr);
    archive::ExtractionSettings s;
    s.command = 'X';
    s.destination = dest;
    s.masks = {"*"};
    archive::Extractor extractor(host, s);
    extractor.set_foreign_reader([&](const fs::path& p, archive::Extractor& ex) {
        formats::extract_members(*m, p, ex, host);
        return true;
    });
    try {
        extractor.extract({dir / "evil.tar.gz"});
    } catch (const archive::ErrorExit&) {
        FAIL() << "the command left by an error exit";
    }
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(read_file(dest / "up.txt"), "1");
    EXPECT_EQ(read_file(dest / "abs" / "root.txt"), "2");
    EXPECT_EQ(read_file(dest / "link" / "through.txt"), "3");    // a folder, never a link
    EXPECT_FALSE(fs::is_symlink(dest / "link"));
    EXPECT_FALSE(fs::exists(dest / "hard"));
    EXPECT_EQ(read_file(dest / "ok" / "fine.txt"), "5");
    EXPECT_EQ(fs::status(dest / "ok" / "fine.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(host.has(msg::kLinkOutside));                     // planted/ points outside
    EXPECT_EQ(host.count(msg::kModuleLinkSkipped), 2);
    EXPECT_EQ(extractor.extracted_count(), 5u);                   // four files and "./"
}

TEST_F(Modules, ListingAndTestingThroughTheModule)
{
    add_tar();
    ModuleTable table(folder, cache, host);
    const fs::path gz = dir / "report.txt.gz";
    write_bytes(gz, gzip_bytes({'a', 'b', 'c'}, "звіт.txt"));
    formats::Module* m = table.recognise(gz);
    ASSERT_NE(m, nullptr);
    std::vector<std::string> names;
    std::vector<std::uint64_t> sizes;
    EXPECT_TRUE(formats::list_members(*m, gz, host, [&](const KelpakListItem& item) {
        names.push_back(formats::name_of(item));
        sizes.push_back(item.unpacked_size);
    }));
    EXPECT_EQ(names, (std::vector<std::string>{"звіт.txt"}));
    EXPECT_EQ(sizes, (std::vector<std::uint64_t>{3}));

    // A damaged copy fails its test with a CRC message; the good one passes.
    std::vector<std::uint8_t> bytes = gzip_bytes(std::vector<std::uint8_t>(5000, 'q'));
    bytes[bytes.size() - 6] ^= 0xFF;                              // the stored CRC
    write_bytes(dir / "bad.gz", bytes);
    for (const auto& [name, crc_messages] : {std::pair{gz, 0}, std::pair{dir / "bad.gz", 1}}) {
        SCOPED_TRACE(name);
        RecordingHost test_host;
        formats::Module* found = table.recognise(name);
        ASSERT_NE(found, nullptr);
        archive::ExtractionSettings s;
        s.command = 'T';
        s.masks = {"*"};
        archive::Extractor extractor(test_host, s);
        extractor.set_foreign_reader([&](const fs::path& p, archive::Extractor& ex) {
            formats::extract_members(*found, p, ex, test_host);
            return true;
        });
        extractor.extract({name});
        EXPECT_EQ(test_host.count(msg::kCrcFailed), crc_messages);
        EXPECT_EQ(extractor.extracted_count(), 1u);
    }
}

}  // namespace
}  // namespace archiver::testing
