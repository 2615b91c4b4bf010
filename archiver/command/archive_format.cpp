#include "archiver/command/archive_format.h"

#include <system_error>

#include "archiver/archive/archive.h"
#include "archiver/archive/names.h"
#include "archiver/zip/zip_archive.h"

namespace archiver::command {

namespace fs = std::filesystem;

ArchiveFormat recognise_archive(const fs::path& path)
{
    if (archive::Archive::is_archive(path))
        return ArchiveFormat::kQza;
    if (zip::is_zip_archive(path))
        return ArchiveFormat::kZip;
    return ArchiveFormat::kNone;
}

ArchiveFormat format_for_adding(const fs::path& arc_name, bool use_qza)
{
    std::error_code ec;
    if (fs::is_regular_file(arc_name, ec)) {
        const ArchiveFormat existing = recognise_archive(arc_name);
        if (existing != ArchiveFormat::kNone)
            return existing;
    }
    const std::string ext = archive::to_lower_utf8(arc_name.extension().string());
    if (ext == ".qza")
        return ArchiveFormat::kQza;
    if (ext == ".zip")
        return ArchiveFormat::kZip;
    return use_qza ? ArchiveFormat::kQza : ArchiveFormat::kZip;
}

}  // namespace archiver::command
