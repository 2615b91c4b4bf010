#include "archiver/archive/extract.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "archiver/archive/volume_names.h"
#include "archiver/engine/crc32.h"

namespace archiver::archive {

namespace fs = std::filesystem;

namespace {

// The mount a folder is on (its id, as the kernel numbers mounts), or none. A file can be
// linked only within one mount: two mounts of one file system (a bind mount) refuse it too.
std::optional<int> mount_of(int dir_fd)
{
    alignas(file_handle) unsigned char buffer[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
    auto* handle = reinterpret_cast<file_handle*>(buffer);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mount_id = 0;
    if (::name_to_handle_at(dir_fd, "", handle, &mount_id, AT_EMPTY_PATH) == 0)
        return mount_id;
    // A file system without handles: the descriptor's record says it too.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", dir_fd);
    std::FILE* info = std::fopen(path, "re");
    if (info == nullptr)
        return std::nullopt;
    std::optional<int> found;
    char line[256];
    while (std::fgets(line, sizeof line, info) != nullptr)
        if (std::sscanf(line, "mnt_id: %d", &mount_id) == 1)
            found = mount_id;
    std::fclose(info);
    return found;
}

}  // namespace

PlacementSettings placement_of(const ExtractionSettings& settings)
{
    PlacementSettings p;
    p.command = settings.command;
    p.path_prefix = settings.path_prefix;
    p.update = settings.update;
    p.freshen = settings.freshen;
    p.overwrite = settings.overwrite;
    p.yes_to_all = settings.yes_to_all;
    p.keep_modes = settings.keep_modes;
    p.name_case = settings.name_case;
    return p;
}

Extractor::Extractor(CommandHost& host, const ExtractionSettings& settings)
    : host_(host), settings_(settings), names_(settings.oem_code_page), channel_(host),
      sub_blocks_(host, settings.restore_security), placer_(host, placement_of(settings))
{
    for (const std::string& m : settings_.masks) {
        masks_.push_back(make_mask(m));
        masks_have_wildcards_ = masks_have_wildcards_ || masks_.back().has_wildcards;
    }
    if (masks_.empty()) {
        masks_.push_back(make_mask("*"));
        masks_have_wildcards_ = true;
    }
    for (const std::string& m : settings_.exclusions)
        exclusions_.push_back(make_mask(m));
}

void Extractor::extract(const std::vector<fs::path>& archives)
{
    if (settings_.command != 'T' && !placer_.open_destination(settings_.destination))
        return;
    std::uint64_t total = 0;
    std::vector<std::uint64_t> sizes;
    for (const fs::path& path : archives) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(path, ec);
        sizes.push_back(ec ? 0 : static_cast<std::uint64_t>(size));
        total += sizes.back();
    }
    std::uint64_t before = 0;
    for (std::size_t i = 0; i < archives.size(); ++i) {
        host_.check_cancel();
        host_.show_status(settings_.command == 'T' ? msg::kTesting : msg::kExtractingFrom,
                          archives[i].filename().string());
        channel_.set_overall(before, total);
        extract_archive(archives[i]);
        before += sizes[i];
    }
    if (extracted_ == 0 && !archives.empty())
        report_and_raise(host_, ErrorLevel::kWarning, last_archive_, msg::kNoFilesExtracted);
}

void Extractor::extract_archive(const fs::path& path)
{
    last_archive_ = path.filename().string();
    if (foreign_ && foreign_(path, *this))
        return;
    fs::path start = path;
    if (already_read(start))
        return;                      // a later volume of a set read whole before (x arc.*)
    for (bool may_redirect = true;; may_redirect = false) {
        volumes_.clear();
        chain_.clear();
        if (!open_volume(start, /*required=*/true))
            return;
        const std::optional<fs::path> first = may_redirect ? first_volume_of(*volumes_.back()) : std::nullopt;
        if (!first)
            break;
        start = *first;
    }
    // A new archive never continues the previous one's window, tables, distances or audio
    // state: a fresh decoder holds none of them, so an entry that claims to continue a solid
    // stream with nothing before it decodes against an empty window and empty tables, as it
    // would alone (and fails its CRC), instead of against another archive's data.
    unpack_.emplace(channel_);
    selected_in_archive_ = 0;
    stop_archive_ = false;
    old_method_entries_ = 0;
    sub_blocks_.begin_archive();
    // Gone before the archive closes, also when an error leaves by an exception: the workers
    // read from its file. Volumes are read on the command thread: an entry's position means
    // nothing outside its own volume.
    struct StopWorkers {
        std::unique_ptr<ParallelUnpacker>& parallel;
        ~StopWorkers() { parallel.reset(); }
    } stop_workers{parallel_};
    if (Archive& first = current();
        settings_.threads > 1 && !first.is_solid() && !first.is_legacy() && !first.is_volume())
        parallel_ = std::make_unique<ParallelUnpacker>(
            first, start, names_, [this](const FileHeader& h, const std::string& name) { return is_selected(h, name); },
            settings_.command == 'T', settings_.threads, worker_outputs());
    bool previous_continues = false;
    for (;;) {
        Archive& archive = current();
        const std::optional<std::uint8_t> type = archive.read_block();
        if (!type) {
            // The end of a volume: the set goes on in the next one when the last entry
            // continues there (asked for when missing), or when the next volume is simply
            // there (a volume may end between two entries).
            if (!archive.is_volume() || stop_archive_ || !open_next_volume(previous_continues))
                break;
            previous_continues = false;
            continue;
        }
        // Sub-blocks (security data, streams) are read with the entry they follow; the
        // recovery record, authenticity and signature blocks are not needed to extract.
        if (*type != kFileBlock)
            continue;
        process_entry(archive);
        // Only the volume being read stays open.
        volumes_.erase(volumes_.begin(), volumes_.end() - 1);
        previous_continues = current().file_header().is_split_after();
        if (stop_archive_ || (!masks_have_wildcards_ && selected_in_archive_ >= masks_.size()))
            break;
    }
    parallel_.reset();               // before the archive it reads from closes
    volumes_.clear();
}

ParallelUnpacker::OutputFiles Extractor::worker_outputs()
{
    // Where most entries would be passed by (-u, -f, -o-), writing them ahead is wasted work:
    // their bytes are queued and written by the command thread only when wanted.
    if (settings_.command == 'T' || settings_.update || settings_.freshen ||
        settings_.overwrite == OverwriteMode::kNever)
        return {};
    if (!output_root_.is_open()) {
        if (!output_root_.open(placer_.destination()) || !(root_mount_ = mount_of(output_root_.native_handle())) ||
            !ParallelUnpacker::unnamed_temporaries_work(output_root_)) {
            output_root_ = Folder();
            return {};
        }
    }
    return {&output_root_, [this](const FileHeader& h) { return placer_.file_mode(h.host_os, h.attributes); }};
}

bool Extractor::already_read(const fs::path& path) const
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 &&
           read_volumes_.contains({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
}

std::optional<fs::path> Extractor::first_volume_of(Archive& archive)
{
    // A solid set read from a later volume could only give garbage: every entry depends on
    // the ones before it. Reading starts again at the first volume, named .qza (or .exe with
    // a module), when it is there.
    if (!archive.is_volume() || !archive.is_solid() || !archive.is_later_volume())
        return std::nullopt;
    if (to_lower_utf8(archive.path().extension().string()) == ".qza")
        return std::nullopt;
    for (const char* ext : {".qza", ".exe"}) {
        fs::path candidate = archive.path();
        candidate.replace_extension(ext);
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec))
            return candidate;
    }
    return std::nullopt;
}

