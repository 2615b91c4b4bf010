#include "archiver/command/command_record.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "archiver/testing/archive_writer.h"
#include "archiver/testing/recording_host.h"
#include "archiver/testing/temp_dir.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;
using command::CommandLineParser;
using command::CommandRecord;
namespace msg = archive::msg;

// Runs the parser in `dir` as the current folder.
struct Parsed {
    CommandRecord record;
    RecordingHost host;
};

Parsed parse(const fs::path& dir, const std::vector<std::string>& tokens)
{
    Parsed p;
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    CommandLineParser parser(p.record, p.host, "CP866");
    parser.parse(tokens);
    parser.finish("");
    fs::current_path(old);
    return p;
}

TEST(Tokenize, BlanksTabsAndQuotes)
{
    EXPECT_EQ(command::tokenize("  x\t-y  \"my folder\\\" a\"b\"c \"unterminated"),
              (std::vector<std::string>{"x", "-y", "my folder\\", "a\"b\"c", "unterminated"}));
    EXPECT_TRUE(command::tokenize(" \t ").empty());
}

TEST(CommandLine, ClientExtractionRoad)
{
    TempDir dir;
    const Parsed p = parse(dir.path(), {"x", "-ibck", "-y", "upd.qza", "*.*", "db folder/"});
    EXPECT_EQ(p.record.command, "X");
    EXPECT_EQ(p.record.arc_name, (dir / "upd.qza").string());
    EXPECT_EQ(p.record.files, (std::vector<std::string>{"*"}));
    EXPECT_EQ(p.record.dest_path, "db folder");
    EXPECT_TRUE(p.record.background);
    EXPECT_TRUE(p.record.yes);
    EXPECT_TRUE(p.host.messages.empty());
}

TEST(CommandLine, DestinationRule)
{
    TempDir dir;
    fs::create_directory(dir / "existing");
    struct Case { std::vector<std::string> tokens; std::string dest; std::vector<std::string> files; };
    for (const Case& c : {
             Case{{"x", "a.qza", "d:\\"}, "d:\\", {"*"}},
             Case{{"x", "a.qza", "out\\"}, "out", {"*"}},
             Case{{"x", "a.qza", "/"}, "/", {"*"}},
             Case{{"x", "a.qza", "existing", "f.txt"}, "existing", {"f.txt"}},
             Case{{"t", "a.qza", "existing"}, "", {"existing"}},         // only X and E
             Case{{"e", "a.qza", ".", "x/"}, "x", {"."}},
             Case{{"x", "a.qza", "existing", "existing"}, "existing", {"existing"}}}) {
        SCOPED_TRACE(c.tokens.back());
        const Parsed p = parse(dir.path(), c.tokens);
        EXPECT_EQ(p.record.dest_path, c.dest);
        EXPECT_EQ(p.record.files, c.files);
    }
}

TEST(CommandLine, SwitchesEndAtDoubleDashAndTwoCommandsMakeAFileArgument)
{
    TempDir dir;
    const Parsed p = parse(dir.path(), {"x", "t", "-y", "--", "-o+", "*.*"});
    EXPECT_EQ(p.record.command, "X");
    EXPECT_EQ(p.record.arc_name, (dir / "t.qza").string());
    EXPECT_EQ(p.record.files, (std::vector<std::string>{"-o+", "*"}));
    EXPECT_EQ(p.record.overwrite, 0);
    EXPECT_TRUE(p.record.yes);
}

TEST(CommandLine, ListFilesAndTheAtFileThatExists)
{
    TempDir dir;
    write_file(dir / "names.txt", "a.txt  \r\n\r\n\tb\\c.db\t\n");
    write_file(dir / "@literal.txt", "");
    write_file(dir / "excl.lst", "\x87\xA2.txt\r\nplain.txt\n");   // OEM bytes
    const Parsed p = parse(dir.path(), {"x", "a", "@names.txt", "@literal.txt", "@missing.lst",
                                        "-x@excl.lst", "-x*.bak"});
    EXPECT_EQ(p.record.files, (std::vector<std::string>{"a.txt", "\tb\\c.db", "@literal.txt"}));
    EXPECT_EQ(p.record.exclusions, (std::vector<std::string>{"Зв.txt", "plain.txt", "*.bak"}));
    ASSERT_EQ(p.host.count(msg::kCannotOpen), 1);
}

