#include "archiver/zip/zip_update.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "archiver/archive/names.h"
#include "archiver/archive/output_placer.h"
#include "archiver/archive/scan_tree.h"
#include "archiver/zip/zip_archive.h"

namespace archiver::zip {

namespace fs = std::filesystem;
using archive::ErrorLevel;
namespace msg = archive::msg;

namespace {

std::string zip_name_of(const archive::WorkItem& item)
{
    std::string name = item.entry_name;
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

bool is_readable_file(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

class ZipUpdater {
public:
    ZipUpdater(archive::CommandHost& host, const archive::AddSettings& s, const fs::path& path)
        : host_(host), s_(s), path_(path), display_(path.filename().string()), oem_(s.oem_code_page)
    {
    }

    void run()
    {
        const bool is_add = s_.command == 'A' || s_.command == 'U' || s_.command == 'F' || s_.command == 'M';
        std::vector<archive::WorkItem> items;
        if (is_add) {
            archive::ScanSettings scan = s_.scan;
            struct stat st{};
            if (::stat(path_.c_str(), &st) == 0)
                scan.archive_id = std::make_pair(static_cast<std::uint64_t>(st.st_dev),
                                                 static_cast<std::uint64_t>(st.st_ino));
            archive::ScanTree tree(host_, scan);
            items = tree.scan();
        }
        std::error_code ec;
        const bool exists = fs::exists(path_, ec);
        if (exists && ::access(path_.c_str(), W_OK) != 0) {
            report_zip(host_, kZipNotFound, {}, msg::kReadOnly, {display_});
            return;
        }
        if (!exists && !is_add) {
            report_zip(host_, kZipWarning, display_, msg::kCannotOpen, {display_});
            return;
        }
        OpenedZip opened = open_zip(path_, ZIP_CREATE);
        if (!opened.handle) {
            const int r = zip_result_of_libzip_error(opened.libzip_error);
            report_zip(host_, r, display_, r == kZipNotFound ? msg::kCannotOpen : msg::kUnknownFormat, {display_});
            return;
        }
        za_ = opened.handle.get();
        for (const ZipEntry& e : read_entries(za_, oem_))
            old_.emplace(archive::to_lower_utf8(e.name), e);
        bool changed = is_add ? add(items) : s_.command == 'D' && remove();
        // -z (and C's comment) replaces the archive comment; without it the old one stays.
        if (const std::optional<std::vector<std::uint8_t>> text = archive::new_comment_text(host_, s_, display_)) {
            if (zip_set_archive_comment(za_, reinterpret_cast<const char*>(text->data()),
                                        static_cast<zip_uint16_t>(text->size())) == 0)
                changed = changed || s_.command == 'C';
            else
                report_zip(host_, kZipWarning, display_, msg::kCommentBroken);
        }
        if (!changed && s_.command == 'C')
            return;                                 // the same comment again: nothing to write
        if (!changed) {
            report_zip(host_, kZipNothingMatched, display_,
                       is_add ? msg::kNothingAdded : msg::kNothingDeleted);
            return;                                 // the handle discards: nothing is written
        }
        // libzip compresses and writes everything now: the window shows the archive, not the
        // last name scanned.
        host_.show_status(exists ? msg::kUpdating : msg::kCreating, display_);
        close(std::move(opened.handle));
        if (s_.move_files && is_add)
            archive::delete_moved_files(host_, display_, added_paths_);
    }

private:
    // Adds, replaces, keeps and (-as) drops; whether anything changed.
    bool add(const std::vector<archive::WorkItem>& items)
    {
        bool changed = false;
        std::vector<std::string> taken;
        for (const archive::WorkItem& item : items) {
            if (item.action != archive::Action::kAdd)
                continue;
            host_.check_cancel();
            const std::string name = zip_name_of(item);
            const std::string key = archive::to_lower_utf8(name);
            taken.push_back(key);
            const auto old = old_.find(key);
            const bool has_old = old != old_.end();
            if (item.is_folder) {
                if (!has_old) {
                    const zip_int64_t index = zip_dir_add(za_, name.c_str(), ZIP_FL_ENC_UTF_8);
                    if (index >= 0) {
                        set_attributes(static_cast<zip_uint64_t>(index), item);
                        changed = true;
                        added_paths_.push_back(item.path);
                    }
                }
                continue;
            }
            if (has_old && (s_.update || s_.freshen) &&
                old->second.dos_time >= archive::unix_to_dos_time(item.mtime))
                continue;                           // the entry is not older than the file
            if (!has_old && s_.freshen)
                continue;                           // freshen takes no new files
            if (!is_readable_file(item.path)) {
                report_zip(host_, kZipWarning, display_, msg::kCannotOpen, {item.path.string()});
                continue;
            }
            zip_source_t* source = zip_source_file(za_, item.path.c_str(), 0, -1);
            if (source == nullptr) {
                report_zip(host_, kZipWarning, display_, msg::kCannotOpen, {item.path.string()});
                continue;
            }
            host_.show_status(has_old ? msg::kOpUpdating : msg::kOpAdding, name);
            zip_int64_t index = -1;
            if (has_old) {
                index = zip_file_replace(za_, old->second.index, source, 0) == 0
                            ? static_cast<zip_int64_t>(old->second.index) : -1;
            } else {
                index = zip_file_add(za_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
            }
            if (index < 0) {
                zip_source_free(source);
                report_zip(host_, kZipWarning, display_, msg::kCannotOpen, {item.path.string()});
                continue;
            }
            const auto i = static_cast<zip_uint64_t>(index);
            zip_set_file_compression(za_, i, s_.method == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     static_cast<zip_uint32_t>(deflate_level_of_method(s_.method)));
            set_attributes(i, item);
            if (!s_.password.empty() &&
                zip_file_set_encryption(za_, i, ZIP_EM_AES_256, s_.password.view().data()) != 0) {
                report_zip(host_, kZipBadUsage, display_, msg::kEncryptionNotYet, {name});
                archive::error_exit(zip_level(kZipBadUsage));
            }
            added_paths_.push_back(item.path);
            changed = true;
        }
        if (s_.synchronize) {
            for (const auto& [key, e] : old_) {
                if (std::find(taken.begin(), taken.end(), key) == taken.end() && zip_delete(za_, e.index) == 0)
                    changed = true;
            }
        }
        return changed;
    }

    void set_attributes(zip_uint64_t index, const archive::WorkItem& item)
    {
        zip_file_set_mtime(za_, index, static_cast<time_t>(item.mtime), 0);
        std::uint32_t mode = item.mode & 0xFFFFu;
        if (S_ISLNK(mode))
            mode = (mode & 07777u) | S_IFREG;       // the file's contents were stored
        const std::uint32_t dos = item.is_folder ? 0x10u : 0u;
        zip_file_set_external_attributes(za_, index, 0, ZIP_OPSYS_UNIX, (mode << 16) | dos);
    }

    bool remove()
    {
        std::vector<archive::EntryMask> masks;
        for (const std::string& m : s_.scan.arguments)
            masks.push_back(archive::make_mask(m));
        bool changed = false;
        for (const auto& [key, e] : old_) {
            bool matched = false;
            for (const archive::EntryMask& m : masks)
                matched = matched || archive::mask_matches(m, e.name);
            if (!matched)
                continue;
            host_.show_status(msg::kOpDeleting, e.name);
            if (zip_delete(za_, e.index) == 0)
                changed = true;
        }
        return changed;
    }

    // Writes the archive (libzip: a temporary beside it, renamed into place), with progress
    // and the periodic cancel check; a failure leaves the old archive.
    void close(ZipHandle handle)
    {
        // For the tests of interrupted updates only, as for the QZA writer: with
        // KELPAK_TEST_CANCEL_AFTER set, a cancel is requested at libzip's first report of
        // progress once writing has begun (libzip does not say how many bytes it wrote).
        const char* test_cancel = std::getenv("KELPAK_TEST_CANCEL_AFTER");
        cancel_for_test_ = test_cancel != nullptr && *test_cancel != '\0';
        zip_register_progress_callback_with_state(
            za_, 0.01,
            [](zip_t*, double done, void* self) {
                auto* updater = static_cast<ZipUpdater*>(self);
                updater->host_.show_overall(static_cast<std::uint64_t>(done * 1000), 1000);
                if (updater->cancel_for_test_ && done > 0)
                    updater->host_.request_cancel();
            },
            nullptr, this);
        zip_register_cancel_callback_with_state(
            za_,
            [](zip_t*, void* self) -> int {
                auto* updater = static_cast<ZipUpdater*>(self);
                try {
                    updater->host_.check_cancel();
                } catch (const archive::ErrorExit&) {
                    updater->cancelled_ = true;   // no exception may cross libzip's frames
                    return 1;
                }
                return 0;
            },
            nullptr, this);
        if (zip_close(za_) == 0) {
            handle.release();                       // zip_close has freed it
            return;
        }
        const int e = zip_error_code_zip(zip_get_error(za_));
        const std::string reason = zip_strerror(za_);
        if (cancelled_ || e == ZIP_ER_CANCELLED)
            archive::error_exit(zip_level(kZipCancelled));
        const int r = zip_result_of_libzip_error(e);
        host_.report(display_, r == kZipDiskFull ? msg::kWriteError : msg::kCannotCreate, {display_});
        host_.report_detail(reason);
        archive::error_exit(zip_level(r == kZipOk ? kZipSevereError : r));
    }

    archive::CommandHost& host_;
    const archive::AddSettings& s_;
    fs::path path_;
    std::string display_;
    archive::OemConverter oem_;
    zip_t* za_ = nullptr;
    std::map<std::string, ZipEntry> old_;    // by lower-case name
    std::vector<fs::path> added_paths_;
    bool cancelled_ = false;
    bool cancel_for_test_ = false;
};

}  // namespace

int deflate_level_of_method(int method)
{
    static constexpr int kLevels[] = {0, 1, 3, 6, 8, 9};
    return method >= 0 && method <= 5 ? kLevels[method] : 6;
}

void run_zip_update(archive::CommandHost& host, const archive::AddSettings& settings, const fs::path& archive)
{
    ZipUpdater updater(host, settings, archive);
    updater.run();
}

}  // namespace archiver::zip