bool Extractor::open_volume(const fs::path& path, bool required)
{
    fs::path name = path;
    // The first volume is opened as it is given (the opening says what is wrong with it);
    // a later one is asked for while it is missing.
    for (bool first = volumes_.empty(); !first;) {
        std::error_code ec;
        if (fs::exists(name, ec))
            break;
        if (!required)
            return false;
        // ASKNEXTVOL until the volume is there; nobody to ask, or a cancel, ends the work on
        // this archive.
        const std::optional<std::string> answer = host_.ask_next_volume(name.string());
        if (!answer) {
            report_and_raise(host_, ErrorLevel::kWarning, last_archive_, msg::kNextVolumeMissing,
                             {name.filename().string()});
            stop_archive_ = true;
            return false;
        }
        if (!answer->empty())
            name = fs::absolute(*answer, ec);
    }
    struct stat st{};
    if (::stat(name.c_str(), &st) == 0) {
        const std::pair<std::uint64_t, std::uint64_t> id{static_cast<std::uint64_t>(st.st_dev),
                                                          static_cast<std::uint64_t>(st.st_ino)};
        if (!chain_.insert(id).second) {
            // A set whose names lead back to a volume already read would go round for ever.
            report_and_raise(host_, ErrorLevel::kWarning, last_archive_, msg::kVolumeChainLoops,
                             {name.filename().string()});
            stop_archive_ = true;
            return false;
        }
        read_volumes_.insert(id);
    }
    auto archive = std::make_unique<Archive>(host_, names_);
    if (volumes_.empty())
        last_archive_ = name.filename().string();
    if (!archive->open(name, /*accept_broken=*/true)) {
        stop_archive_ = true;
        return false;
    }
    if (!volumes_.empty())
        host_.show_status(settings_.command == 'T' ? msg::kTesting : msg::kExtractingFrom,
                          name.filename().string());
    volumes_.push_back(std::move(archive));
    return true;
}

