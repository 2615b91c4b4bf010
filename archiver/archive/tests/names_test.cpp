#include "archiver/archive/names.h"

#include <gtest/gtest.h>

#include <iconv.h>

namespace archiver::testing {
namespace {

using namespace archive;

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

struct SanitizeCase { const char* stored; const char* expected; };
class Sanitize : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(Sanitize, KeepsEveryNameInsideTheDestination)
{
    EXPECT_EQ(joined(sanitize_entry_name(GetParam().stored)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Hostile, Sanitize, ::testing::Values(
    SanitizeCase{"a\\b.txt", "a/b.txt"},
    SanitizeCase{"..\\..\\evil.txt", "evil.txt"},
    SanitizeCase{"..\\..\\a\\b", "a/b"},
    SanitizeCase{"a\\..\\..\\b", "a/b"},          // an inner ".." used to escape
    SanitizeCase{"a\\.\\b", "a/b"},
    SanitizeCase{"/etc/passwd", "etc/passwd"},
    SanitizeCase{"C:\\x", "x"},
    SanitizeCase{"C:x", "x"},
    SanitizeCase{"\\\\srv\\share\\x", "x"},
    SanitizeCase{"//srv/share/dir/x", "dir/x"},
    SanitizeCase{".profile", ".profile"},
    SanitizeCase{"...\\x", "x"},
    SanitizeCase{"..", ""},
    SanitizeCase{"", ""}));

TEST(Names, SanitisingStopsAtNul)
{
    EXPECT_EQ(joined(sanitize_entry_name(std::string("a\0/../../x", 10))), "a");
}

TEST(Names, PrefixIsRemovedBeforeSanitisingSoItCannotExposeDots)
{
    const std::optional<std::string> rest = strip_path_prefix("Data\\..\\..\\x.txt", "data");
    ASSERT_TRUE(rest);
    EXPECT_EQ(*rest, "..\\..\\x.txt");
    EXPECT_EQ(joined(sanitize_entry_name(*rest)), "x.txt");
    EXPECT_FALSE(strip_path_prefix("other\\x.txt", "data"));
    EXPECT_EQ(*strip_path_prefix("DATA\\\\sub\\x", "data\\"), "sub\\x");
}

const std::string kLongRun(200, 'a');

struct WildCase { const char* pattern; const char* name; bool match; };
class Wildcards : public ::testing::TestWithParam<WildCase> {};
TEST_P(Wildcards, MatchWithoutRegardToCase)
{
    EXPECT_EQ(wildcard_match(GetParam().pattern, GetParam().name), GetParam().match);
}
INSTANTIATE_TEST_SUITE_P(Table, Wildcards, ::testing::Values(
    WildCase{"*", "anything", true}, WildCase{"*", "", true},
    WildCase{"Znachenie.*", "ZNACHENIE.DB", true}, WildCase{"*.db", "sorg.DB", true},
    WildCase{"?.txt", "a.txt", true}, WildCase{"?.txt", "ab.txt", false},
    WildCase{"a*b*c", "aXXbYYc", true}, WildCase{"a*b*c", "aXXbYY", false},
    WildCase{"звіт.*", "ЗВІТ.DB", true}, WildCase{"ґ*", "Ґанок", true},
    WildCase{"*.*", "noext", false}, WildCase{"*a*a*a*a*a*b", kLongRun.c_str(), false}));

TEST(Names, MasksSelectByNameAndFolder)
{
    struct Case { const char* mask; const char* entry; bool selected; };
    for (const Case c : {Case{"*", "a\\b\\c.txt", true}, Case{"b.txt", "b.txt", true},
                         Case{"b.txt", "a\\b.txt", false}, Case{"a\\*.txt", "A\\sub\\x.TXT", true},
                         Case{"a\\*.txt", "b\\x.txt", false}, Case{"a\\x.txt", "a\\x.txt", true},
                         Case{"a\\x.txt", "a\\b\\x.txt", false}, Case{"dir\\", "dir\\f", true},
                         Case{"*", "__qza_marker", false}, Case{"*", "sub\\__QZA_x", false}}) {
        SCOPED_TRACE(std::string(c.mask) + " ~ " + c.entry);
        EXPECT_EQ(mask_matches(make_mask(c.mask), c.entry), c.selected);
    }
}

TEST(Names, OemNamesBecomeUtf8)
{
    const OemConverter cp866;
    ASSERT_TRUE(cp866.is_available());
    // CP866: З=0x87 в=0xA2 и=0xA8 т=0xE2, Ї=0xF4
    EXPECT_EQ(cp866.to_utf8("\x87\xA2\xA8\xE2\xF4.db"), "ЗвитЇ.db");
    EXPECT_EQ(cp866.to_utf8(std::string("ab\0cd", 5)), "ab");
    const OemConverter fallback("NO-SUCH-CODEPAGE");
    EXPECT_EQ(fallback.to_utf8("\x87"), "З");
}

// The conversion, one byte at a time through iconv with a reset after a byte it refuses.
std::string converted_by_iconv(const char* code_page, const std::string& oem)
{
    iconv_t cd = ::iconv_open("UTF-8", code_page);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string out;
    for (char c : oem) {
        char* in = &c;
        std::size_t in_left = 1;
        char buf[8];
        char* o = buf;
        std::size_t o_left = sizeof buf;
        if (::iconv(cd, &in, &in_left, &o, &o_left) == static_cast<std::size_t>(-1)) {
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
            out.push_back('?');
        } else {
            out.append(buf, static_cast<std::size_t>(o - buf));
        }
    }
    ::iconv_close(cd);
    return out;
}

// Names are converted from a table of the code page's bytes where each byte converts on its
// own; code pages with lead bytes or shift states come out as iconv gives them all the same.
TEST(Names, EveryCodePageConvertsAsIconvDoes)
{
    std::string all_bytes;
    for (int b = 1; b < 256; ++b)
        all_bytes.push_back(static_cast<char>(b));
    const std::vector<std::string> names = {all_bytes, "plain.txt", "\x87\xA2\xA8\xE2", "+AGE-x\x1b$B\x30\x21\x1b(B",
                                            "\x82\xa0\x5c\x81"};
    for (const char* page : {"CP866", "CP437", "CP1251", "SHIFT_JIS", "CP932", "UTF-7", "ISO-2022-JP"}) {
        SCOPED_TRACE(page);
        const OemConverter converter(page);
        for (const std::string& name : names) {
            const std::string expected = converted_by_iconv(page, name);
            if (expected.empty())
                continue;                        // the page is not installed here
            EXPECT_EQ(converter.to_utf8(name), expected);
        }
    }
}

TEST(Names, CaseFoldingCoversCyrillic)
{
    EXPECT_TRUE(equal_ignore_case("ЗНАЧЕНИЕ.DB", "значение.db"));
    EXPECT_TRUE(equal_ignore_case("ЄІЇҐ", "єіїґ"));
    EXPECT_FALSE(equal_ignore_case("a", "b"));
    EXPECT_EQ(to_upper_utf8("sorg.db звіт"), "SORG.DB ЗВІТ");
    EXPECT_TRUE(is_valid_utf8("звіт"));
    EXPECT_FALSE(is_valid_utf8("\x87\xA2"));
}

}  // namespace
}  // namespace archiver::testing
