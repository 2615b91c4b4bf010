#include "archiver/archive/file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace archiver::archive {

Folder::~Folder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Folder::Folder(Folder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_))
{
    other.fd_ = -1;
}

Folder& Folder::operator=(Folder&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

bool Folder::open(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    path_ = path;
    return true;
}

bool Folder::open_child(const Folder& parent, const std::string& name)
{
    const int fd = ::openat(parent.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    path_ = parent.path_ / name;
    return true;
}

File::~File()
{
    if (created_)
        close_and_delete();
    else if (fd_ >= 0)
        ::close(fd_);
    if (dir_fd_ >= 0)
        ::close(dir_fd_);
}

File::OpenResult File::open_read(const std::filesystem::path& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? OpenResult::kMissing : OpenResult::kFailed;
    if (!S_ISREG(st.st_mode))
        return OpenResult::kNotRegular;
    // O_NONBLOCK: should the name be swapped for a FIFO after the check, open still returns.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return OpenResult::kFailed;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return OpenResult::kNotRegular;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    created_ = false;
    path_ = path;
    return OpenResult::kOk;
}

std::string temporary_stem(const std::string& name)
{
    constexpr std::size_t kKeptNameSize = 64;
    std::size_t kept = std::min(name.size(), kKeptNameSize);
    while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
        --kept;                                     // not inside a UTF-8 sequence
    std::string stem = ".";
    stem.append(name, 0, kept);
    stem += ".kelpak-";
    return stem;
}

bool File::create_unique(const Folder& folder, const std::string& stem)
{
    static std::uint32_t counter = 0;
    const int dir_fd = ::fcntl(folder.native_handle(), F_DUPFD_CLOEXEC, 0);
    if (dir_fd < 0)
        return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Unique enough: process, time and a counter; O_EXCL settles any clash.
        const auto mix = static_cast<std::uint32_t>(::getpid()) * 2654435761u ^
                         static_cast<std::uint32_t>(::time(nullptr)) ^ (++counter * 40503u);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", mix);
        const std::string name = stem + suffix;
        const int fd = ::openat(dir_fd, name.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fd_ = fd;
            created_ = true;
            dir_fd_ = dir_fd;
            name_ = name;
            path_ = folder.path() / name;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    const int err = errno;
    ::close(dir_fd);
    errno = err;
    return false;
}

bool File::rename_in_folder(const std::string& name)
{
    if (dir_fd_ < 0)
        return false;
    if (::renameat(dir_fd_, name_.c_str(), dir_fd_, name.c_str()) != 0)
        return false;
    name_ = name;
    path_ = path_.parent_path() / name;
    return true;
}

void File::remove_closed()
{
    if (fd_ >= 0 || name_.empty())
        return;
    if (dir_fd_ >= 0)
        ::unlinkat(dir_fd_, name_.c_str(), 0);
    else
        ::unlink(path_.c_str());
}

bool File::create(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return false;
    fd_ = fd;
    created_ = true;
    path_ = path;
    return true;
}

std::int64_t File::read_at(std::uint64_t offset, void* buffer, std::size_t size)
{
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

bool File::write(const void* buffer, std::size_t size)
{
    const auto* in = static_cast<const unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::write(fd_, in, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        in += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool File::write_at(std::uint64_t offset, const void* buffer, std::size_t size)
{
    const auto* in = static_cast<const unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, in, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        in += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::uint64_t File::size() const
{
    struct stat st{};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

bool File::set_time(std::int64_t seconds)
{
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                      {static_cast<time_t>(seconds), 0}};
    return ::futimens(fd_, times) == 0;
}

bool File::set_mode(unsigned mode)
{
    return ::fchmod(fd_, static_cast<mode_t>(mode)) == 0;
}

bool File::close()
{
    if (fd_ < 0)
        return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    created_ = false;
    return rc == 0;
}

void File::close_and_delete()
{
    if (!created_) {
        close();
        return;
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (dir_fd_ >= 0)
        ::unlinkat(dir_fd_, name_.c_str(), 0);
    else
        ::unlink(path_.c_str());
    created_ = false;
}

}  // namespace archiver::archive
