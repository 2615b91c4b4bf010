#include "archiver/zip/zip_extract.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "archiver/archive/format_constants.h"

namespace archiver::zip {

namespace fs = std::filesystem;
using archive::ErrorLevel;
namespace msg = archive::msg;

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The message an unreadable archive gets: not there or not readable, or not a ZIP archive.
int open_failure_message(int libzip_error)
{
    return zip_result_of_libzip_error(libzip_error) == kZipNotFound ? msg::kCannotOpen : msg::kUnknownFormat;
}

// A link target that cannot lead anywhere but down from the link's own folder: relative,
// without "." or ".." components. A ".." could be composed with links made later in the same
// archive (or already in the destination) into a path out of it; such links are skipped.
bool is_downward_link(const std::string& target)
{
    if (target.empty() || target.front() == '/' || target.find('\0') != std::string::npos)
        return false;
    for (const std::string& part : archive::split_path(target))
        if (part == "." || part == "..")
            return false;
    return target.find('\\') == std::string::npos;
}

}  // namespace

ZipExtractor::ZipExtractor(archive::CommandHost& host, const archive::ExtractionSettings& settings)
    : host_(host), settings_(settings), oem_(settings.oem_code_page), placer_(host, archive::placement_of(settings))
{
    for (const std::string& m : settings_.masks)
        masks_.push_back(archive::make_mask(m));
    if (masks_.empty())
        masks_.push_back(archive::make_mask("*"));
    for (const std::string& m : settings_.exclusions)
        exclusions_.push_back(archive::make_mask(m));
}

void ZipExtractor::extract(const std::vector<fs::path>& archives)
{
    if (settings_.command != 'T' && !placer_.open_destination(settings_.destination))
        return;
    for (const fs::path& path : archives) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(path, ec);
        overall_total_ += ec ? 0 : static_cast<std::uint64_t>(size);
    }
    for (const fs::path& path : archives) {
        host_.check_cancel();
        host_.show_status(settings_.command == 'T' ? msg::kTesting : msg::kExtractingFrom, path.filename().string());
        extract_archive(path);
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(path, ec);
        overall_done_ += ec ? 0 : static_cast<std::uint64_t>(size);
    }
    if (extracted_ == 0 && !archives.empty())
        report_zip(host_, kZipNothingMatched, last_archive_, msg::kNoFilesExtracted);
}

bool ZipExtractor::is_selected(const ZipEntry& e) const
{
    const std::int64_t time = archive::dos_time_to_unix(e.dos_time);
    if (settings_.older_than && time > *settings_.older_than)
        return false;
    if (settings_.newer_than && time < *settings_.newer_than)
        return false;
    for (const archive::EntryMask& m : exclusions_)
        if (archive::mask_matches(m, e.name))
            return false;
    for (const archive::EntryMask& m : masks_)
        if (archive::mask_matches(m, e.name))
            return true;
    return false;
}

void ZipExtractor::extract_archive(const fs::path& path)
{
    const std::string arc = path.filename().string();
    last_archive_ = arc;
    OpenedZip opened = open_zip(path, ZIP_RDONLY);
    if (!opened.handle) {
        report_zip(host_, zip_result_of_libzip_error(opened.libzip_error), arc,
                   open_failure_message(opened.libzip_error), {arc});
        return;
    }
    zip_t* za = opened.handle.get();
    // libzip keeps its own copy of the password for the archive's lifetime and frees it with
    // the archive; the Secret's buffer is NUL-terminated (it is a std::string).
    if (!settings_.password.empty())
        zip_set_default_password(za, settings_.password.view().data());
    stop_archive_ = false;
    archive_done_ = 0;
    for (const ZipEntry& e : read_entries(za, oem_)) {
        process_entry(za, e, arc);
        archive_done_ += e.packed_size;
        if (stop_archive_)
            break;
    }
}

void ZipExtractor::process_entry(zip_t* za, const ZipEntry& e, const std::string& arc)
{
    if (!is_selected(e))
        return;
    const bool testing = settings_.command == 'T';
    host_.show_status(testing ? msg::kOpTesting : msg::kOpExtracting, e.name);
    host_.check_cancel();
    if (e.is_folder) {
        if (settings_.command == 'X')
            if (const auto parts = placer_.output_parts(arc, e.name))
                if (placer_.make_folder(arc, *parts, e.dos_time, e.host_os, e.attributes))
                    ++extracted_;
        return;
    }
    if (e.is_encrypted() && settings_.password.empty()) {
        // Asked once, as for QZA; the answer serves the later entries too.
        archive::PasswordReply reply = host_.ask_entry_password(e.name);
        if (!reply.asked) {
            report_zip(host_, kZipWarning, arc, msg::kPasswordNeeded, {e.name});
            return;
        }
        if (!reply.password) {
            stop_archive_ = true;
            return;
        }
        settings_.password = *reply.password;
        zip_set_default_password(za, settings_.password.view().data());
    }
    if (testing) {
        std::string ignored;
        if (read_entry(za, e, arc, nullptr, e.is_symlink ? &ignored : nullptr))
            ++extracted_;
        return;
    }
    if (e.is_symlink) {
        extract_link(za, e, arc);
        return;
    }
    std::optional<Placement> place = placement(e, arc);
    if (!place)
        return;
    archive::File out;
    if (!placer_.create_output(arc, place->dir, place->target, place->parts.back(), out))
        return;
    if (!read_entry(za, e, arc, &out, nullptr) && !settings_.keep_broken)
        return;                                      // ~File deletes the unfinished output
    placer_.set_time_and_mode(out, e.dos_time, e.host_os, e.attributes);
    if (placer_.commit_output(arc, place->dir, place->target, out))
        ++extracted_;
}

