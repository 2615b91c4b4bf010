#include "archiver/archive/output_placer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "archiver/archive/format_constants.h"
#include "archiver/archive/names.h"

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

}  // namespace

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

unsigned output_file_mode(unsigned host_os, std::uint32_t attributes, bool keep_modes)
{
    return output_file_mode(host_os, attributes, keep_modes, current_umask());
}

unsigned output_folder_mode(unsigned host_os, std::uint32_t attributes, bool keep_modes)
{
    return output_folder_mode(host_os, attributes, keep_modes, current_umask());
}

unsigned output_file_mode(unsigned host_os, std::uint32_t attributes, bool keep_modes, mode_t umask_bits)
{
    const unsigned standard = 0666u & ~static_cast<unsigned>(umask_bits);
    if (host_os == kHostUnix) {
        const unsigned mode = attributes & 0777u;
        if (mode == 0)
            return standard;
        return keep_modes ? mode : mode & ~static_cast<unsigned>(umask_bits);
    }
    if (host_os <= kHostWindows && (attributes & kAttrReadOnly) != 0)
        return standard & ~0222u;
    return standard;
}

unsigned output_folder_mode(unsigned host_os, std::uint32_t attributes, bool keep_modes, mode_t umask_bits)
{
    // The owner keeps full access, or the entries that follow could not be put inside.
    if (host_os == kHostUnix && (attributes & 0777u) != 0) {
        const unsigned mode = keep_modes ? attributes & 0777u
                                         : attributes & 0777u & ~static_cast<unsigned>(umask_bits);
        return mode | 0700u;
    }
    return 0777u & ~static_cast<unsigned>(umask_bits);
}

OutputPlacer::OutputPlacer(CommandHost& host, const PlacementSettings& settings)
    : host_(host), s_(settings), umask_(current_umask())
{
}

bool OutputPlacer::open_destination(const fs::path& destination)
{
    const fs::path dest = destination.empty() ? fs::current_path() : destination;
    std::error_code ec;
    fs::create_directories(dest, ec);
    dest_root_ = fs::canonical(dest, ec);
    walked_.clear();
    walked_parts_.clear();
    folder_names_.clear();
    if (ec || !fs::is_directory(dest_root_)) {
        report_and_raise(host_, ErrorLevel::kWarning, {}, msg::kCannotCreateFolder, {dest.string()});
        return false;
    }
    return true;
}

