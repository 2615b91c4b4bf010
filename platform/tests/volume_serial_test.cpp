#include "platform/volume_serial.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint8_t> blank_volume() { return std::vector<std::uint8_t>(4096, 0); }

void put(std::vector<std::uint8_t>& b, std::size_t at, const char* text)
{
    for (std::size_t i = 0; text[i]; ++i)
        b[at + i] = static_cast<std::uint8_t>(text[i]);
}

}  // namespace

TEST(VolumeSerial, ReadsEachFilesystemsOwnField)
{
    auto ntfs = blank_volume();
    put(ntfs, 3, "NTFS    ");
    ntfs[0x48] = 0x78, ntfs[0x49] = 0x56, ntfs[0x4A] = 0x34, ntfs[0x4B] = 0x12;
    EXPECT_EQ(platform::serial_from_volume_start(ntfs), 0x12345678u);

    auto fat32 = blank_volume();
    put(fat32, 0x52, "FAT32   ");
    fat32[0x43] = 0xFF, fat32[0x44] = 0xFF, fat32[0x45] = 0xFF, fat32[0x46] = 0xFF;
    EXPECT_EQ(platform::serial_from_volume_start(fat32), 4294967295u);

    auto fat16 = blank_volume();
    put(fat16, 0x36, "FAT16   ");
    fat16[0x27] = 0x00, fat16[0x28] = 0x00, fat16[0x29] = 0x00, fat16[0x2A] = 0x80;
    EXPECT_EQ(platform::serial_from_volume_start(fat16), 2147483648u);

    auto ext = blank_volume();
    ext[1024 + 0x38] = 0x53, ext[1024 + 0x39] = 0xEF;
    ext[1024 + 0x68] = 0xDE, ext[1024 + 0x69] = 0xAD, ext[1024 + 0x6A] = 0xBE, ext[1024 + 0x6B] = 0xEF;
    EXPECT_EQ(platform::serial_from_volume_start(ext), 0xDEADBEEFu);

    EXPECT_EQ(platform::serial_from_volume_start(blank_volume()), std::nullopt);
}

TEST(VolumeSerial, IdTextGivesFirstOrLow32Bits)
{
    EXPECT_EQ(platform::serial_from_id_text("1a2b3c4d-0000-4000-8000-000000000000"), 0x1a2b3c4du);
    EXPECT_EQ(platform::serial_from_id_text("ABCD-1234"), 0xABCD1234u);
    EXPECT_EQ(platform::serial_from_id_text("0123456789ABCDEF"), 0x89ABCDEFu);
    EXPECT_EQ(platform::serial_from_id_text("12"), std::nullopt);
    EXPECT_EQ(platform::serial_from_id_text("../x"), std::nullopt);
}

TEST(VolumeSerial, RootVolumeHasOneHere)
{
    // Every Linux root filesystem has at least an fsid; the value itself differs per machine.
    EXPECT_TRUE(platform::volume_serial("/").has_value());
}
