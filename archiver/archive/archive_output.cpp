#include "archiver/archive/archive_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace archiver::archive {

namespace {

constexpr std::size_t kBufferSize = 1u << 20;

std::uint64_t env_limit(const char* name)
{
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0')
        return UINT64_MAX;
    return std::strtoull(v, nullptr, 10);
}

}  // namespace

ArchiveOutput::ArchiveOutput(CommandHost& host, File& file, std::string display_name)
    : host_(host), file_(&file), display_name_(std::move(display_name)),
      fail_after_(env_limit("KELPAK_TEST_FAIL_WRITE_AFTER")),
      cancel_after_(env_limit("KELPAK_TEST_CANCEL_AFTER"))
{
    buffer_.reserve(kBufferSize);
}

void ArchiveOutput::fail()
{
    host_.report(display_name_, msg::kWriteError);
    error_exit(ErrorLevel::kWrite);
}

void ArchiveOutput::raw_write(std::uint64_t pos, const std::uint8_t* data, std::size_t size)
{
    if (pos + size > fail_after_)
        fail();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(file_->native_handle(), data + done, size - done,
                                   static_cast<off_t>(pos + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail();
        done += static_cast<std::size_t>(n);
    }
    written_ += size;
    if (written_ >= cancel_after_) {
        cancel_after_ = UINT64_MAX;
        host_.request_cancel();
    }
    host_.check_cancel();
}

void ArchiveOutput::flush()
{
    if (!buffer_.empty())
        raw_write(buffer_start_, buffer_.data(), buffer_.size());
    buffer_start_ += buffer_.size();
    buffer_.clear();
}

void ArchiveOutput::write(const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        if (buffer_.size() == kBufferSize)
            flush();
        const std::size_t n = std::min(size, kBufferSize - buffer_.size());
        buffer_.insert(buffer_.end(), p, p + n);
        p += n;
        size -= n;
    }
}

void ArchiveOutput::write_zeros(std::size_t size)
{
    static const std::uint8_t zeros[4096] = {};
    while (size > 0) {
        const std::size_t n = std::min(size, sizeof zeros);
        write(zeros, n);
        size -= n;
    }
}

void ArchiveOutput::write_at(std::uint64_t pos, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    // The part that lies before the buffer is already in the file.
    if (pos < buffer_start_) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer_start_ - pos));
        raw_write(pos, p, n);
        pos += n;
        p += n;
        size -= n;
    }
    if (size > 0)
        std::memcpy(buffer_.data() + (pos - buffer_start_), p, size);
}

void ArchiveOutput::rewind_to(std::uint64_t pos)
{
    if (pos >= buffer_start_) {
        buffer_.resize(static_cast<std::size_t>(pos - buffer_start_));
        return;
    }
    flush();
    buffer_start_ = pos;
}

void ArchiveOutput::rebind(File& file)
{
    buffer_.clear();
    buffer_start_ = 0;
    file_ = &file;
}

void ArchiveOutput::finish()
{
    flush();
    // Cut only what a rewind left beyond the end: some file systems (FAT through FUSE) refuse
    // every size change, even one that changes nothing.
    const bool too_long = file_->size() > buffer_start_;
    if ((too_long && ::ftruncate(file_->native_handle(), static_cast<off_t>(buffer_start_)) != 0) ||
        ::fsync(file_->native_handle()) != 0)
        fail();
}

}  // namespace archiver::archive
