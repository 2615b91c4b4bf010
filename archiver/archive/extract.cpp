#include "archiver/archive/extract.h"

#include <algorithm>
#include <cerrno>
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

#include "archiver/engine/crc32.h"

namespace archiver::archive {

namespace fs = std::filesystem;

namespace {

mode_t current_umask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Whether `path` (canonical) is `root` (canonical) or lies below it.
bool is_inside(const fs::path& path, const fs::path& root)
{
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty())
            continue;                       // a trailing separator of the root
        if (p == path.end() || *p != *r)
            return false;
    }
    return true;
}

// The permission bits to give an output. The process's umask applies to stored modes too
// (an entry stored as 0777 must not come out world-writable in the user's folders) unless
// --keep-modes asks for the exact bits; set-id and sticky bits are never restored.
unsigned file_mode(const FileHeader& h, mode_t umask_bits, bool keep_modes)
{
    const unsigned standard = 0666u & ~static_cast<unsigned>(umask_bits);
    if (h.host_os == kHostUnix) {
        const unsigned mode = h.attributes & 0777u;
        if (mode == 0)
            return standard;
        return keep_modes ? mode : mode & ~static_cast<unsigned>(umask_bits);
    }
    if (h.host_os <= kHostWindows && (h.attributes & kAttrReadOnly) != 0)
        return standard & ~0222u;
    return standard;
}

unsigned folder_mode(const FileHeader& h, mode_t umask_bits, bool keep_modes)
{
    // The owner keeps full access, or the entries that follow could not be put inside.
    if (h.host_os == kHostUnix && (h.attributes & 0777u) != 0) {
        const unsigned mode = keep_modes ? h.attributes & 0777u
                                         : h.attributes & 0777u & ~static_cast<unsigned>(umask_bits);
        return mode | 0700u;
    }
    return 0777u & ~static_cast<unsigned>(umask_bits);
}

}  // namespace

