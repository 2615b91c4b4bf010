#include "archiver/archive/scan_tree.h"

#include <algorithm>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archiver/archive/file.h"

namespace archiver::archive {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPathSize = 1023;

std::string extension_of(std::string_view name)
{
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return std::string(name.substr(dot + 1));
}

// A folder held open while its entries are looked at: fstatat() through its descriptor skips
// the walk of the whole path that stat() of each entry's path makes (a third of a scan's time
// on a tree of many small files).
class OpenFolder {
public:
    explicit OpenFolder(const fs::path& folder)
        : fd_(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~OpenFolder()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool is_open() const { return fd_ >= 0; }
    // The entries in name order, so that a scan is repeatable (none when it did not open).
    std::vector<std::string> names() const
    {
        if (fd_ < 0)
            return {};
        std::vector<std::string> out = folder_entry_names(fd_);
        std::sort(out.begin(), out.end());
        return out;
    }
    bool stat_of(const std::string& name, struct stat* st, bool follow) const
    {
        return ::fstatat(fd_, name.c_str(), st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    }

private:
    int fd_;
};

fs::path child(const fs::path& folder, const std::string& name)
{
    return folder.empty() ? fs::path(name) : folder / name;
}

}  // namespace

std::string join_entry_name(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty())
            out.push_back('\\');
        out += p;
    }
    return out;
}

SolidGroups SolidGroups::load(const fs::path& list_file)
{
    SolidGroups groups;
    std::ifstream in(list_file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == ';')
            continue;
        line.erase(0, start);
        if (line == "$default")
            groups.default_group_ = static_cast<int>(groups.patterns_.size());
        groups.patterns_.push_back(line);
    }
    return groups;
}

int SolidGroups::group_of(std::string_view name) const
{
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        const std::string& p = patterns_[i];
        if (p == "$default")
            continue;
        if (p.size() > 2 && p[0] == '*' && p[1] == '.' && !has_wildcards(p.substr(2))) {
            if (equal_ignore_case(extension_of(name), p.substr(2)))
                return static_cast<int>(i);
        } else if (wildcard_match(p, name)) {
            return static_cast<int>(i);
        }
    }
    return default_group_;
}

std::vector<WorkItem> ScanTree::scan()
{
    for (const std::string& x : settings_.exclusions)
        exclusions_.push_back(make_mask(x));
    for (const std::string& a : settings_.arguments)
        scan_argument(a);
    host_.show_status(msg::kFilesFound, std::to_string(file_count_));
    return std::move(items_);
}

std::string ScanTree::entry_name_for(const fs::path& path, std::size_t base_size) const
{
    std::string s = path.string();
    switch (settings_.path_mode) {
    case PathMode::kFull: break;
    case PathMode::kNameOnly: s = path.filename().string(); break;
    case PathMode::kWithoutBase: s = s.substr(std::min(base_size, s.size())); break;
    }
    // -cl / -cu shape the names found; a -ap prefix stays as it was typed.
    if (settings_.name_case == 1)
        s = to_lower_utf8(s);
    else if (settings_.name_case == 2)
        s = to_upper_utf8(s);
    std::vector<std::string> parts = sanitize_entry_name(s);
    if (!settings_.path_prefix.empty()) {
        std::vector<std::string> prefix = sanitize_entry_name(settings_.path_prefix);
        prefix.insert(prefix.end(), parts.begin(), parts.end());
        parts = std::move(prefix);
    }
    return join_entry_name(parts);
}

bool ScanTree::is_excluded(const std::string& entry_name, const fs::path& path) const
{
    const std::string plain = path.string();
    for (const EntryMask& m : exclusions_)
        if (mask_matches(m, entry_name) || mask_matches(m, plain))
            return true;
    return false;
}

