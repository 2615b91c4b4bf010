#include "platform/data_folder.h"

#include <system_error>

namespace platform {

namespace fs = std::filesystem;

fs::path installed_data_folder(const fs::path& program_dir)
{
    std::error_code ec;
    const fs::path folder = program_dir / ".." / "share" / "zvit";
    if (!fs::is_directory(folder, ec))
        return {};
    return folder.lexically_normal();
}

fs::path data_file(const fs::path& program_dir, std::string_view name)
{
    std::error_code ec;
    const fs::path beside = program_dir / name;
    if (fs::exists(beside, ec))
        return beside;
    if (const fs::path shared = installed_data_folder(program_dir); !shared.empty()) {
        const fs::path installed = shared / name;
        if (fs::exists(installed, ec))
            return installed;
    }
    return beside;
}

}  // namespace platform