std::string Extractor::find_ignore_case(const Folder& folder, const std::string& name, struct stat& st)
{
    if (::fstatat(folder.native_handle(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return name;
    st.st_mode = 0;
    // One listing per folder while it is in use: extracting many new files into a large
    // folder must not read the folder once per file.
    const std::string key = folder.path().string();
    auto it = std::find_if(folder_names_.begin(), folder_names_.end(),
                           [&](const FolderNames& f) { return f.path == key; });
    if (it == folder_names_.end()) {
        if (folder_names_.size() == kListedFolderCount)
            folder_names_.pop_back();
        FolderNames listed{key, {}};
        std::error_code ec;
        for (fs::directory_iterator d(folder.path(), ec), end; !ec && d != end; d.increment(ec)) {
            const std::string candidate = d->path().filename().string();
            listed.names.try_emplace(to_lower_utf8(candidate), candidate);
        }
        folder_names_.insert(folder_names_.begin(), std::move(listed));
    } else if (it != folder_names_.begin()) {
        std::rotate(folder_names_.begin(), it, it + 1);
    }
    auto& names = folder_names_.front().names;
    const auto found = names.find(to_lower_utf8(name));
    if (found == names.end())
        return name;
    if (::fstatat(folder.native_handle(), found->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        st.st_mode = 0;
        names.erase(found);                    // gone since the listing
        return name;
    }
    return found->second;
}

void Extractor::remember_name(const Folder& folder, const std::string& name)
{
    const std::string& key = folder.path().native();
    for (FolderNames& f : folder_names_)
        if (f.path == key) {
            f.names.try_emplace(to_lower_utf8(name), name);
            return;
        }
}

std::int64_t dos_time_to_unix(std::uint32_t t)
{
    // mktime looks at the time zone file on every call; entries in a row mostly share a time.
    thread_local std::uint32_t last_dos = 0;
    thread_local std::int64_t last_unix = 0;
    thread_local bool has_last = false;
    if (has_last && t == last_dos)
        return last_unix;
    std::tm tm{};
    tm.tm_year = static_cast<int>((t >> 25) & 0x7F) + 80;
    tm.tm_mon = static_cast<int>((t >> 21) & 0x0F) - 1;
    tm.tm_mday = static_cast<int>((t >> 16) & 0x1F);
    tm.tm_hour = static_cast<int>((t >> 11) & 0x1F);
    tm.tm_min = static_cast<int>((t >> 5) & 0x3F);
    tm.tm_sec = static_cast<int>(t & 0x1F) * 2;
    tm.tm_isdst = -1;
    last_unix = static_cast<std::int64_t>(std::mktime(&tm));
    last_dos = t;
    has_last = true;
    return last_unix;
}

std::uint32_t unix_to_dos_time(std::int64_t seconds)
{
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The seven-bit year field holds 1980..2107: earlier and later times stop at its ends
    // instead of wrapping round to another year.
    if (tm.tm_year < 80)
        return (1u << 21) | (1u << 16);
    if (tm.tm_year - 80 > 127)
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    return static_cast<std::uint32_t>(tm.tm_year - 80) << 25 |
           static_cast<std::uint32_t>(tm.tm_mon + 1) << 21 |
           static_cast<std::uint32_t>(tm.tm_mday) << 16 |
           static_cast<std::uint32_t>(tm.tm_hour) << 11 |
           static_cast<std::uint32_t>(tm.tm_min) << 5 | static_cast<std::uint32_t>(tm.tm_sec / 2);
}

Extractor::Extractor(CommandHost& host, const ExtractionSettings& settings)
    : host_(host), settings_(settings), names_(settings.oem_code_page), channel_(host),
      sub_blocks_(host, settings.restore_security), umask_(current_umask())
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
    if (settings_.command != 'T') {
        fs::path dest = settings_.destination.empty() ? fs::current_path() : settings_.destination;
        std::error_code ec;
        fs::create_directories(dest, ec);
        dest_root_ = fs::canonical(dest, ec);
        if (ec || !fs::is_directory(dest_root_)) {
            report_and_raise(host_, ErrorLevel::kWarning, {}, msg::kCannotCreateFolder,
                             {dest.string()});
            return;
        }
    }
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
    Archive archive(host_, names_);
    if (!archive.open(path, /*accept_broken=*/true))
        return;
    // A new archive never continues the previous one's window, tables, distances or audio
    // state: a fresh decoder holds none of them, so an entry that claims to continue a solid
    // stream with nothing before it decodes against an empty window and empty tables, as it
    // would alone (and fails its CRC), instead of against another archive's data.
    unpack_.emplace(channel_);
    current_valid_ = false;
    selected_in_archive_ = 0;
    stop_archive_ = false;
    old_method_entries_ = 0;
    sub_blocks_.begin_archive();
    while (const std::optional<std::uint8_t> type = archive.read_block()) {
        // Sub-blocks (security data, streams) are read with the entry they follow; the
        // recovery record, authenticity and signature blocks are not needed to extract.
        if (*type != kFileBlock)
            continue;
        process_entry(archive);
        if (stop_archive_ || (!masks_have_wildcards_ && selected_in_archive_ >= masks_.size()))
            break;
    }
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
               !h.is_split_after() && !h.is_split_before();
    };
    if (h.is_split_before()) {
        // The rest of an entry begun in the previous volume: volumes are not read yet, so
        // say why a wanted entry does not come out.
        if (is_selected(h, name))
            report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kVolumesNotYet, {name});
        return;
    }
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
            if (const auto parts = output_parts(arc, name))
                extract_folder(arc, h, *parts);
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
    if (h.is_split_after()) {
        report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kVolumesNotYet, {name});
        return;
    }
    if (h.method < kMethodStored || h.method > kMethodBest) {
        report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kUnknownMethod, {name});
        return;
    }
    if (testing) {
        decode(archive, h, nullptr, false);
        verdict(archive, h, name);
        sub_blocks_.restore(archive, archive.data_pos() + h.packed_size, -1, name);
        ++extracted_;
        return;
    }
    if (auto parts = output_parts(arc, name))
        extract_file(archive, h, name, std::move(*parts));
    else if (archive.is_solid() && decodable())
        decode(archive, h, nullptr, true);
}