bool ScanTree::add_found(const fs::path& path, std::size_t base_size, const struct ::stat* known)
{
    if (path.native().size() > kMaxPathSize) {
        report_and_raise(host_, ErrorLevel::kFatal, {}, msg::kPathTooLong);
        error_exit(ErrorLevel::kFatal);
    }
    struct stat st{};
    if (known != nullptr)
        st = *known;
    else if (::stat(path.c_str(), &st) != 0)
        return false;
    const bool folder = S_ISDIR(st.st_mode);
    if (!folder && !S_ISREG(st.st_mode))
        return false;                                 // devices, FIFOs, sockets are not data
    if (settings_.archive_id && st.st_dev == settings_.archive_id->first &&
        st.st_ino == settings_.archive_id->second)
        return true;                                  // the archive itself: found, not added
    WorkItem item;
    item.path = path;
    item.entry_name = entry_name_for(path, base_size);
    if (item.entry_name.empty())
        return true;
    if (is_excluded(item.entry_name, path))
        return true;
    if (!folder) {
        if (settings_.older_than && st.st_mtime > *settings_.older_than)
            return true;
        if (settings_.newer_than && st.st_mtime < *settings_.newer_than)
            return true;
    }
    item.size = folder ? 0 : static_cast<std::uint64_t>(st.st_size);
    item.mode = st.st_mode;
    item.mtime = st.st_mtime;
    item.is_folder = folder;
    item.base_size = base_size;
    item.scan_seq = items_.size();
    items_.push_back(std::move(item));
    if (!folder && on_file_)
        on_file_(items_.back());
    if (!folder && ++file_count_ % 16 == 0)
        host_.show_status(msg::kFilesFound, std::to_string(file_count_));
    return true;
}

void ScanTree::enumerate(const fs::path& folder, const std::string& mask, bool recurse,
                         std::size_t base_size, bool* found)
{
    host_.check_cancel();
    std::vector<fs::path> subfolders;
    {
        const OpenFolder open_folder(folder);
        if (!open_folder.is_open())
            return;
        for (const std::string& name : open_folder.names()) {
            struct stat lst{};
            if (!open_folder.stat_of(name, &lst, /*follow=*/false))
                continue;
            const bool real_folder = S_ISDIR(lst.st_mode);
            if (wildcard_match(mask, name)) {
                // What lstat() said is what stat() says of anything but a link.
                const bool is_link = S_ISLNK(lst.st_mode);
                struct stat st = lst;
                const bool exists = !is_link || open_folder.stat_of(name, &st, /*follow=*/true);
                const bool is_folder = exists && S_ISDIR(st.st_mode);
                // A folder the mask names is an item of its own only while recursing with "*"
                // (its files are found anyway); a file always is.
                if (!is_folder || (recurse && mask == "*" && real_folder))
                    if (add_found(child(folder, name), base_size, exists ? &st : nullptr))
                        *found = true;
            }
            if (recurse && real_folder)
                subfolders.push_back(child(folder, name));
        }
    }
    for (const fs::path& sub : subfolders)
        enumerate(sub, mask, recurse, base_size, found);
}

void ScanTree::scan_argument(const std::string& raw)
{
    std::string argument = raw;
    std::replace(argument.begin(), argument.end(), '\\', '/');
    std::size_t slash = argument.find_last_of('/');
    std::string name = slash == std::string::npos ? argument : argument.substr(slash + 1);
    if (name.empty()) {
        argument += "*";
        name.assign(1, '*');
    } else if (name == "." || name == "..") {
        argument += "/*";
        name.assign(1, '*');
    }
    slash = argument.find_last_of('/');
    const std::size_t base_size = slash == std::string::npos ? 0 : slash + 1;
    const fs::path folder = base_size == 0 ? fs::path() : fs::path(argument.substr(0, base_size));
    bool found = false;

    if (!has_wildcards(name)) {
        fs::path path = child(folder, name);
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0) {
            // Not as written: a name that differs only in case is the same file here.
            for (const std::string& n : OpenFolder(folder).names())
                if (equal_ignore_case(n, name)) {
                    path = child(folder, n);
                    break;
                }
        }
        const bool exists = ::stat(path.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) {
            found = add_found(path, base_size);
            enumerate(path, "*", settings_.recurse == 1, base_size, &found);
            found = true;
        } else if (settings_.recurse == 1) {
            enumerate(folder, path.filename().string(), true, base_size, &found);
        } else if (exists) {
            found = add_found(path, base_size);
        }
    } else {
        enumerate(folder, name, settings_.recurse != 0, base_size, &found);
    }
    if (!found)
        report_and_raise(host_, ErrorLevel::kWarning, {}, msg::kCannotOpen, {raw});
}

}  // namespace archiver::archive
