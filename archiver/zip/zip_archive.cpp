#include "archiver/zip/zip_archive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

#include <sys/stat.h>
#include <zip.h>

#include "archiver/archive/format_constants.h"
#include "archiver/archive/output_placer.h"

namespace archiver::zip {

namespace fs = std::filesystem;
using archive::ErrorLevel;

ErrorLevel zip_level(int result)
{
    static constexpr ErrorLevel kLevels[] = {
        ErrorLevel::kSuccess, ErrorLevel::kWarning, ErrorLevel::kCrc, ErrorLevel::kCrc,
        // Out of memory: the ZIP tools give 8, a code this archiver has no level for; it is
        // what running out of memory is everywhere else here, fatal.
        ErrorLevel::kFatal, ErrorLevel::kFatal, ErrorLevel::kFatal, ErrorLevel::kFatal, ErrorLevel::kFatal,
        ErrorLevel::kOpen, ErrorLevel::kUsage, ErrorLevel::kWarning,
    };
    if (result >= 0 && result < static_cast<int>(std::size(kLevels)))
        return kLevels[result];
    if (result == kZipDiskFull)
        return ErrorLevel::kWrite;
    if (result == kZipCancelled)
        return ErrorLevel::kCancelled;
    return ErrorLevel::kWarning;
}

int zip_result_of_libzip_error(int e)
{
    switch (e) {
    case ZIP_ER_OK: return kZipOk;
    case ZIP_ER_MEMORY: return kZipNoMemory;
    case ZIP_ER_NOENT:
    case ZIP_ER_OPEN:
    case ZIP_ER_RDONLY: return kZipNotFound;
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
    case ZIP_ER_SEEK:
    case ZIP_ER_READ: return kZipFormatError;
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP: return kZipSevereError;
    case ZIP_ER_WRITE:
    case ZIP_ER_CLOSE:
    case ZIP_ER_RENAME:
    case ZIP_ER_TMPOPEN: return kZipDiskFull;
    case ZIP_ER_CANCELLED: return kZipCancelled;
    case ZIP_ER_INVAL: return kZipBadUsage;
    default: return kZipWarning;
    }
}

void report_zip(archive::CommandHost& host, int result, std::string_view archive_name, int id,
                std::initializer_list<std::string_view> args)
{
    host.report(archive_name, id, args);
    host.raise(zip_level(result));
}

bool is_zip_archive(const fs::path& path)
{
    // Only a regular file is looked into: opening a FIFO would wait for a writer.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::array<char, 4> head{};
    in.read(head.data(), head.size());
    if (in.gcount() == 4 && head[0] == 'P' && head[1] == 'K' &&
        ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6)))
        return true;
    // A program in front of the archive: the end record lies within the last 64 KB + 22.
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size < 22)
        return false;
    const std::uintmax_t tail = std::min<std::uintmax_t>(size, 65535 + 22);
    std::string buffer(static_cast<std::size_t>(tail), '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(size - tail));
    in.read(buffer.data(), static_cast<std::streamsize>(tail));
    if (in.gcount() != static_cast<std::streamsize>(tail))
        return false;
    for (std::size_t pos = buffer.rfind("PK\x05\x06"); pos != std::string::npos && pos + 22 <= buffer.size();
         pos = pos == 0 ? std::string::npos : buffer.rfind("PK\x05\x06", pos - 1)) {
        // The comment length must reach exactly to the end of the file.
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(buffer[pos + i]); };
        const std::size_t comment = b(20) | (b(21) << 8);
        if (pos + 22 + comment == buffer.size())
            return true;
    }
    return false;
}

std::string entry_name_utf8(const std::string& raw, bool flagged_utf8, const archive::OemConverter& oem)
{
    // A name without the flag that is valid UTF-8 is taken as UTF-8 too: the ZIP tools of
    // this platform store UTF-8 names without flagging them. A name of the older systems'
    // code page is almost never valid UTF-8 (its letters would have to fall into exact
    // lead and continuation patterns).
    if (flagged_utf8 || archive::is_valid_utf8(raw))
        return raw;
    return oem.to_utf8(raw);
}

void ZipCloser::operator()(struct ::zip* z) const
{
    if (z != nullptr)
        zip_discard(z);
}

OpenedZip open_zip(const fs::path& path, int flags)
{
    OpenedZip opened;
    int error = 0;
    opened.handle.reset(zip_open(path.c_str(), flags, &error));
    if (!opened.handle)
        opened.libzip_error = error;
    return opened;
}

std::vector<ZipEntry> read_entries(struct ::zip* za, const archive::OemConverter& oem)
{
    std::vector<ZipEntry> entries;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, index, 0, &st) != 0)
            continue;
        ZipEntry e;
        e.index = index;
        const char* raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
        const char* strict = zip_get_name(za, index, ZIP_FL_ENC_STRICT);
        const std::string raw_name = raw != nullptr ? raw : "";
        // libzip converts an unflagged name from CP437 under ENC_STRICT and leaves a flagged
        // one alone: equal texts with bytes above 0x7F mean the name was flagged as UTF-8.
        const bool flagged = strict != nullptr && raw_name == strict;
        std::string name = entry_name_utf8(raw_name, flagged, oem);
        if ((st.valid & ZIP_STAT_SIZE) != 0)
            e.size = st.size;
        if ((st.valid & ZIP_STAT_COMP_SIZE) != 0)
            e.packed_size = st.comp_size;
        if ((st.valid & ZIP_STAT_CRC) != 0)
            e.crc = st.crc;
        if ((st.valid & ZIP_STAT_COMP_METHOD) != 0)
            e.method = st.comp_method;
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0)
            e.encryption = st.encryption_method;
        if ((st.valid & ZIP_STAT_MTIME) != 0)
            e.dos_time = archive::unix_to_dos_time(static_cast<std::int64_t>(st.mtime));
        zip_uint8_t opsys = 0;
        zip_uint32_t external = 0;
        zip_file_get_external_attributes(za, index, 0, &opsys, &external);
        const std::uint32_t mode = external >> 16;
        if (opsys == ZIP_OPSYS_UNIX && mode != 0) {
            e.host_os = archive::kHostUnix;
            e.attributes = mode;
            e.is_folder = S_ISDIR(mode);
            e.is_symlink = S_ISLNK(mode);
        } else {
            e.host_os = archive::kHostDos;
            e.attributes = external & 0xFFu;
            e.is_folder = (external & 0x10u) != 0;
        }
        if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
            e.is_folder = true;
            e.is_symlink = false;
            name.pop_back();
        }
        std::replace(name.begin(), name.end(), '\\', '/');
        e.name = std::move(name);
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace archiver::zip
