#include "archiver/engine/memory_stream_io.h"

#include <algorithm>
#include <cstring>

namespace archiver::engine {

void MemoryStreamIO::set_input(std::vector<std::uint8_t> input)
{
    input_ = std::move(input);
    pos_ = 0;
}

void MemoryStreamIO::rewind()
{
    pos_ = 0;
    output_.clear();
    write_count_ = 0;
}

std::int64_t MemoryStreamIO::read(std::uint8_t* buffer, std::size_t size)
{
    if (pos_ >= fail_at_)
        return -1;
    std::size_t n = std::min(size, input_.size() - pos_);
    if (piece_size_ != 0)
        n = std::min(n, piece_size_);
    if (fail_at_ != kNever)
        n = std::min(n, fail_at_ - pos_);
    if (n != 0)
        std::memcpy(buffer, input_.data() + pos_, n);
    pos_ += n;
    return static_cast<std::int64_t>(n);
}

void MemoryStreamIO::write(const std::uint8_t* buffer, std::size_t size)
{
    output_.insert(output_.end(), buffer, buffer + size);
    ++write_count_;
}

std::int64_t MemoryStreamIO::pack_read(std::uint8_t* buffer, std::size_t size) { return read(buffer, size); }
void MemoryStreamIO::pack_write(const std::uint8_t* buffer, std::size_t size) { write(buffer, size); }
std::int64_t MemoryStreamIO::unpack_read(std::uint8_t* buffer, std::size_t size) { return read(buffer, size); }
void MemoryStreamIO::unpack_write(const std::uint8_t* buffer, std::size_t size) { write(buffer, size); }

}  // namespace archiver::engine
