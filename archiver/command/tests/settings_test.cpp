#include "archiver/command/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "archiver/archive/message_numbers.h"
#include "archiver/archive/worker_pool.h"
#include "archiver/command/string_table.h"
#include "archiver/testing/temp_dir.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;
using command::Settings;

const std::vector<std::string> kNames = {"默认配置", "创建电子邮件附件", "备份选定文件",
                                         "创建 1.44MB 压缩卷", "ZIP 档案文件 (低压缩率)"};

TEST(Settings, FirstStartCreatesTheFiveProfiles)
{
    TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    fs::create_directories(dir / "Kelpak");
    write_file(dir / "Kelpak" / "Kelpak.ini", "[compression]\nDictionary=2\nSolid=1\n");
    const Settings s = Settings::load(kNames);
    EXPECT_EQ(s.path(), dir / "Kelpak" / "Kelpak.ini");
    const std::optional<command::Profile> def = s.default_profile();
    ASSERT_TRUE(def);
    EXPECT_EQ(def->name, "默认配置");
    EXPECT_EQ(def->dictionary_kb, 256u);       // 64 KB << 2
    EXPECT_TRUE(def->solid);
    EXPECT_EQ(def->method, 3);
    const std::optional<command::Profile> floppy = s.profile_named("创建 1.44MB 压缩卷");
    ASSERT_TRUE(floppy);
    EXPECT_EQ(floppy->volume_size, 1457664u);
    EXPECT_TRUE(floppy->recovery && floppy->solid && floppy->multimedia);
    EXPECT_EQ(floppy->method, 5);
    EXPECT_FALSE(s.profile_named("ZIP 档案文件 (低压缩率)")->use_qza);
    EXPECT_TRUE(s.profile_named("备份选定文件")->open_shared);

    // A later start reads what is there; a profile made default by the user wins.
    const std::string ini = read_file(s.path());
    EXPECT_NE(ini.find("Solid=1"), std::string::npos);
    std::string edited = ini;
    edited.replace(edited.find("Default=1"), 9, "Default=0");
    edited.replace(edited.find("Default=0", edited.find("[Profiles\\2]")), 9, "Default=1");
    write_file(s.path(), edited);
    EXPECT_EQ(Settings::load(kNames).default_profile()->name, "备份选定文件");
    ::unsetenv("XDG_CONFIG_HOME");
}

// The thread count: -mt wins, then General\Threads; nothing (or 0) means every CPU the
// process may use.
TEST(Settings, ThreadsFromSwitchThenSettingThenAllCpus)
{
    TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    fs::create_directories(dir / "Kelpak");
    write_file(dir / "Kelpak" / "Kelpak.ini", "[General]\nThreads=3\n");
    const Settings configured = Settings::load(kNames);
    EXPECT_EQ(configured.threads(0), 3u);
    EXPECT_EQ(configured.threads(2), 2u);
    write_file(dir / "Kelpak" / "Kelpak.ini", "[General]\nThreads=0\n");
    EXPECT_EQ(Settings::load(kNames).threads(0), std::min(archive::available_cpus(), archive::kMaxThreads));
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(StringTable, LanguageFileOverridesAndFormatsFill)
{
    TempDir dir;
    write_file(dir / "qzalng.ini", "\xEF\xBB\xBF" "505=CRC bad in %s\r\nbogus\n=x\n1200=two\\nlines\n");
    command::StringTable t;
    EXPECT_EQ(t.format(505, {"a.txt"}), "CRC 失败于 a.txt。文件被破坏");
    t.load_language_file(dir / "qzalng.ini");
    EXPECT_EQ(t.format(505, {"a.txt"}), "CRC bad in a.txt");
    EXPECT_EQ(t.text(1200), "two\nlines");
    EXPECT_EQ(t.text(99999), "#99999");
    EXPECT_EQ(command::format_text("%d%% %4s|%lX|%s", {"5", "ab", "FF"}), "5% ab|FF|");
}

// Every number the archive and command layers report is named in message_numbers.h, and the
// windows' own in window_texts.h; each must have a built-in text, or the user sees "#<number>".
// The headers are read as text, so a number added there later is checked without touching this
// test.
TEST(StringTable, EveryMessageNumberHasAText)
{
    const std::set<std::string> bounds = {"kUsageLast"};   // the end of a band, not a text
    const std::regex constant(R"(inline constexpr int (k\w+) = (\d+);)");
    const command::StringTable strings;
    auto has_text = [&](int id) { return strings.text(id) != std::string("#").append(std::to_string(id)); };
    // Each number is named once: a window text the command path also uses lives in archive::msg.
    std::map<int, std::string> named;
    for (const char* header : {"archiver/archive/message_numbers.h", "archiver/command/window_texts.h"}) {
        SCOPED_TRACE(header);
        std::ifstream in(fs::path(ZVIT_SOURCE_DIR) / header);
        ASSERT_TRUE(in);
        std::size_t seen = 0;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, constant) || bounds.count(m[1]) != 0)
                continue;
            ++seen;
            EXPECT_TRUE(has_text(std::stoi(m[2]))) << m[1] << " = " << m[2];
            const auto [it, fresh] = named.emplace(std::stoi(m[2]), m[1]);
            EXPECT_TRUE(fresh) << m[2] << " is named " << it->second << " and " << m[1];
        }
        EXPECT_GT(seen, 0u);   // the header was read
    }
    for (int id = archive::msg::kFirstMonth; id < archive::msg::kFirstMonth + 12; ++id)
        EXPECT_TRUE(has_text(id)) << id;
}

}  // namespace
}  // namespace archiver::testing
