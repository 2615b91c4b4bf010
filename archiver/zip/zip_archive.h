// The archiver's ZIP component over libzip: recognising a ZIP file, its entries as the
// archiver sees them (names in UTF-8, DOS times, the host system and attributes that decide
// the restored mode), and the component's result codes with the error levels they become.
//
// Result codes follow the ZIP tools' customary exit codes (0 success, 1 warning, 2 and 3
// archive damage, 4..8 memory, 9 archive not found, 10 bad usage, 11 nothing matched, 50
// disk full, 80 cancelled); zip_level() maps them to the command's error level.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archiver/archive/command_host.h"
#include "archiver/archive/names.h"

struct zip;

namespace archiver::zip {

enum ZipResult : int {
    kZipOk = 0,
    kZipWarning = 1,
    kZipFormatError = 2,        // the archive's structure is wrong
    kZipSevereError = 3,        // an entry's data is damaged (CRC, bad stream, wrong password)
    kZipNoMemory = 4,
    kZipNotFound = 9,           // the archive cannot be opened
    kZipBadUsage = 10,
    kZipNothingMatched = 11,
    kZipDiskFull = 50,
    kZipCancelled = 80,
};

// The error level a result becomes: 0..11 give 0, 1, 3, 3, then fatal for the memory codes
// 4..8, 6, 7, 1; 50 the write error; 80 cancelled; anything else a warning.
archive::ErrorLevel zip_level(int result);
// The result a libzip error code stands for.
int zip_result_of_libzip_error(int libzip_error);
// Reports message `id` and raises the level of `result`.
void report_zip(archive::CommandHost& host, int result, std::string_view archive_name, int id,
                std::initializer_list<std::string_view> args = {});

// A local file header or an end-of-central-directory record at the start, or the end record
// in the last 64 KB (a self-extracting ZIP).
bool is_zip_archive(const std::filesystem::path& path);

// An entry name as stored (the raw bytes) in UTF-8: names flagged as UTF-8 (general-purpose
// bit 11) and names that are valid UTF-8 are taken as they are, others were written in the
// OEM code page of the system that made them (CP866 here).
std::string entry_name_utf8(const std::string& raw, bool flagged_utf8, const archive::OemConverter& oem);

struct ZipCloser {
    void operator()(struct ::zip* z) const;
};
using ZipHandle = std::unique_ptr<struct ::zip, ZipCloser>;   // discards unsaved changes

// Opens an archive for reading (or, with `flags`, for changing); none and the libzip error.
struct OpenedZip {
    ZipHandle handle;
    int libzip_error = 0;
};
OpenedZip open_zip(const std::filesystem::path& path, int flags);

struct ZipEntry {
    std::uint64_t index = 0;
    std::string name;                 // UTF-8, "/" separators, without a trailing "/"
    std::uint64_t size = 0;
    std::uint64_t packed_size = 0;
    std::uint32_t dos_time = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;         // 0 stored, 8 deflated, ...
    std::uint16_t encryption = 0;     // 0 none, 1 traditional, 0x0101..0x0103 AES
    unsigned host_os = 0;             // the archiver's host codes: 0 DOS, 3 Unix
    std::uint32_t attributes = 0;     // DOS attributes, or the Unix mode for host 3
    bool is_folder = false;
    bool is_symlink = false;
    bool is_encrypted() const { return encryption != 0; }
};

// Every entry of an open archive, in the order of its central directory.
std::vector<ZipEntry> read_entries(struct ::zip* archive, const archive::OemConverter& oem);

}  // namespace archiver::zip