bool Extractor::open_next_volume(bool required)
{
    const fs::path next = next_volume_name(current().path());
    if (required)
        return open_volume(next, true);
    // Not announced by the last entry: followed only when it is there and is a volume that
    // begins with an entry of its own, so a stray file of that name is no part of this set.
    std::error_code ec;
    if (!fs::is_regular_file(next, ec) || !Archive::is_archive(next) || !open_volume(next, false))
        return false;
    if (!current().is_volume() || current().is_later_volume()) {
        volumes_.pop_back();
        return false;
    }
    return true;
}

bool Extractor::next_part(std::uint32_t packed_crc)
{
    Archive& archive = current();
    const FileHeader part = archive.file_header();
    const std::string name = names_.to_utf8(part.file_name);
    if (part.unpack_version >= 20 && part.file_crc != 0xFFFFFFFFu && part.file_crc != packed_crc)
        report_and_raise(host_, ErrorLevel::kCrc, {}, msg::kPackedCrcFailed, {name});
    if (!open_volume(next_volume_name(archive.path()), /*required=*/true))
        return false;
    Archive& next = current();
    const std::optional<std::uint8_t> type = next.read_block();
    const FileHeader& h = next.file_header();
    if (!type || *type != kFileBlock || !h.is_split_before() || h.file_name != part.file_name) {
        // Another set's volume, or one whose first header is damaged: what follows is not
        // this entry's data.
        report_and_raise(host_, ErrorLevel::kCrc, next.display_name(), msg::kNotNextVolume, {name});
        volumes_.pop_back();
        stop_archive_ = true;
        return false;
    }
    channel_.continue_source(next, next.data_pos(), h.packed_size, h.is_split_after());
    // Volumes between the entry's first and the one read now are done with.
    if (volumes_.size() > 2)
        volumes_.erase(volumes_.begin() + 1, volumes_.end() - 1);
    return true;
}

bool Extractor::is_selected(const FileHeader& h, const std::string& name) const
{
    if (settings_.older_than || settings_.newer_than) {
        const std::int64_t time = dos_time_to_unix(h.file_time);
        if (settings_.older_than && time > *settings_.older_than)
            return false;
        if (settings_.newer_than && time < *settings_.newer_than)
            return false;
    }
    return matches_masks(name);
}

bool Extractor::matches_masks(const std::string& name) const
{
    for (const EntryMask& m : exclusions_)
        if (mask_matches(m, name))
            return false;
    for (const EntryMask& m : masks_)
        if (mask_matches(m, name))
            return true;
    return false;
}