std::optional<ZipExtractor::Placement> ZipExtractor::placement(const ZipEntry& e, const std::string& arc)
{
    Placement p;
    std::optional<std::vector<std::string>> parts = placer_.output_parts(arc, e.name);
    if (!parts)
        return std::nullopt;
    p.parts = std::move(*parts);
    std::optional<archive::Folder> dir = placer_.prepare_folders(arc, p.parts, p.parts.size() - 1, nullptr);
    if (!dir)
        return std::nullopt;
    p.dir = std::move(*dir);
    std::optional<archive::OutputPlacer::OutputTarget> target =
        placer_.choose_target(arc, e.size, e.dos_time, p.dir, p.parts);
    if (!target)
        return std::nullopt;
    p.target = std::move(*target);
    return p;
}

bool ZipExtractor::read_entry(zip_t* za, const ZipEntry& e, const std::string& arc, archive::File* out,
                              std::string* text)
{
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(za, e.index, 0));
    const auto damaged = [&](int libzip_error) {
        if (libzip_error == ZIP_ER_COMPNOTSUPP || libzip_error == ZIP_ER_ENCRNOTSUPP) {
            report_zip(host_, kZipWarning, arc, msg::kUnknownMethod, {e.name});
            return false;
        }
        const bool password_wrong = libzip_error == ZIP_ER_WRONGPASSWD || (e.is_encrypted() && libzip_error == ZIP_ER_CRC);
        report_zip(host_, kZipSevereError, arc, password_wrong ? msg::kCrcEncrypted : msg::kCrcFailed, {e.name});
        return false;
    };
    if (!file)
        return damaged(zip_error_code_zip(zip_get_error(za)));
    std::vector<char> buffer(kReadChunk);
    std::uint64_t done = 0;
    for (;;) {
        host_.check_cancel();
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0)
            return damaged(zip_error_code_zip(zip_file_get_error(file.get())));
        if (n == 0)
            break;
        done += static_cast<std::uint64_t>(n);
        if (out != nullptr && !out->write(buffer.data(), static_cast<std::size_t>(n))) {
            report_zip(host_, kZipDiskFull, arc, msg::kWriteError);
            archive::error_exit(ErrorLevel::kWrite);
        }
        if (text != nullptr && text->size() < 4096)
            text->append(buffer.data(), static_cast<std::size_t>(n));
        host_.show_progress(done, e.size);
        if (overall_total_ != 0) {
            // The archive's bytes stand for the work: the packed part of this entry read so far.
            const std::uint64_t part = e.size == 0 ? 0 : done * e.packed_size / e.size;
            host_.show_overall(std::min(overall_done_ + archive_done_ + part, overall_total_), overall_total_);
        }
    }
    // libzip checks the CRC at the end of the data; a short entry has failed it too.
    if (done != e.size)
        return damaged(ZIP_ER_CRC);
    return true;
}

void ZipExtractor::extract_link(zip_t* za, const ZipEntry& e, const std::string& arc)
{
    std::string target_text;
    if (!read_entry(za, e, arc, nullptr, &target_text))
        return;
    if (!is_downward_link(target_text)) {
        report_zip(host_, kZipWarning, arc, msg::kLinkOutside, {e.name});
        return;
    }
    std::optional<Placement> place = placement(e, arc);
    if (!place)
        return;
    const archive::Folder& dir = place->dir;
    const archive::OutputPlacer::OutputTarget& target = place->target;
    // Made under a temporary name and renamed over the target, as a file is: an existing
    // link or file of that name is replaced, never followed.
    const std::string temporary = archive::temporary_stem(place->parts.back()) + "link";
    ::unlinkat(dir.native_handle(), temporary.c_str(), 0);
    if (::symlinkat(target_text.c_str(), dir.native_handle(), temporary.c_str()) != 0 ||
        ::renameat(dir.native_handle(), temporary.c_str(), dir.native_handle(), target.name.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(dir.native_handle(), temporary.c_str(), 0);
        report_zip(host_, kZipWarning, arc, msg::kCannotCreate, {target.path.string()});
        host_.report_detail(std::strerror(err));
        return;
    }
    ++extracted_;
}

std::optional<ZipListing> list_zip(archive::CommandHost& host, const fs::path& path,
                                   const std::string& oem_code_page)
{
    OpenedZip opened = open_zip(path, ZIP_RDONLY);
    const std::string arc = path.filename().string();
    if (!opened.handle) {
        report_zip(host, zip_result_of_libzip_error(opened.libzip_error), arc,
                   open_failure_message(opened.libzip_error), {arc});
        return std::nullopt;
    }
    const archive::OemConverter oem(oem_code_page);
    ZipListing listing;
    listing.entries = read_entries(opened.handle.get(), oem);
    int length = 0;
    if (const char* comment = zip_get_archive_comment(opened.handle.get(), &length, ZIP_FL_ENC_RAW))
        listing.comment.assign(comment, static_cast<std::size_t>(std::max(length, 0)));
    return listing;
}

}  // namespace archiver::zip
