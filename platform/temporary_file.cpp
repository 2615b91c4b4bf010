#include "platform/temporary_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view kBesideMarker = ".kelpak-";
constexpr std::size_t kSuffixDigits = 6;

// ZVIT_NAMED_TEMPORARIES=1 makes every temporary a named one, as on a file system without
// O_TMPFILE, so the fallback is tested on any machine.
bool named_forced()
{
    const char* value = std::getenv("ZVIT_NAMED_TEMPORARIES");
    return value != nullptr && value[0] == '1';
}

std::string named_temporary(std::string_view stem)
{
    static std::atomic<std::uint32_t> counter{0};
    const auto mix = (static_cast<std::uint32_t>(::time(nullptr)) * 2654435761u) ^
                     (++counter * 40503u) ^ static_cast<std::uint32_t>(::clock());
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%ld-%06x", static_cast<long>(::getpid()), mix & 0xFFFFFFu);
    return std::string(stem) + suffix;
}

// Opens `name` new in `dir_fd`, retrying on a clash. Returns the descriptor or -1 (errno set).
int create_named(int dir_fd, std::string_view stem, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = named_temporary(stem);
        const int fd = ::openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Links the unnamed file `fd` as `name` in `dir_fd`; fails with EEXIST when the name is taken.
// AT_EMPTY_PATH needs a capability most users lack; the /proc link works for everyone.
int link_unnamed(int fd, int dir_fd, const std::string& name)
{
    if (::linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno == EEXIST)
        return EEXIST;
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, proc_path, dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

bool is_running(pid_t pid)
{
    return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM;
}

// The folders already cleaned in this run, the few last used: extraction visits one folder
// after another, so a short list keeps the cost at one listing per folder without growing
// with the number of folders.
class CleanedFolders {
public:
    // True when the folder was not cleaned yet (and is now taken as cleaned).
    bool first_visit(int dir_fd)
    {
        struct stat st{};
        if (::fstat(dir_fd, &st) != 0)
            return false;
        const Key key{st.st_dev, st.st_ino};
        std::lock_guard lock(mutex_);
        if (std::find(keys_.begin(), keys_.end(), key) != keys_.end())
            return false;
        keys_[next_] = key;
        next_ = (next_ + 1) % keys_.size();
        return true;
    }

private:
    using Key = std::pair<dev_t, ino_t>;
    std::mutex mutex_;
    std::array<Key, 16> keys_{};
    std::size_t next_ = 0;
};

CleanedFolders& cleaned_folders()
{
    static CleanedFolders folders;
    return folders;
}

}  // namespace

std::string temporary_stem(const std::string& name)
{
    constexpr std::size_t kKeptNameSize = 64;
    std::size_t kept = std::min(name.size(), kKeptNameSize);
    while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
        --kept;                                     // not inside a UTF-8 sequence
    std::string stem = ".";
    stem.append(name, 0, kept);
    stem += kBesideMarker;
    return stem;
}

mode_t current_umask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

std::optional<pid_t> temporary_owner(std::string_view name)
{
    std::string_view tail;
    if (name.substr(0, kArchiveTemporaryStem.size()) == kArchiveTemporaryStem) {
        tail = name.substr(kArchiveTemporaryStem.size());
    } else if (!name.empty() && name[0] == '.') {
        const std::size_t marker = name.rfind(kBesideMarker);
        if (marker == std::string_view::npos || marker == 0)
            return std::nullopt;
        tail = name.substr(marker + kBesideMarker.size());
    } else {
        return std::nullopt;
    }
    // <pid>-<six hex digits>
    const std::size_t dash = tail.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10 || tail.size() != dash + 1 + kSuffixDigits)
        return std::nullopt;
    long pid = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (tail[i] < '0' || tail[i] > '9')
            return std::nullopt;
        pid = pid * 10 + (tail[i] - '0');
    }
    for (std::size_t i = dash + 1; i < tail.size(); ++i) {
        const char c = tail[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }
    if (pid <= 0 || pid > 0x7FFFFFFF)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

void remove_stale_temporaries(int dir_fd)
{
    const int list_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0)
        return;
    DIR* dir = ::fdopendir(list_fd);
    if (dir == nullptr) {
        ::close(list_fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<pid_t> owner = temporary_owner(entry->d_name);
        if (!owner || is_running(*owner))
            continue;
        struct stat st{};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

TemporaryFile::~TemporaryFile()
{
    discard();
    if (fd_ >= 0)
        ::close(fd_);
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), dir_fd_(std::exchange(other.dir_fd_, -1)),
      stem_(std::move(other.stem_)), name_(std::move(other.name_))
{
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept
{
    if (this != &other) {
        discard();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        dir_fd_ = std::exchange(other.dir_fd_, -1);
        stem_ = std::move(other.stem_);
        name_ = std::move(other.name_);
    }
    return *this;
}

int TemporaryFile::create(int dir_fd, std::string_view stem)
{
    discard();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    const int dup_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (dup_fd < 0)
        return errno;
    if (cleaned_folders().first_visit(dup_fd))
        remove_stale_temporaries(dup_fd);
    name_.clear();
    int fd = named_forced() ? -1 : ::openat(dup_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        fd = create_named(dup_fd, stem, name_);
    if (fd < 0) {
        const int err = errno;
        ::close(dup_fd);
        name_.clear();
        return err;
    }
    fd_ = fd;
    dir_fd_ = dup_fd;
    stem_ = stem;
    return 0;
}

int TemporaryFile::publish(int target_dir_fd, const std::string& name)
{
    if (!is_pending())
        return EINVAL;
    if (name_.empty()) {
        if (fd_ < 0)
            return EBADF;
        // A free name takes the link at once; an existing file is replaced by a rename from a
        // named link, the one instant a kill leaves a (stale, process-named) temporary.
        int err = link_unnamed(fd_, target_dir_fd, name);
        if (err == EEXIST) {
            std::string linked;
            for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
                linked = named_temporary(stem_);
                err = link_unnamed(fd_, target_dir_fd, linked);
            }
            if (err == 0 && ::renameat(target_dir_fd, linked.c_str(), target_dir_fd, name.c_str()) != 0) {
                err = errno;
                ::unlinkat(target_dir_fd, linked.c_str(), 0);
            }
        }
        if (err != 0)
            return err;
    } else if (::renameat(dir_fd_, name_.c_str(), target_dir_fd, name.c_str()) != 0) {
        return errno;
    }
    ::close(dir_fd_);
    dir_fd_ = -1;
    name_ = name;
    return 0;
}

int TemporaryFile::close()
{
    if (fd_ < 0)
        return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    if (is_pending() && name_.empty()) {
        ::close(dir_fd_);
        dir_fd_ = -1;
    }
    return rc == 0 ? 0 : errno;
}

void TemporaryFile::discard()
{
    if (fd_ >= 0 && is_pending()) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!is_pending())
        return;
    if (!name_.empty())
        ::unlinkat(dir_fd_, name_.c_str(), 0);
    ::close(dir_fd_);
    dir_fd_ = -1;
    name_.clear();
}

}  // namespace platform