void Extractor::process_entry(Archive& archive)
{
    const FileHeader h = archive.file_header();
    const std::string& arc = archive.display_name();
    const std::string name = entry_name(h, names_);
    if (h.host_os <= kHostWindows && (h.attributes & kAttrVolumeLabel) != 0)
        return;
    // Whether the entry can be decoded in skip mode (a password typed below counts too).
    const auto decodable = [&] {
        return h.method != kMethodStored && !h.is_folder() &&
               (!h.is_encrypted() || !settings_.password.empty()) &&
               h.unpack_version >= kOldestUnpackVersion && h.unpack_version <= kNewestUnpackVersion &&
               !h.is_split_before();
    };
    // The rest of an entry begun in a volume that was not read (the set was entered later, or
    // the entry was passed over): never selected, and its bytes alone decode to nothing.
    if (h.is_split_before())
        return;
    if (!is_selected(h, name)) {
        // Later entries of a solid archive continue this one's state: decode it unseen.
        if (archive.is_solid() && decodable()) {
            host_.show_status(msg::kOpSkipping, name);
            decode(archive, h, nullptr, /*skip=*/true);
        }
        return;
    }
    ++selected_in_archive_;
    const bool testing = settings_.command == 'T';
    host_.show_status(testing ? msg::kOpTesting : msg::kOpExtracting, name);
    host_.check_cancel();

    if (h.unpack_version < kOldestUnpackVersion || h.unpack_version > kNewestUnpackVersion) {
        report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kUnknownMethod, {name});
        return;
    }
    if (h.is_folder()) {
        if (settings_.command == 'X') {
            if (const auto parts = placer_.output_parts(arc, name))
                extract_folder(archive, h, *parts);
        }
        return;
    }
    if (h.is_encrypted() && settings_.password.empty()) {
        // Asked for once, on a terminal; the answer serves the entries after this one too.
        // Without anybody to ask (background mode, no terminal) the entry is skipped with a
        // warning, and a cancelled question stops this archive.
        PasswordReply reply = host_.ask_entry_password(name);
        if (!reply.asked) {
            report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kPasswordNeeded, {name});
            return;
        }
        if (!reply.password) {
            stop_archive_ = true;
            return;
        }
        settings_.password = *reply.password;
    }
    if (h.method < kMethodStored || h.method > kMethodBest) {
        report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kUnknownMethod, {name});
        return;
    }
    if (testing) {
        decode(archive, h, nullptr, false);
        verdict(archive, h, name);
        sub_blocks_.restore(current(), entry_end(), -1, name);
        ++extracted_;
        return;
    }
    if (auto parts = placer_.output_parts(arc, name))
        extract_file(archive, h, name, std::move(*parts));
    else if (archive.is_solid() && decodable())
        decode(archive, h, nullptr, true);
}

void Extractor::extract_folder(Archive& archive, const FileHeader& h,
                               const std::vector<std::string>& parts)
{
    // A folder made or found in place is extracted: an archive of folders alone is no failure.
    if (placer_.make_folder(archive.display_name(), parts, h.file_time, h.host_os, h.attributes))
        ++extracted_;
}

void Extractor::extract_file(Archive& archive, const FileHeader& h, const std::string& name,
                             std::vector<std::string> parts)
{
    const bool solid_skip = archive.is_solid() && h.method != kMethodStored;
    const std::optional<Folder> dir = placer_.prepare_folders(archive.display_name(), parts, parts.size() - 1, nullptr);
    std::optional<OutputPlacer::OutputTarget> target;
    if (dir)
        target = placer_.choose_target(archive.display_name(), h.unpacked_size, h.file_time, *dir, parts);
    if (target)
        write_output(archive, h, name, *dir, *target, parts.back());
    else if (solid_skip)
        decode(archive, h, nullptr, true);   // later entries continue this one's state
}

void Extractor::write_output(Archive& archive, const FileHeader& h, const std::string& name, const Folder& dir,
                             const OutputPlacer::OutputTarget& target, const std::string& stem_name)
{
    const std::string& arc = archive.display_name();
    if (parallel_ && parallel_->writes_files() && parallel_->reads(archive) && parallel_->takes(h))
        if (const std::shared_ptr<ParallelUnpacker::Job> job = parallel_->take(archive.data_pos())) {
            place_written(archive, h, name, dir, target, stem_name, *job);
            return;
        }
    File out;
    if (!placer_.create_output(arc, dir, target, stem_name, out)) {
        if (archive.is_solid() && h.method != kMethodStored)
            decode(archive, h, nullptr, true);
        return;
    }
    decode(archive, h, &out, false);
    const bool good = verdict(archive, h, name);
    if (!good && !settings_.keep_broken)
        return;                                      // ~File deletes the unfinished output
    std::uint32_t attributes = h.attributes;
    if (settings_.clear_archive_attribute && h.host_os <= kHostWindows)
        attributes &= ~kAttrArchive;
    placer_.set_time_and_mode(out, h.file_time, h.host_os, attributes);
    // After the mode: setting the mode again would rewrite an ACL's mask.
    sub_blocks_.restore(current(), entry_end(), out.native_handle(), name);
    if (placer_.commit_output(arc, dir, target, out))
        ++extracted_;
}

