#include "archiver/archive/volume_names.h"

namespace archiver::archive {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_exe(const std::string& ext)
{
    return ext.size() == 3 && (ext[0] == 'e' || ext[0] == 'E') && (ext[1] == 'x' || ext[1] == 'X') &&
           (ext[2] == 'e' || ext[2] == 'E');
}

}  // namespace

std::string next_volume_file_name(const std::string& file_name)
{
    // A leading dot starts a name, not an extension (".profile" has none).
    const std::size_t dot = file_name.find_last_of('.');
    std::string stem = file_name;
    std::string ext = "qza";
    if (dot != std::string::npos && dot != 0) {
        stem = file_name.substr(0, dot);
        ext = file_name.substr(dot + 1);
        if (ext.empty() || is_exe(ext))
            ext = "qza";
    }
    if (ext.size() >= 3 && is_digit(ext[1]) && is_digit(ext[2])) {
        // Count up the third character; a carry that reaches the first character increments
        // it, a "9" there becoming "A".
        std::size_t i = 2;
        for (;;) {
            if (i == 0) {
                ext[0] = ext[0] == '9' ? 'A' : static_cast<char>(ext[0] + 1);
                break;
            }
            if (ext[i] != '9') {
                ++ext[i];
                break;
            }
            ext[i] = '0';
            --i;
        }
    } else {
        ext = ext.substr(0, 1) + "00";
    }
    return stem + "." + ext;
}

std::filesystem::path next_volume_name(const std::filesystem::path& volume)
{
    return volume.parent_path() / next_volume_file_name(volume.filename().string());
}

}  // namespace archiver::archive