std::optional<std::vector<std::string>> Extractor::output_parts(const std::string& arc,
                                                                const std::string& name)
{
    std::string relative = name;
    if (!settings_.path_prefix.empty())
        if (std::optional<std::string> rest = strip_path_prefix(relative, settings_.path_prefix))
            relative = *rest;
    std::vector<std::string> parts = sanitize_entry_name(relative);
    if (settings_.command == 'E' && !parts.empty())
        parts.erase(parts.begin(), parts.end() - 1);
    if (parts.empty()) {
        report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kPathOutside, {name});
        return std::nullopt;
    }
    for (std::string& p : parts) {
        if (settings_.name_case == NameCase::kLower)
            p = to_lower_utf8(p);
        else if (settings_.name_case == NameCase::kUpper)
            p = to_upper_utf8(p);
    }
    return parts;
}

const Folder* Extractor::prepare_folders(const std::string& arc, const std::vector<std::string>& parts,
                                        std::size_t count, bool* created_last)
{
    if (created_last != nullptr)
        *created_last = false;
    if (current_valid_ && current_parts_.size() == count &&
        std::equal(current_parts_.begin(), current_parts_.end(), parts.begin()))
        return &current_dir_;
    current_valid_ = false;
    Folder dir;
    if (!dir.open(dest_root_)) {
        report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kCannotCreateFolder, {dest_root_.string()});
        return nullptr;
    }
    auto fail = [&](int id, const fs::path& what) -> const Folder* {
        report_and_raise(host_, ErrorLevel::kWarning, arc, id, {what.string()});
        return nullptr;
    };
    for (std::size_t i = 0; i < count; ++i) {
        struct stat st{};
        const std::string name = find_ignore_case(dir, parts[i], st);
        const fs::path shown = dir.path() / name;
        if (st.st_mode == 0) {
            if (::mkdirat(dir.native_handle(), name.c_str(), 0777) != 0 && errno != EEXIST) {
                const int err = errno;
                fail(msg::kCannotCreateFolder, shown);
                host_.report_detail(std::strerror(err));
                return nullptr;
            }
            if (created_last != nullptr && i + 1 == count)
                *created_last = true;
            remember_name(dir, name);
            Folder next;
            if (!next.open_child(dir, name))
                return fail(msg::kCannotCreateFolder, shown);
            dir = std::move(next);
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            // A link already in the destination is followed only while it stays inside it.
            std::error_code ec;
            const fs::path real = fs::canonical(shown, ec);
            if (ec || !is_inside(real, dest_root_))
                return fail(msg::kLinkOutside, shown);
            Folder next;
            if (!next.open(real))
                return fail(msg::kCannotCreateFolder, shown);
            dir = std::move(next);
            continue;
        }
        Folder next;
        if (!S_ISDIR(st.st_mode) || !next.open_child(dir, name))
            return fail(msg::kCannotCreateFolder, shown);
        dir = std::move(next);
    }
    current_dir_ = std::move(dir);
    current_parts_.assign(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(count));
    current_valid_ = true;
    return &current_dir_;
}

void Extractor::extract_folder(const std::string& arc, const FileHeader& h,
                               const std::vector<std::string>& parts)
{
    bool created = false;
    const Folder* dir = prepare_folders(arc, parts, parts.size(), &created);
    if (dir == nullptr)
        return;
    // A folder made or found in place is extracted: an archive of folders alone is no failure.
    ++extracted_;
    if (!created)
        return;
    ::fchmod(dir->native_handle(), folder_mode(h, umask_, settings_.keep_modes));
    const std::int64_t t = dos_time_to_unix(h.file_time);
    const struct timespec times[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
    ::futimens(dir->native_handle(), times);
}

void Extractor::extract_file(Archive& archive, const FileHeader& h, const std::string& name,
                             std::vector<std::string> parts)
{
    const bool solid_skip = archive.is_solid() && h.method != kMethodStored;
    const Folder* dir = prepare_folders(archive.display_name(), parts, parts.size() - 1, nullptr);
    std::optional<OutputTarget> target;
    if (dir != nullptr)
        target = choose_target(archive.display_name(), h, *dir, parts);
    if (target)
        write_output(archive, h, name, *dir, *target, parts.back());
    else if (solid_skip)
        decode(archive, h, nullptr, true);   // later entries continue this one's state
}

std::optional<Extractor::OutputTarget> Extractor::choose_target(const std::string& arc, const FileHeader& h,
                                                                const Folder& dir,
                                                                std::vector<std::string>& parts)
{
    for (;;) {
        OutputTarget t;
        struct stat st{};
        t.name = find_ignore_case(dir, parts.back(), st);
        t.path = dir.path() / t.name;
        t.exists = st.st_mode != 0;
        if (!t.exists) {
            if (settings_.freshen)
                return std::nullopt;                 // freshen takes no new files
            return t;
        }
        if (S_ISDIR(st.st_mode)) {
            report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kCannotCreate, {t.path.string()});
            return std::nullopt;
        }
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            // A device, FIFO or socket is never opened (opening a FIFO would wait).
            host_.report(arc, msg::kBadFileName, {t.path.string()});
            host_.report(arc, msg::kWriteError);
            error_exit(ErrorLevel::kWrite);
        }
        if ((settings_.update || settings_.freshen) && st.st_mtime >= dos_time_to_unix(h.file_time))
            return std::nullopt;
        switch (replace_decision(t.path, h, parts)) {
        case Replace::kYes: return t;
        case Replace::kNo: return std::nullopt;
        case Replace::kRenamed: continue;            // look at the new name
        }
    }
}