void Extractor::place_written(Archive& archive, const FileHeader& h, const std::string& name, const Folder& dir,
                              const OutputPlacer::OutputTarget& target, const std::string& stem_name,
                              ParallelUnpacker::Job& job)
{
    const std::string& arc = archive.display_name();
    prepare_channel(archive, h, nullptr, false);
    parallel_->deliver(job, channel_, host_);
    if (job.create_error != 0) {
        report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kCannotCreate, {target.path.string()});
        host_.report_detail(std::strerror(job.create_error));
        return;
    }
    if (dir.path().native() != checked_folder_) {
        // Once per folder, as a temporary made there would: named temporaries of killed runs go.
        checked_folder_ = dir.path().native();
        checked_on_root_mount_ = mount_of(dir.native_handle()) == root_mount_;
        platform::remove_stale_temporaries(dir.native_handle());
    }
    File* out = &job.file;
    File copy;
    if (!checked_on_root_mount_) {
        // Another mount inside the destination: the worker's file cannot be linked there, so
        // its bytes are copied into a temporary beside the target.
        if (!placer_.create_output(arc, dir, target, stem_name, copy))
            return;
        std::vector<std::uint8_t> piece(64 * 1024);
        for (std::uint64_t pos = 0;;) {
            const std::int64_t n = job.file.read_at(pos, piece.data(), piece.size());
            if (n < 0 || (n > 0 && !copy.write(piece.data(), static_cast<std::size_t>(n)))) {
                host_.report(arc, msg::kWriteError);
                error_exit(ErrorLevel::kWrite);
            }
            if (n == 0)
                break;
            pos += static_cast<std::uint64_t>(n);
        }
        copy.set_time(job.mtime);
        copy.set_mode(job.mode);
        job.file.close_and_delete();
        out = &copy;
    }
    if (!verdict(archive, h, name) && !settings_.keep_broken) {
        out->close_and_delete();
        return;
    }
    // The worker set the time and mode; security data after them, as for any output.
    sub_blocks_.restore(current(), entry_end(), out->native_handle(), name);
    if (placer_.commit_output(arc, dir, target, *out))
        ++extracted_;
}

void Extractor::prepare_channel(Archive& archive, const FileHeader& h, File* out, bool skip)
{
    channel_.reset();
    channel_.set_source(archive, archive.data_pos(), h.packed_size);
    channel_.set_continues(h.is_split_after(), this);
    channel_.set_write_limit(h.unpacked_size);
    channel_.set_destination(out);
    channel_.set_test_mode(out == nullptr);
    channel_.set_skip_mode(skip);
    channel_.set_progress(true);
    channel_.set_legacy_checksum(archive.is_legacy());
    if (h.is_encrypted())
        channel_.set_cipher(h.unpack_version, settings_.password.view());
}

void Extractor::decode(Archive& archive, const FileHeader& h, File* out, bool skip)
{
    prepare_channel(archive, h, out, skip);
    if (h.method == kMethodStored) {
        if (!skip)
            channel_.copy_stored(h.unpacked_size);
        return;
    }
    if (parallel_ && !skip && parallel_->reads(archive) && ParallelUnpacker::suits(h)) {
        if (const std::shared_ptr<ParallelUnpacker::Job> job = parallel_->take(archive.data_pos())) {
            parallel_->deliver(*job, channel_, host_);
            return;
        }
    }
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    unpack_->set_bytes_left(static_cast<std::int64_t>(std::min(h.unpacked_size, limit)));
    const bool current_method = h.unpack_version > kLastOldMethodVersion;
    // The older method has no solid flag per entry: in a solid archive every entry continues
    // the one before, except the first decoded.
    const bool solid = current_method ? h.is_solid() : archive.is_solid() && old_method_entries_++ > 0;
    unpack_->unpack(current_method, solid);
}

bool Extractor::verdict(Archive& archive, const FileHeader& first, const std::string& name)
{
    // A split entry's whole CRC is in the header of its last part (the others hold their
    // parts' packed CRCs); when the last part was never reached the check fails, as it must.
    const FileHeader& h = first.is_split_after() && &current() != &archive ? current().file_header() : first;
    const bool complete = !h.is_split_after();
    if (complete && channel_.unpacked_crc() == h.file_crc && channel_.unpacked_count() == h.unpacked_size)
        return true;
    report_and_raise(host_, ErrorLevel::kCrc, archive.display_name(),
                     h.is_encrypted() ? msg::kCrcEncrypted : msg::kCrcFailed, {name});
    return false;
}

