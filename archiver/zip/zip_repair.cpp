#include "archiver/zip/zip_repair.h"

#include <memory>
#include <system_error>
#include <vector>

#include <zip.h>

#include "archiver/archive/names.h"
#include "archiver/archive/output_placer.h"
#include "archiver/zip/zip_archive.h"

namespace archiver::zip {

namespace fs = std::filesystem;
namespace msg = archive::msg;

namespace {

// Whether the entry's data decodes to its size with a good CRC (libzip checks it at the end).
bool reads_back(zip_t* za, const ZipEntry& e)
{
    zip_file_t* f = zip_fopen_index(za, e.index, 0);
    if (f == nullptr)
        return false;
    std::vector<char> buffer(64 * 1024);
    std::uint64_t done = 0;
    zip_int64_t n = 0;
    while ((n = zip_fread(f, buffer.data(), buffer.size())) > 0)
        done += static_cast<std::uint64_t>(n);
    zip_fclose(f);
    return n == 0 && done == e.size;
}

}  // namespace

ZipRepairResult repair_zip(archive::CommandHost& host, const fs::path& source, const fs::path& output,
                           const std::string& oem_code_page, const archive::Secret& password,
                           const std::function<void(const std::string&)>& log)
{
    ZipRepairResult result;
    const std::string arc = source.filename().string();
    OpenedZip in = open_zip(source, ZIP_RDONLY);
    if (!in.handle) {
        zip_error_t error;
        zip_error_init_with_code(&error, in.libzip_error);
        result.reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        return result;
    }
    result.directory_read = true;
    if (!password.empty())
        zip_set_default_password(in.handle.get(), password.view().data());
    OpenedZip out = open_zip(output, ZIP_CREATE | ZIP_TRUNCATE);
    if (!out.handle) {
        report_zip(host, kZipDiskFull, {}, msg::kCannotCreate, {output.string()});
        archive::error_exit(zip_level(kZipDiskFull));
    }
    const archive::OemConverter oem(oem_code_page);
    for (const ZipEntry& e : read_entries(in.handle.get(), oem)) {
        host.check_cancel();
        // An encrypted entry is checked with the password when there is one; without it, its
        // data is copied as it is (it stays encrypted) since it cannot be checked.
        const bool check = !e.is_folder && (!e.is_encrypted() || !password.empty());
        if (check && !reads_back(in.handle.get(), e)) {
            report_zip(host, kZipSevereError, arc, e.is_encrypted() ? msg::kCrcEncrypted : msg::kCrcFailed, {e.name});
            ++result.lost;
            continue;
        }
        const zip_flags_t raw = e.is_encrypted() ? ZIP_FL_ENCRYPTED : ZIP_FL_COMPRESSED;
        zip_source_t* data = zip_source_zip(out.handle.get(), in.handle.get(), e.index, raw, 0, -1);
        const std::string name = e.is_folder ? e.name + "/" : e.name;
        const zip_int64_t index =
            data == nullptr ? -1 : zip_file_add(out.handle.get(), name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            if (data != nullptr)
                zip_source_free(data);
            report_zip(host, kZipSevereError, arc, msg::kCrcFailed, {e.name});
            ++result.lost;
            continue;
        }
        const auto i = static_cast<zip_uint64_t>(index);
        zip_uint8_t opsys = 0;
        zip_uint32_t external = 0;
        zip_file_get_external_attributes(in.handle.get(), e.index, 0, &opsys, &external);
        zip_file_set_external_attributes(out.handle.get(), i, 0, opsys, external);
        zip_file_set_mtime(out.handle.get(), i, static_cast<time_t>(archive::dos_time_to_unix(e.dos_time)), 0);
        log(e.name);
        ++result.recovered;
    }
    if (result.recovered == 0)
        return result;                              // the handle discards: no empty output
    if (zip_close(out.handle.get()) != 0) {
        host.report({}, msg::kCannotCreate, {output.string()});
        host.report_detail(zip_strerror(out.handle.get()));
        archive::error_exit(zip_level(kZipDiskFull));
    }
    out.handle.release();                           // zip_close has freed it
    return result;
}

}  // namespace archiver::zip
