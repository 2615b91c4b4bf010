#include "platform/removable_media.h"

#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

bool is_removable_block_device(const std::filesystem::path& sys_device)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path disk = fs::canonical(sys_device, ec);
    if (ec)
        return false;
    if (fs::exists(disk / "partition", ec))
        disk = disk.parent_path();                  // a partition's folder sits in its disk's
    if (disk.filename().string().rfind("sr", 0) == 0)
        return true;                                // an optical drive
    std::ifstream flag(disk / "removable");
    char c = '0';
    return flag.get(c) && c == '1';
}

bool is_on_removable_media(const std::filesystem::path& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    const std::string id = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    return is_removable_block_device(std::filesystem::path("/sys/dev/block") / id);
}

}  // namespace platform