std::optional<std::vector<std::uint8_t>> unpack_comment(Archive& archive, DataChannel& channel,
                                                        engine::Unpack& unpack, CommandHost& host)
{
    const std::optional<CommentHeader>& h = archive.comment_header();
    if (!h)
        return std::nullopt;
    std::vector<std::uint8_t> text;
    channel.reset();
    channel.set_memory_source(archive.comment_data());
    channel.set_memory_destination(&text, h->unpacked_size);
    channel.set_write_limit(h->unpacked_size);
    if (h->method == kMethodStored) {
        channel.copy_stored(h->unpacked_size);
    } else {
        unpack.init_window(nullptr);
        unpack.set_bytes_left(h->unpacked_size);
        unpack.unpack(h->unpack_version > kLastOldMethodVersion, false);
    }
    // A legacy comment has no check: only its length can tell.
    if (text.size() != h->unpacked_size ||
        (!archive.is_legacy() && static_cast<std::uint16_t>(channel.unpacked_crc() & 0xFFFFu) != h->comment_crc)) {
        report_and_raise(host, ErrorLevel::kWarning, archive.display_name(), msg::kCommentBroken);
        return std::nullopt;
    }
    return text;
}

bool Extractor::begin_foreign(const std::string& /*arc*/, const FileHeader& h, const std::string& name)
{
    if (!is_selected(h, name))
        return false;
    ++selected_in_archive_;
    host_.show_status(settings_.command == 'T' ? msg::kOpTesting : msg::kOpExtracting, name);
    host_.check_cancel();
    return true;
}

std::unique_ptr<Extractor::ForeignOutput> Extractor::open_foreign(const std::string& arc, const FileHeader& h,
                                                                  const std::string& name)
{
    if (h.is_folder() && sanitize_entry_name(name).empty()) {
        ++extracted_;                         // "." or "./": the destination itself
        return nullptr;
    }
    std::optional<std::vector<std::string>> parts = placer_.output_parts(arc, name);
    if (!parts)
        return nullptr;
    if (h.is_folder()) {
        if (settings_.command == 'X' &&
            placer_.make_folder(arc, *parts, h.file_time, h.host_os, h.attributes))
            ++extracted_;
        return nullptr;
    }
    auto out = std::make_unique<ForeignOutput>();
    std::optional<Folder> dir = placer_.prepare_folders(arc, *parts, parts->size() - 1, nullptr);
    if (!dir)
        return nullptr;
    std::optional<OutputPlacer::OutputTarget> target =
        placer_.choose_target(arc, h.unpacked_size, h.file_time, *dir, *parts);
    if (!target || !placer_.create_output(arc, *dir, *target, parts->back(), out->file))
        return nullptr;
    out->dir = std::move(*dir);
    out->target = std::move(*target);
    return out;
}

void Extractor::finish_foreign(const std::string& arc, ForeignOutput& out, const FileHeader& h, bool good)
{
    if (!good && !settings_.keep_broken) {
        out.file.close_and_delete();
        return;
    }
    std::uint32_t attributes = h.attributes;
    if (settings_.clear_archive_attribute && h.host_os <= kHostWindows)
        attributes &= ~kAttrArchive;
    placer_.set_time_and_mode(out.file, h.file_time, h.host_os, attributes);
    if (placer_.commit_output(arc, out.dir, out.target, out.file))
        ++extracted_;
}

bool Extractor::make_foreign_folders(const std::string& arc, const std::string& name)
{
    if (settings_.command == 'T')
        return true;
    std::optional<std::vector<std::string>> parts = placer_.output_parts(arc, name);
    return parts && placer_.prepare_folders(arc, *parts, parts->size() - 1, nullptr).has_value();
}

ReplaceAnswer Extractor::ask_foreign_replace(const std::string& /*arc*/, const std::string& name,
                                             std::uint64_t size, std::uint32_t dos_time)
{
    if (settings_.command == 'T')
        return ReplaceAnswer::kYes;
    return placer_.ask_replace_for(name, size, dos_time);
}

}  // namespace archiver::archive
