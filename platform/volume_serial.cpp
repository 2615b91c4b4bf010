#include "platform/volume_serial.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {
namespace {

constexpr std::size_t kVolumeStartSize = 4096;
constexpr std::size_t kExtSuperblock = 1024;
constexpr std::size_t kExtMagicOffset = kExtSuperblock + 0x38;
constexpr std::size_t kExtUuidOffset = kExtSuperblock + 0x68;
constexpr std::size_t kNtfsSerialOffset = 0x48;
constexpr std::size_t kFat32SerialOffset = 0x43;
constexpr std::size_t kFat16SerialOffset = 0x27;

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 |
           std::uint32_t(b[at + 3]);
}

bool has_text(std::span<const std::uint8_t> b, std::size_t at, const char* text)
{
    const std::size_t n = std::strlen(text);
    return at + n <= b.size() && std::memcmp(b.data() + at, text, n) == 0;
}

// The mount source of `path`'s filesystem, from /proc/self/mountinfo (the longest mount point
// that is a prefix of the path wins).
std::string mount_source(const std::string& path)
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line, best_source;
    std::size_t best_len = 0;
    const std::string target = std::filesystem::weakly_canonical(path).string();
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, mount_point, word;
        fields >> id >> parent >> devno >> root >> mount_point;
        while (fields >> word && word != "-") {
        }
        std::string fstype, source;
        fields >> fstype >> source;
        const bool covers = target.compare(0, mount_point.size(), mount_point) == 0 &&
                            (mount_point == "/" || target.size() == mount_point.size() ||
                             target[mount_point.size()] == '/');
        if (covers && mount_point.size() >= best_len) {
            best_len = mount_point.size();
            best_source = source;
        }
    }
    return best_source;
}

std::optional<std::uint32_t> serial_from_device(const std::string& device)
{
    if (device.empty() || device[0] != '/')
        return std::nullopt;
    std::ifstream in(device, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::uint8_t> start(kVolumeStartSize);
    in.read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<std::size_t>(in.gcount()));
    return serial_from_volume_start(start);
}

// /dev/disk/by-uuid links name each volume's id; the one pointing at our device is ours.
std::optional<std::uint32_t> serial_from_uuid_links(const std::string& path)
{
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0)
        return std::nullopt;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/disk/by-uuid", ec)) {
        struct stat dev {};
        if (::stat(entry.path().c_str(), &dev) == 0 && S_ISBLK(dev.st_mode) && dev.st_rdev == target.st_dev)
            return serial_from_id_text(entry.path().filename().string());
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> serial_from_volume_start(std::span<const std::uint8_t> start)
{
    if (start.size() >= 512) {
        if (has_text(start, 3, "NTFS    "))
            return le32(start, kNtfsSerialOffset);
        if (has_text(start, 0x52, "FAT32   "))
            return le32(start, kFat32SerialOffset);
        if (has_text(start, 0x36, "FAT"))
            return le32(start, kFat16SerialOffset);
    }
    if (start.size() >= kExtUuidOffset + 16 && start[kExtMagicOffset] == 0x53 && start[kExtMagicOffset + 1] == 0xEF)
        return be32(start, kExtUuidOffset);
    return std::nullopt;
}

std::optional<std::uint32_t> serial_from_id_text(const std::string& id)
{
    std::string hex;
    for (char c : id)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += c;
        else if (c != '-')
            return std::nullopt;
    if (hex.size() < 8)
        return std::nullopt;
    // An NTFS id is the 64-bit serial; its low 32 bits are what the volume reports.
    const std::string digits = hex.size() == 16 && id.find('-') == std::string::npos ? hex.substr(8) : hex.substr(0, 8);
    return static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
}

std::optional<std::uint32_t> volume_serial(const std::string& path)
{
    if (auto s = serial_from_device(mount_source(path)))
        return s;
    if (auto s = serial_from_uuid_links(path))
        return s;
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) == 0 && info.f_fsid != 0)
        return static_cast<std::uint32_t>(info.f_fsid);
    return std::nullopt;
}

}  // namespace platform
