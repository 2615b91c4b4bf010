#include "archiver/archive/data_channel.h"

#include <algorithm>

#include "archiver/archive/legacy_format.h"
#include "archiver/engine/crc32.h"

namespace archiver::archive {

void DataChannel::reset()
{
    archive_ = nullptr;
    memory_source_ = nullptr;
    read_pos_ = 0;
    packed_left_ = 0;
    dest_file_ = nullptr;
    dest_memory_ = nullptr;
    memory_capacity_ = 0;
    write_limit_ = UINT64_MAX;
    test_mode_ = false;
    skip_mode_ = false;
    progress_ = false;
    legacy_checksum_ = false;
    crc_ = engine::kCrcInit;
    read_ = 0;
    written_ = 0;
    packed_total_ = 0;
    continues_ = false;
    volumes_ = nullptr;
    packed_crc_ = engine::kCrcInit;
    cipher_.set_password(0, {});
    stage_pos_ = stage_size_ = 0;
}

void DataChannel::set_cipher(int version, std::string_view password)
{
    cipher_.set_password(version, password);
    stage_pos_ = stage_size_ = 0;
}

void DataChannel::set_source(Archive& archive, std::uint64_t data_pos, std::uint64_t packed_size)
{
    archive_ = &archive;
    read_pos_ = data_pos;
    packed_left_ = packed_size;
    packed_total_ = packed_size;
}

void DataChannel::continue_source(Archive& archive, std::uint64_t data_pos, std::uint64_t packed_size,
                                  bool continues)
{
    archive_ = &archive;
    read_pos_ = data_pos;
    packed_left_ = packed_size;
    packed_total_ += packed_size;
    continues_ = continues;
    packed_crc_ = engine::kCrcInit;
}

void DataChannel::copy_stored(std::uint64_t unpacked_size)
{
    std::vector<std::uint8_t> piece(64 * 1024);
    std::uint64_t left = unpacked_size;
    while (left > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        const std::int64_t n = unpack_read(piece.data(), want);
        if (n <= 0)
            break;
        unpack_write(piece.data(), static_cast<std::size_t>(n));
        left -= static_cast<std::uint64_t>(n);
    }
}

std::int64_t DataChannel::pack_read(std::uint8_t*, std::size_t)
{
    return 0;   // the reading side feeds no compressor yet
}

void DataChannel::pack_write(const std::uint8_t*, std::size_t) {}

std::int64_t DataChannel::unpack_read(std::uint8_t* buffer, std::size_t size)
{
    host_.check_cancel();
    const int version = cipher_.crypt_version();
    if (version == 0)
        return read_packed(buffer, size);
    if (version < 20) {
        const std::int64_t n = read_packed(buffer, size);
        if (n > 0)
            cipher_.decrypt(buffer, static_cast<std::size_t>(n));
        return n;
    }
    // The block cipher deciphers whole 16-byte blocks in stream order.
    constexpr std::size_t kBlock = engine::CipherState::kBlockSize;
    std::size_t done = 0;
    if (stage_pos_ < stage_size_) {
        done = std::min(size, stage_size_ - stage_pos_);
        std::copy_n(stage_ + stage_pos_, done, buffer);
        stage_pos_ += done;
        return static_cast<std::int64_t>(done);
    }
    if (size >= kBlock) {
        const std::int64_t n = read_packed(buffer, size / kBlock * kBlock);
        if (n > 0) {
            const std::size_t whole = static_cast<std::size_t>(n) / kBlock * kBlock;
            if (whole > 0)
                cipher_.decrypt(buffer, whole);
            // A truncated archive may end inside a block: those bytes stay as read.
        }
        return n;
    }
    std::fill(std::begin(stage_), std::end(stage_), 0);
    const std::int64_t n = read_packed(stage_, kBlock);
    if (n <= 0)
        return n;
    cipher_.decrypt(stage_, kBlock);
    stage_size_ = static_cast<std::size_t>(n);
    stage_pos_ = std::min(size, stage_size_);
    std::copy_n(stage_, stage_pos_, buffer);
    return static_cast<std::int64_t>(stage_pos_);
}

std::int64_t DataChannel::read_packed(std::uint8_t* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        if (packed_left_ == 0) {
            if (!continues_ || volumes_ == nullptr || memory_source_ != nullptr)
                break;
            continues_ = false;                // the switch sets it again for the next part
            if (!volumes_->next_part(~packed_crc_))
                break;
            continue;
        }
        const std::int64_t n = read_part(buffer + done, size - done);
        if (n <= 0) {
            if (packed_left_ == 0)
                continue;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t DataChannel::read_part(std::uint8_t* buffer, std::size_t size)
{
    if (packed_left_ == 0 || size == 0)
        return 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, packed_left_));
    if (memory_source_ != nullptr) {
        std::copy_n(memory_source_->data() + read_pos_, want, buffer);
        read_pos_ += want;
        packed_left_ -= want;
        read_ += want;
        return static_cast<std::int64_t>(want);
    }
    if (archive_ == nullptr)
        return 0;
    const std::int64_t n = archive_->file().read_at(read_pos_, buffer, want);
    if (n < 0) {
        report_and_raise(host_, ErrorLevel::kFatal, archive_->display_name(), msg::kReadError);
        error_exit(ErrorLevel::kFatal);
    }
    if (n == 0) {
        // The volume ends early: this part's data ends here. When the part continues, the
        // next volume still follows, and the part's check reports the damage.
        packed_left_ = 0;
        return 0;
    }
    if (continues_)
        packed_crc_ = engine::crc32_update(packed_crc_, buffer, static_cast<std::size_t>(n));
    read_pos_ += static_cast<std::uint64_t>(n);
    packed_left_ -= static_cast<std::uint64_t>(n);
    read_ += static_cast<std::uint64_t>(n);
    if (progress_) {
        host_.show_progress(read_, packed_total_);
        if (overall_total_ != 0)
            host_.show_overall(std::min(overall_before_ + read_pos_, overall_total_), overall_total_);
    }
    return n;
}

void DataChannel::unpack_write(const std::uint8_t* buffer, std::size_t size)
{
    host_.check_cancel();
    if (written_ >= write_limit_)
        return;
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, write_limit_ - written_));
    written_ += size;
    if (skip_mode_)
        return;
    crc_ = legacy_checksum_ ? legacy_checksum_update(static_cast<std::uint16_t>(crc_), buffer, size)
                            : engine::crc32_update(crc_, buffer, size);
    if (dest_memory_ != nullptr) {
        if (dest_memory_->size() + size <= memory_capacity_)
            dest_memory_->insert(dest_memory_->end(), buffer, buffer + size);
        return;
    }
    if (test_mode_ || dest_file_ == nullptr)
        return;
    if (!dest_file_->write(buffer, size)) {
        host_.report(archive_ != nullptr ? archive_->display_name() : std::string(),
                     msg::kWriteError);
        error_exit(ErrorLevel::kWrite);
    }
}

}  // namespace archiver::archive
