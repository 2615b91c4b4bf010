#include "archiver/archive/file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace archiver::archive {

Folder::Descriptor::~Descriptor()
{
    ::close(fd);
}

Folder::~Folder() = default;

Folder::Folder(Folder&& other) noexcept
    : descriptor_(std::move(other.descriptor_)), fd_(other.fd_), path_(std::move(other.path_))
{
    other.fd_ = -1;
}

Folder& Folder::operator=(Folder&& other) noexcept
{
    if (this != &other) {
        descriptor_ = std::move(other.descriptor_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

std::vector<std::string> folder_entry_names(int dir_fd)
{
    std::vector<std::string> names;
    // A descriptor of its own: closedir() closes the one it reads.
    const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

void Folder::adopt(int fd)
{
    descriptor_ = std::make_shared<const Descriptor>(fd);
    fd_ = fd;
}

bool Folder::open(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    adopt(fd);
    path_ = path;
    return true;
}

bool Folder::open_child(const Folder& parent, const std::string& name)
{
    const int fd = ::openat(parent.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::filesystem::path path = parent.path_ / name;
    adopt(fd);
    path_ = std::move(path);
    return true;
}

bool Folder::open_copy(const Folder& other)
{
    if (!other.is_open())
        return false;
    descriptor_ = other.descriptor_;
    fd_ = other.fd_;
    path_ = other.path_;
    return true;
}

File::~File()
{
    if (created_)
        close_and_delete();
    else if (fd_ >= 0 && !is_temporary_)
        ::close(fd_);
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
    read_ahead_.clear();
    read_ahead_pos_ = 0;
    return OpenResult::kOk;
}

bool File::create_unique(const Folder& folder, const std::string& stem)
{
    if (const int err = temp_.create(folder.native_handle(), stem); err != 0) {
        errno = err;
        return false;
    }
    fd_ = temp_.fd();
    created_ = true;
    is_temporary_ = true;
    path_ = folder.path() / (temp_.name().empty() ? stem : temp_.name());
    return true;
}

bool File::rename_in_folder(const std::string& name)
{
    return rename_into(temp_.folder_fd(), path_.parent_path(), name);
}

bool File::rename_to(const Folder& folder, const std::string& name)
{
    return rename_into(folder.native_handle(), folder.path(), name);
}

bool File::rename_into(int dir_fd, const std::filesystem::path& folder_path, const std::string& name)
{
    if (!is_temporary_ || !temp_.is_pending()) {
        errno = EINVAL;
        return false;
    }
    if (const int err = temp_.publish(dir_fd, name); err != 0) {
        errno = err;
        return false;
    }
    path_ = folder_path / name;
    created_ = false;                                // from now on it is the user's file
    if (fd_ < 0)                                     // closed before: now the descriptor goes
        return temp_.close() == 0;
    return true;
}

void File::remove_closed()
{
    if (fd_ < 0 && is_temporary_)
        temp_.discard();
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
    constexpr std::size_t kReadAheadSize = 64 * 1024;
    if (size == 0)
        return 0;                                    // (an empty destination may be null)
    if (created_ || is_temporary_ || size >= kReadAheadSize / 2)
        return read_direct(offset, buffer, size);
    const bool cached = offset >= read_ahead_pos_ && offset + size <= read_ahead_pos_ + read_ahead_.size();
    if (!cached) {
        read_ahead_.resize(kReadAheadSize);
        const std::int64_t n = read_direct(offset, read_ahead_.data(), kReadAheadSize);
        read_ahead_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        read_ahead_pos_ = offset;
        if (n < 0)
            return -1;
        size = std::min(size, read_ahead_.size());   // fewer at the end of the file
    }
    std::memcpy(buffer, read_ahead_.data() + (offset - read_ahead_pos_), size);
    return static_cast<std::int64_t>(size);
}

std::int64_t File::read_direct(std::uint64_t offset, void* buffer, std::size_t size)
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
    // The read-ahead's 64 KB go with the descriptor: a closed source waiting for its turn
    // (thousands of them while many small files are packed ahead) holds nothing.
    std::vector<unsigned char>().swap(read_ahead_);
    read_ahead_pos_ = 0;
    if (fd_ < 0)
        return true;
    const int fd = fd_;
    created_ = false;
    fd_ = -1;
    if (is_temporary_)                               // a pending one closes when renamed
        return temp_.is_pending() || temp_.close() == 0;
    return ::close(fd) == 0;
}

void File::close_and_delete()
{
    if (!created_) {
        close();
        return;
    }
    created_ = false;
    if (is_temporary_) {
        fd_ = -1;
        temp_.discard();
        return;
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
}

}  // namespace archiver::archive
