// Repair of a ZIP archive (R): every entry libzip can still find through the central directory
// and read back with a good CRC is copied, packed data unchanged, into a new archive
// (`_reconst.zip`); a damaged entry is left out with its CRC message. When libzip cannot read
// the archive's directory at all nothing can be recovered this way, and the result says so.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "archiver/archive/command_host.h"
#include "archiver/archive/secret.h"

namespace archiver::zip {

struct ZipRepairResult {
    bool directory_read = false;     // false: libzip could not open the archive
    std::string reason;              // libzip's text when it could not
    std::size_t recovered = 0;
    std::size_t lost = 0;
};

// Writes `output` from `source`; `log` receives the lines of the repair log (the names found).
// An output with nothing recovered is not left behind.
ZipRepairResult repair_zip(archive::CommandHost& host, const std::filesystem::path& source,
                           const std::filesystem::path& output, const std::string& oem_code_page,
                           const archive::Secret& password,
                           const std::function<void(const std::string&)>& log);

}  // namespace archiver::zip
