// The ZIP component's own rules: result codes to error levels, names of the several systems
// that write ZIP archives, and recognition.
#include <gtest/gtest.h>

#include <fstream>

#include "archiver/testing/temp_dir.h"
#include "archiver/zip/zip_archive.h"

namespace archiver::zip {
namespace {

using archive::ErrorLevel;

TEST(ZipLevel, MapsTheToolsCodesIntoErrorLevels)
{
    const std::pair<int, ErrorLevel> cases[] = {
        {0, ErrorLevel::kSuccess}, {1, ErrorLevel::kWarning}, {2, ErrorLevel::kCrc}, {3, ErrorLevel::kCrc},
        {4, ErrorLevel::kFatal},   {8, ErrorLevel::kFatal},   {9, ErrorLevel::kOpen}, {10, ErrorLevel::kUsage},
        {11, ErrorLevel::kWarning}, {50, ErrorLevel::kWrite}, {80, ErrorLevel::kCancelled}, {12, ErrorLevel::kWarning},
        {-1, ErrorLevel::kWarning},
    };
    for (const auto& [result, level] : cases) {
        SCOPED_TRACE(result);
        EXPECT_EQ(zip_level(result), level);
    }
}

TEST(ZipNames, FlaggedAndValidUtf8StayOthersComeFromTheOemCodePage)
{
    const archive::OemConverter cp866("CP866");
    const std::string utf8 = "Звіт_Ґанок.txt";
    EXPECT_EQ(entry_name_utf8(utf8, true, cp866), utf8);
    EXPECT_EQ(entry_name_utf8(utf8, false, cp866), utf8);     // this platform's tools leave the flag off
    // "Отчет.txt" as an old DOS archiver wrote it, in CP866.
    const std::string oem = "\x8E\xE2\xE7\xA5\xE2.txt";
    EXPECT_EQ(entry_name_utf8(oem, false, cp866), "Отчет.txt");
    EXPECT_EQ(entry_name_utf8("plain.txt", false, cp866), "plain.txt");
}

TEST(ZipRecognition, LocalHeaderEmptyArchiveAndAProgramInFront)
{
    testing::TempDir dir;
    auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    };
    const std::string empty_end("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
    EXPECT_TRUE(is_zip_archive(write("local.zip", std::string("PK\x03\x04", 4) + std::string(40, '\0'))));
    EXPECT_TRUE(is_zip_archive(write("empty.zip", empty_end)));
    EXPECT_TRUE(is_zip_archive(write("sfx.exe", std::string(5000, 'M') + empty_end)));
    EXPECT_FALSE(is_zip_archive(write("text.zip", "not an archive at all, just words")));
    EXPECT_FALSE(is_zip_archive(write("cut.zip", std::string(5000, 'M') + empty_end + "trailing")));
    EXPECT_FALSE(is_zip_archive(dir / "missing.zip"));
}

}  // namespace
}  // namespace archiver::zip