std::string OutputPlacer::find_ignore_case(const Folder& folder, const std::string& name, struct stat& st)
{
    // One listing per folder while it is in use: extracting many new files into a large
    // folder must not read the folder once per file. A listing read by this command holds
    // every name the folder had then and every name the command has put there since, so a
    // name it lacks is not there, and the look-up costs no call (should another process add
    // the name meanwhile, the output still replaces it in one step, never writing through it).
    const std::string& key = folder.path().native();
    auto it = std::find_if(folder_names_.begin(), folder_names_.end(),
                           [&](const FolderNames& f) { return f.path == key; });
    if (it == folder_names_.end()) {
        if (::fstatat(folder.native_handle(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return name;
        if (folder_names_.size() == kListedFolderCount)
            folder_names_.pop_back();
        folder_names_.insert(folder_names_.begin(), FolderNames{key, list_names(folder)});
    } else if (it != folder_names_.begin()) {
        std::rotate(folder_names_.begin(), it, it + 1);
    }
    st.st_mode = 0;
    auto& names = folder_names_.front().names;
    const auto found = names.find(to_lower_utf8(name));
    if (found == names.end())
        return name;
    // Where both exist (a case-sensitive file system), the name as written is the one.
    if (found->second != name && ::fstatat(folder.native_handle(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return name;
    if (::fstatat(folder.native_handle(), found->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        st.st_mode = 0;
        names.erase(found);                    // gone since the listing
        return name;
    }
    return found->second;
}

std::unordered_map<std::string, std::string> OutputPlacer::list_names(const Folder& folder)
{
    std::unordered_map<std::string, std::string> names;
    for (std::string& candidate : folder_entry_names(folder.native_handle()))
        names.try_emplace(to_lower_utf8(candidate), std::move(candidate));
    return names;
}

void OutputPlacer::remember_name(const Folder& folder, const std::string& name)
{
    const std::string& key = folder.path().native();
    for (FolderNames& f : folder_names_)
        if (f.path == key) {
            f.names.try_emplace(to_lower_utf8(name), name);
            return;
        }
}

std::optional<std::vector<std::string>> OutputPlacer::output_parts(std::string_view arc, const std::string& name)
{
    std::string relative = name;
    if (!s_.path_prefix.empty())
        if (std::optional<std::string> rest = strip_path_prefix(relative, s_.path_prefix))
            relative = *rest;
    std::vector<std::string> parts = sanitize_entry_name(relative);
    if (s_.command == 'E' && !parts.empty())
        parts.erase(parts.begin(), parts.end() - 1);
    if (parts.empty()) {
        report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kPathOutside, {name});
        return std::nullopt;
    }
    for (std::string& p : parts) {
        if (s_.name_case == NameCase::kLower)
            p = to_lower_utf8(p);
        else if (s_.name_case == NameCase::kUpper)
            p = to_upper_utf8(p);
    }
    return parts;
}

std::optional<Folder> OutputPlacer::prepare_folders(std::string_view arc, const std::vector<std::string>& parts,
                                                    std::size_t count, bool* created_last)
{
    if (created_last != nullptr)
        *created_last = false;
    // The folders of the entry before stay open, from the destination down: the walk starts
    // below the components this entry shares with it. That is the walk from the destination
    // itself: what an entry creates or replaces lies in its own folder, and the folders
    // below it are walked again by the next entry (the kept ones end at that folder).
    std::size_t keep = 0;
    if (walked_.empty()) {
        Folder root;
        if (!root.open(dest_root_)) {
            report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kCannotCreateFolder, {dest_root_.string()});
            return std::nullopt;
        }
        walked_.push_back(std::move(root));
    } else {
        while (keep < walked_parts_.size() && keep < count && walked_parts_[keep] == parts[keep])
            ++keep;
    }
    walked_.resize(keep + 1);
    walked_parts_.resize(keep);
    auto fail = [&](int id, const fs::path& what) -> std::optional<Folder> {
        report_and_raise(host_, ErrorLevel::kWarning, arc, id, {what.string()});
        return std::nullopt;
    };
    Folder deep;                               // below the levels kept open
    const Folder* dir = &walked_.back();
    for (std::size_t i = keep; i < count; ++i) {
        struct stat st{};
        const std::string name = find_ignore_case(*dir, parts[i], st);
        const fs::path shown = dir->path() / name;
        Folder next;
        if (st.st_mode == 0) {
            if (::mkdirat(dir->native_handle(), name.c_str(), 0777) != 0 && errno != EEXIST) {
                const int err = errno;
                fail(msg::kCannotCreateFolder, shown);
                host_.report_detail(std::strerror(err));
                return std::nullopt;
            }
            if (created_last != nullptr && i + 1 == count)
                *created_last = true;
            remember_name(*dir, name);
            if (!next.open_child(*dir, name))
                return fail(msg::kCannotCreateFolder, shown);
        } else if (S_ISLNK(st.st_mode)) {
            // A link already in the destination is followed only while it stays inside it.
            std::error_code ec;
            const fs::path real = fs::canonical(shown, ec);
            if (ec || !is_inside(real, dest_root_))
                return fail(msg::kLinkOutside, shown);
            if (!next.open(real))
                return fail(msg::kCannotCreateFolder, shown);
        } else if (!S_ISDIR(st.st_mode) || !next.open_child(*dir, name)) {
            return fail(msg::kCannotCreateFolder, shown);
        }
        if (walked_.size() <= kKeptLevels) {
            walked_.push_back(std::move(next));
            walked_parts_.push_back(parts[i]);
            dir = &walked_.back();
        } else {
            deep = std::move(next);
            dir = &deep;
        }
    }
    if (dir == &deep)
        return deep;
    Folder handed;
    if (!handed.open_copy(*dir))
        return fail(msg::kCannotCreateFolder, dir->path());
    return handed;
}

bool OutputPlacer::make_folder(std::string_view arc, const std::vector<std::string>& parts, std::uint32_t dos_time,
                               unsigned host_os, std::uint32_t attributes)
{
    bool created = false;
    const std::optional<Folder> dir = prepare_folders(arc, parts, parts.size(), &created);
    if (!dir)
        return false;
    if (!created)
        return true;
    ::fchmod(dir->native_handle(), output_folder_mode(host_os, attributes, s_.keep_modes, umask_));
    const std::int64_t t = dos_time_to_unix(dos_time);
    const struct timespec times[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
    ::futimens(dir->native_handle(), times);
    return true;
}

std::optional<OutputPlacer::OutputTarget> OutputPlacer::choose_target(std::string_view arc, std::uint64_t size,
                                                                      std::uint32_t dos_time, const Folder& dir,
                                                                      std::vector<std::string>& parts)
{
    for (;;) {
        OutputTarget t;
        struct stat st{};
        t.name = find_ignore_case(dir, parts.back(), st);
        t.path = dir.path() / t.name;
        t.exists = st.st_mode != 0;
        if (!t.exists) {
            if (s_.freshen)
                return std::nullopt;                 // freshen takes no new files
            remember_name(dir, t.name);              // soon there (a look-up checks anyway)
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
        if ((s_.update || s_.freshen) && st.st_mtime >= dos_time_to_unix(dos_time))
            return std::nullopt;
        switch (replace_decision(t.path, size, dos_time, parts)) {
        case Replace::kYes: return t;
        case Replace::kNo: return std::nullopt;
        case Replace::kRenamed: continue;            // look at the new name
        }
    }
}

OutputPlacer::Replace OutputPlacer::replace_decision(const fs::path& target, std::uint64_t size,
                                                     std::uint32_t dos_time, std::vector<std::string>& parts)
{
    if (s_.overwrite == OverwriteMode::kNever || skip_all_)
        return Replace::kNo;
    if (s_.overwrite == OverwriteMode::kAlways || replace_all_ || s_.yes_to_all)
        return Replace::kYes;
    switch (host_.ask_replace(target.string(), size, dos_time)) {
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

ReplaceAnswer OutputPlacer::ask_replace_for(const std::string& name, std::uint64_t size, std::uint32_t dos_time)
{
    // The caller writes this file itself: no listing may take it for absent afterwards.
    folder_names_.clear();
    const std::vector<std::string> parts = sanitize_entry_name(name);
    if (parts.empty())
        return ReplaceAnswer::kNo;
    fs::path path = dest_root_;
    for (const std::string& p : parts)
        path /= p;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        return ReplaceAnswer::kYes;
    if (s_.overwrite == OverwriteMode::kNever || skip_all_)
        return ReplaceAnswer::kNo;
    if (s_.overwrite == OverwriteMode::kAlways || replace_all_ || s_.yes_to_all)
        return ReplaceAnswer::kYes;
    const ReplaceAnswer a = host_.ask_replace(path.string(), size, dos_time);
    if (a == ReplaceAnswer::kYesToAll)
        replace_all_ = true;
    if (a == ReplaceAnswer::kNoToAll)
        skip_all_ = true;
    return a;
}

bool OutputPlacer::create_output(std::string_view arc, const Folder& dir, const OutputTarget& target,
                                 const std::string& stem_name, File& out)
{
    if (out.create_unique(dir, temporary_stem(stem_name)))
        return true;
    const int err = errno;
    report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kCannotCreate, {target.path.string()});
    host_.report_detail(std::strerror(err));
    return false;
}

void OutputPlacer::set_time_and_mode(File& out, std::uint32_t dos_time, unsigned host_os, std::uint32_t attributes)
{
    out.set_time(dos_time_to_unix(dos_time));
    out.set_mode(file_mode(host_os, attributes));
}

unsigned OutputPlacer::file_mode(unsigned host_os, std::uint32_t attributes) const
{
    return output_file_mode(host_os, attributes, s_.keep_modes, umask_);
}

bool OutputPlacer::commit_output(std::string_view arc, const Folder& dir, const OutputTarget& target, File& out)
{
    if (!out.close()) {
        host_.report(arc, msg::kCloseError);
        out.remove_closed();
        error_exit(ErrorLevel::kWrite);
    }
    if (!out.rename_to(dir, target.name)) {
        const int err = errno;
        out.remove_closed();
        report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kCannotCreate, {target.path.string()});
        host_.report_detail(std::strerror(err));
        return false;
    }
    remember_name(dir, target.name);
    return true;
}

}  // namespace archiver::archive
