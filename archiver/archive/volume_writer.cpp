#include "archiver/archive/volume_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "archiver/archive/extract.h"
#include "archiver/archive/format_constants.h"
#include "archiver/archive/raw_write.h"
#include "archiver/archive/recovery_record.h"
#include "archiver/archive/volume_names.h"

namespace archiver::archive {

namespace fs = std::filesystem;

namespace {

// The least a volume holds besides its headers, so that a tiny size still makes progress.
constexpr std::uint64_t kMinVolumeData = 512;
// Below this much free space a medium counts as full and the next one is asked for.
constexpr std::uint64_t kFullMedium = 1000;

std::uint64_t free_space(const fs::path& folder)
{
    struct statvfs st{};
    if (::statvfs(folder.c_str(), &st) != 0)
        return UINT64_MAX;                 // unknown: never taken for full
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace

VolumeWriter::VolumeWriter(CommandHost& host, const VolumeSettings& settings, ArchiveOutput& out,
                           File& first, const Folder& folder, fs::path first_name)
    : host_(host), settings_(settings), out_(out), current_(&first), folder_(folder),
      name_(std::move(first_name))
{
    if (settings_.erase)
        erase_medium();
}

void VolumeWriter::set_main_header(std::uint64_t pos, std::uint16_t flags, std::vector<std::uint8_t> comment)
{
    main_pos_ = pos;
    current_main_pos_ = pos;
    main_flags_ = flags;
    comment_ = std::move(comment);
    headers_end_ = out_.position();
    limit_ = volume_limit(headers_end_);
}

std::uint64_t VolumeWriter::volume_limit(std::uint64_t data_start) const
{
    std::uint64_t size = volume_size(folder_.path());
    if (settings_.recovery_sectors) {
        const std::uint64_t record = recovery_record_size(size, *settings_.recovery_sectors);
        size = size > record ? size - record : 0;
    }
    return std::max(size, data_start + kMinVolumeData);
}

std::uint64_t VolumeWriter::volume_size(const fs::path& folder) const
{
    if (!settings_.automatic)
        return settings_.size;
    // The free space becomes the size, less one block for the file system's own rounding.
    const std::uint64_t space = free_space(folder);
    struct statvfs st{};
    const std::uint64_t block = ::statvfs(folder.c_str(), &st) == 0 ? st.f_frsize : 4096;
    return space > block ? space - block : 0;
}

std::uint64_t VolumeWriter::space_left() const
{
    const std::uint64_t pos = out_.position();
    return pos >= limit_ ? 0 : limit_ - pos;
}

void VolumeWriter::ensure_room(std::uint64_t bytes)
{
    if (bytes > space_left() && out_.position() > headers_end_)
        next_volume();
}

void VolumeWriter::close_and_name(unsigned mode)
{
    if (settings_.recovery_sectors)
        append_recovery_record(host_, *current_, name_.filename().string(), current_main_pos_,
                               *settings_.recovery_sectors);
    current_->set_mode(mode);
    if (settings_.newest_time && newest_ != 0)
        current_->set_time(dos_time_to_unix(newest_));
    const std::string name = name_.filename().string();
    if (!current_->close()) {
        current_->remove_closed();
        report_and_raise(host_, ErrorLevel::kWrite, name, msg::kCloseError);
        error_exit(ErrorLevel::kWrite);
    }
    if (!current_->rename_in_folder(name)) {
        const int err = errno;
        current_->remove_closed();
        report_and_raise(host_, ErrorLevel::kOpen, name, msg::kCannotCreate, {name_.string()});
        host_.report_detail(std::strerror(err));
        error_exit(ErrorLevel::kOpen);
    }
    written_.push_back(name);
}

void VolumeWriter::erase_medium()
{
    if (!settings_.removable) {
        // Erasing is for a disk put in for the set: a fixed disk's files are never removed.
        report_and_raise(host_, ErrorLevel::kWarning, {}, msg::kEraseOnlyRemovable, {folder_.path().string()});
        settings_.erase = false;
        return;
    }
    host_.show_status(msg::kErasingDisk, folder_.path().string());
    std::error_code ec;
    for (fs::directory_iterator it(folder_.path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The volumes of this set stay, when the same disk is still in the drive.
        // Nor do the command's own temporary files, the volume being begun among them.
        if (std::find(written_.begin(), written_.end(), name) != written_.end() || name.rfind("__qza_", 0) == 0)
            continue;
        std::error_code rm;
        fs::remove_all(it->path(), rm);
        if (rm)
            report_and_raise(host_, ErrorLevel::kWarning, {}, msg::kCannotDelete, {it->path().string()});
    }
}

void VolumeWriter::wait_for_space()
{
    while (free_space(folder_.path()) < kFullMedium) {
        const std::optional<bool> answer = host_.ask_disk_full();
        if (!answer) {
            // Nobody can put in another disk: the set cannot be written.
            report_and_raise(host_, ErrorLevel::kWrite, name_.filename().string(), msg::kWriteError);
            error_exit(ErrorLevel::kWrite);
        }
        if (!*answer)
            error_exit(ErrorLevel::kCancelled);
    }
}

void VolumeWriter::next_volume()
{
    if (hooks_ != nullptr)
        hooks_->end_part();
    // The finished volume says it is one of a set.
    const std::vector<std::uint8_t> main = main_header_block(main_flags_ | kMainVolume, comment_);
    out_.write_at(main_pos_, main.data(), kMainHeaderSize);
    out_.finish();
    const mode_t mask = ::umask(0);
    ::umask(mask);
    close_and_name(count_ == 1 && settings_.first_mode != 0 ? settings_.first_mode
                                                             : 0666u & ~static_cast<unsigned>(mask));

    name_ = next_volume_name(name_);
    const std::string shown = name_.filename().string();
    host_.show_status(msg::kCreating, shown);
    if (settings_.removable && (!create_all_ || settings_.erase)) {
        switch (host_.ask_create_volume(name_.string())) {
        case VolumeAnswer::kYes: break;
        case VolumeAnswer::kCreateAll: create_all_ = true; break;
        case VolumeAnswer::kNo: error_exit(ErrorLevel::kCancelled);
        }
    }
    if (settings_.erase)
        erase_medium();
    wait_for_space();
    struct stat st{};
    if (::fstatat(folder_.native_handle(), shown.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        const bool replace = settings_.overwrite || (!settings_.never_overwrite && host_.ask_overwrite(name_.string()));
        if (!replace) {
            report_and_raise(host_, ErrorLevel::kOpen, shown, msg::kCannotCreate, {name_.string()});
            error_exit(ErrorLevel::kOpen);
        }
    }
    auto next = std::make_unique<File>();
    if (!next->create_unique(folder_, "__qza_")) {
        const int err = errno;
        report_and_raise(host_, ErrorLevel::kFatal, shown, msg::kCannotCreate, {name_.string()});
        host_.report_detail(std::strerror(err));
        error_exit(ErrorLevel::kFatal);
    }
    own_ = std::move(next);       // the previous one is closed and named already
    current_ = own_.get();
    out_.rebind(*current_);
    ++count_;
    // A later volume: no module, no comment, no authenticity or recovery flags.
    const std::uint16_t flags = static_cast<std::uint16_t>((main_flags_ & ~(kMainComment | kMainAuth | kMainRecovery)) |
                                                           kMainVolume);
    out_.write(kMarker.data(), kMarker.size());
    current_main_pos_ = out_.position();
    const std::vector<std::uint8_t> header = main_header_block(flags, {});
    out_.write(header.data(), header.size());
    headers_end_ = out_.position();
    if (hooks_ != nullptr)
        hooks_->begin_part();
    // Room for some data after the continuation header too, however long its name: every
    // volume takes the set a step further.
    limit_ = volume_limit(out_.position());
}

void VolumeWriter::finish(unsigned mode)
{
    if (count_ > 1)
        close_and_name(mode);
}

}  // namespace archiver::archive