TEST(CommandLine, ArchiveNameCompletion)
{
    TempDir dir;
    write_file(dir / "haszip.zip", "");
    write_file(dir / "both.qza", "");
    write_file(dir / "both.zip", "");
    write_file(dir / "plain", "");
    fs::create_directory(dir / "folder");
    struct Case { std::vector<std::string> tokens; std::string name; };
    for (const Case& c : {Case{{"x", "haszip"}, "haszip.zip"}, Case{{"x", "both"}, "both.qza"},
                          Case{{"x", "none"}, "none.qza"}, Case{{"x", "plain"}, "plain"},
                          Case{{"a", "plain", "f"}, "plain"}, Case{{"x", "folder"}, "folder"},
                          Case{{"a", "folder", "f"}, "folder.qza"},
                          Case{{"x", "dotted.name"}, "dotted.name"}}) {
        SCOPED_TRACE(c.tokens[1]);
        EXPECT_EQ(parse(dir.path(), c.tokens).record.arc_name, (dir / c.name).string());
    }
}

TEST(CommandLine, EverySwitchReachesTheRecord)
{
    TempDir dir;
    const Parsed p = parse(dir.path(), {
        "a", "-ac", "-agYYMMDD", "-ao", "-apdata\\in", "-as", "-cu", "-df", "-dh", "-ds", "-ep1",
        "-f", "-IBCK", "-kb", "-m5", "-mdC", "-mmf", "-o-", "-os", "-ow", "-psecret", "-r0",
        "-rr3", "-s10", "-sfxmine.sfx", "-tl", "-tn1d12h", "-to30m", "-u", "-v1440f", "-vd",
        "-wtmp", "-x*.tmp", "-y", "-zc.txt", "-bogus", "arc", "f1"});
    const CommandRecord& r = p.record;
    EXPECT_TRUE(r.clear_archive_attr);
    EXPECT_EQ(r.append_date, "YYMMDD");
    EXPECT_TRUE(r.archive_attr_only);
    EXPECT_EQ(r.arc_path, "data\\in");
    EXPECT_TRUE(r.synchronize);
    EXPECT_EQ(r.name_case, 2);
    EXPECT_TRUE(r.delete_files && r.open_shared && r.no_sort);
    EXPECT_EQ(r.exclude_paths, 2);
    EXPECT_TRUE(r.freshen && r.background && r.keep_broken && r.update && r.yes);
    EXPECT_EQ(r.method, 5);
    EXPECT_EQ(r.dictionary_kb, 256u);
    EXPECT_EQ(r.multimedia, 2);
    EXPECT_EQ(r.overwrite, 2);
    EXPECT_TRUE(r.nt_streams && r.nt_security);
    EXPECT_EQ(r.password, "secret");
    EXPECT_EQ(r.recurse, 2);
    EXPECT_EQ(r.recovery, 3u);
    EXPECT_EQ(r.solid, command::SolidMode::kGroups);
    EXPECT_EQ(r.solid_group, 10u);
    EXPECT_EQ(r.sfx_module, "mine.sfx");
    EXPECT_EQ(r.archive_time, 2);
    EXPECT_EQ(r.newer_period, 36 * 3600);
    EXPECT_EQ(r.older_period, 1800);
    EXPECT_EQ(r.volume_size, 1457664u);
    EXPECT_TRUE(r.volume_erase);
    EXPECT_EQ(r.temp_folder, "tmp");
    EXPECT_EQ(r.exclusions, (std::vector<std::string>{"*.tmp"}));
    EXPECT_EQ(r.comment_file, "c.txt");
    ASSERT_EQ(p.host.count(msg::kUnknownSwitch), 1);
    EXPECT_EQ(p.host.messages.back().args.at(0), "-bogus");
    EXPECT_EQ(p.host.level(), archive::ErrorLevel::kUsage);
}

