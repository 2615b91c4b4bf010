// Tar archives for the tests, written header by header (ustar, with correct checks), so any
// name, type and link a hostile archive might hold can be made; gzip through zlib.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace archiver::testing {

struct TarMember {
    std::string name;
    std::string data{};
    char type = '0';               // '0' file, '5' folder, '2' symbolic link, '1' hard link
    std::string link{};
    unsigned mode = 0644;
    std::int64_t mtime = 1735689600;   // 2025-01-01
};

std::vector<std::uint8_t> tar_bytes(const std::vector<TarMember>& members);
// `data` compressed as one gzip member (with `name` in its header when not empty).
std::vector<std::uint8_t> gzip_bytes(const std::vector<std::uint8_t>& data, const std::string& name = {});
void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace archiver::testing