Extractor::Replace Extractor::replace_decision(const fs::path& target, const FileHeader& h,
                                               std::vector<std::string>& parts)
{
    if (settings_.overwrite == OverwriteMode::kNever || skip_all_)
        return Replace::kNo;
    if (settings_.overwrite == OverwriteMode::kAlways || replace_all_ || settings_.yes_to_all)
        return Replace::kYes;
    switch (host_.ask_replace(target.string(), h.unpacked_size, h.file_time)) {
    case ReplaceAnswer::kYes: return Replace::kYes;
    case ReplaceAnswer::kNo: return Replace::kNo;
    case ReplaceAnswer::kYesToAll: replace_all_ = true; return Replace::kYes;
    case ReplaceAnswer::kNoToAll: skip_all_ = true; return Replace::kNo;
    case ReplaceAnswer::kCancel:
        host_.request_cancel();
        host_.check_cancel();
        return Replace::kNo;
    case ReplaceAnswer::kRename:
        if (const std::optional<std::string> renamed = host_.ask_new_name(target.string())) {
            const std::vector<std::string> p = sanitize_entry_name(*renamed);
            if (!p.empty())
                parts.back() = p.back();
        }
        return Replace::kRenamed;
    }
    return Replace::kNo;
}

void Extractor::write_output(Archive& archive, const FileHeader& h, const std::string& name, const Folder& dir,
                             const OutputTarget& target, const std::string& stem_name)
{
    const std::string& arc = archive.display_name();
    File out;
    if (!out.create_unique(dir, temporary_stem(stem_name))) {
        const int err = errno;
        report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kCannotCreate, {target.path.string()});
        host_.report_detail(std::strerror(err));
        if (archive.is_solid() && h.method != kMethodStored)
            decode(archive, h, nullptr, true);
        return;
    }
    decode(archive, h, &out, false);
    const bool good = verdict(archive, h, name);
    if (!good && !settings_.keep_broken)
        return;                                      // ~File deletes the unfinished output
    place_output(arc, out, h, dir, target, [&] {
        // After the mode: setting the mode again would rewrite an ACL's mask.
        sub_blocks_.restore(archive, archive.data_pos() + h.packed_size, out.native_handle(), name);
    });
}

void Extractor::place_output(const std::string& arc, File& out, const FileHeader& h, const Folder& dir,
                             const OutputTarget& target, const std::function<void()>& before_close)
{
    FileHeader shown = h;
    if (settings_.clear_archive_attribute && h.host_os <= kHostWindows)
        shown.attributes &= ~kAttrArchive;
    out.set_time(dos_time_to_unix(h.file_time));
    out.set_mode(file_mode(shown, umask_, settings_.keep_modes));
    if (before_close)
        before_close();
    if (!out.close()) {
        host_.report(arc, msg::kCloseError);
        out.remove_closed();
        error_exit(ErrorLevel::kWrite);
    }
    if (!out.rename_in_folder(target.name)) {
        const int err = errno;
        out.remove_closed();
        report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kCannotCreate, {target.path.string()});
        host_.report_detail(std::strerror(err));
        return;
    }
    remember_name(dir, target.name);
    ++extracted_;
}