TEST(CommandLine, SwitchValues)
{
    using command::parse_dictionary;
    EXPECT_EQ(parse_dictionary("A"), 64u);
    EXPECT_EQ(parse_dictionary("e"), 1024u);
    EXPECT_EQ(parse_dictionary("128"), 128u);
    EXPECT_EQ(parse_dictionary("300"), 256u);
    EXPECT_EQ(parse_dictionary("1000"), 1024u);      // 960 is none of the five
    EXPECT_EQ(parse_dictionary("520"), 512u);
    EXPECT_EQ(parse_dictionary("100"), 64u);
    EXPECT_EQ(parse_dictionary("x"), 1024u);
    using command::parse_volume_size;
    EXPECT_EQ(parse_volume_size("100"), 100000u);
    EXPECT_EQ(parse_volume_size("5000b"), 5000u);
    EXPECT_EQ(parse_volume_size("999b"), 0u);
    EXPECT_EQ(parse_volume_size("10k"), 10240u);
    EXPECT_EQ(parse_volume_size("720F"), 730112u);
    EXPECT_FALSE(parse_volume_size("700f"));
    using command::parse_period;
    EXPECT_EQ(parse_period("1d12h"), 129600);
    EXPECT_EQ(parse_period("90s"), 90);
    EXPECT_FALSE(parse_period("12"));
    EXPECT_FALSE(parse_period("h"));
}

TEST(CommandLine, ArchiveDateFormat)
{
    std::tm when{};
    when.tm_year = 2025 - 1900;
    when.tm_mon = 3;
    when.tm_mday = 7;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 3;
    const std::vector<std::string> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    using command::format_archive_date;
    EXPECT_EQ(format_archive_date("", when, months), "20250407090503");
    EXPECT_EQ(format_archive_date("YYMMDD", when, months), "250407");
    EXPECT_EQ(format_archive_date("dd-MMM-yy", when, months), "07-Apr-25");
    EXPECT_EQ(format_archive_date("HH.MM", when, months), "09.05");      // minutes after the hour
    EXPECT_EQ(format_archive_date("_yyyyyy", when, months), "_002025");
    EXPECT_EQ(command::insert_before_extension("/a.b/arc.qza", "_1"), "/a.b/arc_1.qza");
    EXPECT_EQ(command::insert_before_extension("/a.b/arc", "_1"), "/a.b/arc_1");
}

TEST(CommandLine, WildcardArchiveNamesCollectRecognisedArchives)
{
    TempDir dir;
    ArchiveWriter w;
    w.write(dir / "One.qza");
    w.write(dir / "two.QZA");
    fs::create_directory(dir / "sub");
    w.write(dir / "sub" / "three.qza");
    write_file(dir / "fake.qza", "not an archive");
    auto names = [&](const std::string& pattern, int recurse) {
        std::vector<std::string> out;
        for (const fs::path& p : command::collect_archives((dir / pattern).string(), recurse))
            out.push_back(fs::relative(p, dir.path()).string());
        return out;
    };
    EXPECT_EQ(names("*.qza", 0), (std::vector<std::string>{"One.qza", "two.QZA"}));
    EXPECT_EQ(names("*.qza", 1), (std::vector<std::string>{"One.qza", "sub/three.qza", "two.QZA"}));
    EXPECT_EQ(names("ONE.QZA", 0), (std::vector<std::string>{"One.qza"}));
    EXPECT_TRUE(names("fake.qza", 0).empty());
}

}  // namespace
}  // namespace archiver::testing