void Extractor::decode(Archive& archive, const FileHeader& h, File* out, bool skip)
{
    channel_.reset();
    channel_.set_source(archive, archive.data_pos(), h.packed_size);
    channel_.set_write_limit(h.unpacked_size);
    channel_.set_destination(out);
    channel_.set_test_mode(out == nullptr);
    channel_.set_skip_mode(skip);
    channel_.set_progress(true);
    channel_.set_legacy_checksum(archive.is_legacy());
    if (h.is_encrypted())
        channel_.set_cipher(h.unpack_version, settings_.password.view());
    if (h.method == kMethodStored) {
        if (!skip)
            channel_.copy_stored(h.unpacked_size);
        return;
    }
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    unpack_->set_bytes_left(static_cast<std::int64_t>(std::min(h.unpacked_size, limit)));
    const bool current_method = h.unpack_version > kLastOldMethodVersion;
    // The older method has no solid flag per entry: in a solid archive every entry continues
    // the one before, except the first decoded.
    const bool solid = current_method ? h.is_solid() : archive.is_solid() && old_method_entries_++ > 0;
    unpack_->unpack(current_method, solid);
}

bool Extractor::verdict(Archive& archive, const FileHeader& h, const std::string& name)
{
    if (channel_.unpacked_crc() == h.file_crc && channel_.unpacked_count() == h.unpacked_size)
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

bool Extractor::begin_foreign(const std::string& arc, const FileHeader& h, const std::string& name)
{
    (void)arc;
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
    std::optional<std::vector<std::string>> parts = output_parts(arc, name);
    if (!parts)
        return nullptr;
    if (h.is_folder()) {
        if (settings_.command == 'X')
            extract_folder(arc, h, *parts);
        return nullptr;
    }
    auto out = std::make_unique<ForeignOutput>();
    const Folder* dir = prepare_folders(arc, *parts, parts->size() - 1, nullptr);
    if (dir == nullptr)
        return nullptr;
    std::optional<OutputTarget> target = choose_target(arc, h, *dir, *parts);
    if (!target)
        return nullptr;
    if (!out->file.create_unique(*dir, temporary_stem(parts->back()))) {
        const int err = errno;
        report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kCannotCreate, {target->path.string()});
        host_.report_detail(std::strerror(err));
        return nullptr;
    }
    if (!out->dir.open_copy(*dir)) {
        report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kCannotCreate, {target->path.string()});
        return nullptr;
    }
    out->target = std::move(*target);
    return out;
}

void Extractor::finish_foreign(const std::string& arc, ForeignOutput& out, const FileHeader& h, bool good)
{
    if (!good && !settings_.keep_broken) {
        out.file.close_and_delete();
        return;
    }
    place_output(arc, out.file, h, out.dir, out.target, {});
}

bool Extractor::make_foreign_folders(const std::string& arc, const std::string& name)
{
    if (settings_.command == 'T')
        return true;
    std::optional<std::vector<std::string>> parts = output_parts(arc, name);
    return parts && prepare_folders(arc, *parts, parts->size() - 1, nullptr) != nullptr;
}

ReplaceAnswer Extractor::ask_foreign_replace(const std::string& arc, const std::string& name,
                                             std::uint64_t size, std::uint32_t dos_time)
{
    (void)arc;
    if (settings_.command == 'T')
        return ReplaceAnswer::kYes;
    const std::vector<std::string> parts = sanitize_entry_name(name);
    if (parts.empty())
        return ReplaceAnswer::kNo;
    fs::path path = dest_root_;
    for (const std::string& p : parts)
        path /= p;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        return ReplaceAnswer::kYes;
    if (settings_.overwrite == OverwriteMode::kNever || skip_all_)
        return ReplaceAnswer::kNo;
    if (settings_.overwrite == OverwriteMode::kAlways || replace_all_ || settings_.yes_to_all)
        return ReplaceAnswer::kYes;
    const ReplaceAnswer a = host_.ask_replace(path.string(), size, dos_time);
    if (a == ReplaceAnswer::kYesToAll)
        replace_all_ = true;
    if (a == ReplaceAnswer::kNoToAll)
        skip_all_ = true;
    return a;
}

}  // namespace archiver::archive
