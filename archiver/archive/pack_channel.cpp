#include "archiver/archive/pack_channel.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "archiver/engine/crc32.h"

namespace archiver::archive {

void PackChannel::start_source(SourceResult* result)
{
    result_ = result;
    if (result_ != nullptr)
        *result_ = SourceResult{};
    source_crc_ = engine::kCrcInit;
    source_count_ = 0;
}

void PackChannel::set_file_source(File& file, std::uint64_t limit, SourceResult* result)
{
    source_ = Source::kFile;
    file_ = &file;
    limit_ = limit;
    start_source(result);
}

void PackChannel::set_memory_source(const std::uint8_t* data, std::size_t size, SourceResult* result)
{
    source_ = Source::kMemory;
    memory_ = data;
    memory_size_ = size;
    start_source(result);
}

void PackChannel::set_packed_source(Archive& archive, std::uint64_t data_pos, const FileHeader& h)
{
    archive_ = &archive;
    read_pos_ = data_pos;
    packed_left_ = h.packed_size;
    decode_limit_ = h.unpacked_size;
    decoded_ = 0;
    decoded_crc_ = engine::kCrcInit;
    pieces_.clear();
    piece_index_ = piece_offset_ = 0;
}

void PackChannel::set_decoder_source(engine::Unpack& decoder, Archive& archive,
                                     std::uint64_t data_pos, const FileHeader& h, bool solid,
                                     SourceResult* result)
{
    source_ = Source::kDecoder;
    decoder_ = &decoder;
    decoder_solid_ = solid;
    decoder_current_ = h.unpack_version > kLastOldMethodVersion;
    decoder_started_ = false;
    set_packed_source(archive, data_pos, h);
    start_source(result);
}

std::pair<std::uint32_t, std::uint64_t> PackChannel::decode_discarding(engine::Unpack& decoder,
                                                                       Archive& archive,
                                                                       std::uint64_t data_pos,
                                                                       const FileHeader& h,
                                                                       bool solid)
{
    set_packed_source(archive, data_pos, h);
    recording_ = false;
    decoder.set_paused(false);
    const std::uint64_t cap = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    decoder.set_bytes_left(static_cast<std::int64_t>(std::min(h.unpacked_size, cap)));
    decoder.unpack(h.unpack_version > kLastOldMethodVersion, solid);
    archive_ = nullptr;
    return {~decoded_crc_, decoded_};
}

void PackChannel::end_source()
{
    if (result_ != nullptr && !result_->done) {
        result_->done = true;
        result_->crc = ~source_crc_;
        result_->size = source_count_;
    }
}

std::int64_t PackChannel::read_decoder(std::uint8_t* buffer, std::size_t size)
{
    for (;;) {
        while (piece_index_ < pieces_.size()) {
            const auto& [data, length] = pieces_[piece_index_];
            if (piece_offset_ < length) {
                const std::size_t n = std::min(size, length - piece_offset_);
                std::memcpy(buffer, data + piece_offset_, n);
                piece_offset_ += n;
                return static_cast<std::int64_t>(n);
            }
            ++piece_index_;
            piece_offset_ = 0;
        }
        pieces_.clear();
        piece_index_ = piece_offset_ = 0;
        if (decoder_started_ && !decoder_->is_paused())
            return 0;
        recording_ = true;
        if (!decoder_started_) {
            decoder_started_ = true;
            decoder_->set_paused(false);
            const std::uint64_t cap = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            decoder_->set_bytes_left(static_cast<std::int64_t>(std::min(decode_limit_, cap)));
            decoder_->unpack(decoder_current_, decoder_solid_);
        } else {
            decoder_->unpack(decoder_current_, decoder_solid_);
        }
        recording_ = false;
        if (pieces_.empty()) {
            // Nothing more came: the entry is complete (or its input ended).
            decoder_->set_paused(false);
            return 0;
        }
    }
}

std::int64_t read_file_source(File& file, std::uint64_t count, std::uint64_t limit,
                              std::uint8_t* buffer, std::size_t size, SourceResult* result)
{
    const std::uint64_t left = limit - count;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
    if (want == 0) {
        // At the size seen when scanning: a file that has grown meanwhile is cut here.
        std::uint8_t probe = 0;
        if (result != nullptr && !result->done && file.read_at(count, &probe, 1) > 0)
            result->changed = true;
        return 0;
    }
    const std::int64_t n = file.read_at(count, buffer, want);
    if (n == 0 && result != nullptr && !result->done)
        result->changed = true;     // shorter than when it was scanned
    return n;
}

void PackChannel::show_source_progress(std::uint64_t read, std::uint64_t limit)
{
    if (read > relayed_shown_) {
        progress_done_ += read - relayed_shown_;
        relayed_shown_ = read;
    }
    host_.show_progress(read, limit);
    if (progress_total_ != 0)
        host_.show_overall(std::min(progress_done_, progress_total_), progress_total_);
}

void PackChannel::show_written_progress(std::uint64_t bytes, std::uint64_t file_done, std::uint64_t file_size)
{
    progress_done_ += bytes;
    host_.show_progress(file_done, file_size);
    if (progress_total_ != 0)
        host_.show_overall(std::min(progress_done_, progress_total_), progress_total_);
}

std::int64_t PackChannel::pack_read(std::uint8_t* buffer, std::size_t size)
{
    host_.check_cancel();
    std::int64_t n = 0;
    switch (source_) {
    case Source::kNone:
        break;
    case Source::kMemory: {
        const std::size_t left = memory_size_ - static_cast<std::size_t>(source_count_);
        n = static_cast<std::int64_t>(std::min(size, left));
        std::memcpy(buffer, memory_ + source_count_, static_cast<std::size_t>(n));
        break;
    }
    case Source::kFile:
        n = read_file_source(*file_, source_count_, limit_, buffer, size, result_);
        if (n < 0) {
            host_.report({}, msg::kReadError);
            error_exit(ErrorLevel::kFatal);
        }
        break;
    case Source::kDecoder:
        n = read_decoder(buffer, size);
        break;
    }
    if (n <= 0) {
        end_source();
        return 0;
    }
    source_crc_ = engine::crc32_update(source_crc_, buffer, static_cast<std::size_t>(n));
    source_count_ += static_cast<std::uint64_t>(n);
    if (progress_held_)
        return n;
    progress_done_ += static_cast<std::uint64_t>(n);
    if (source_ == Source::kFile)
        host_.show_progress(source_count_, limit_);
    if (progress_total_ != 0)
        host_.show_overall(std::min(progress_done_, progress_total_), progress_total_);
    return n;
}

void PackChannel::begin_packed(const std::string_view* password)
{
    packed_ = 0;
    begin_part();
    encrypting_ = password != nullptr && !password->empty();
    if (encrypting_)
        cipher_.set_password(20, *password);
    else
        cipher_.set_password(0, {});
}

void PackChannel::pack_write(const std::uint8_t* buffer, std::size_t size)
{
    if (size == 0)
        return;
    if (!encrypting_) {
        write_packed(buffer, size);
        return;
    }
    // Whole cipher blocks only: the last one is padded with zeros and written in full.
    const std::size_t padded = (size + engine::CipherState::kBlockSize - 1) /
                               engine::CipherState::kBlockSize * engine::CipherState::kBlockSize;
    cipher_buffer_.assign(buffer, buffer + size);
    cipher_buffer_.resize(padded, 0);
    cipher_.encrypt_blocks(cipher_buffer_.data(), size);
    write_packed(cipher_buffer_.data(), padded);
}

void PackChannel::write_packed(const std::uint8_t* buffer, std::size_t size)
{
    while (size > 0) {
        std::size_t n = size;
        if (volumes_ != nullptr) {
            const std::uint64_t left = volumes_->space_left();
            if (left == 0) {
                volumes_->next_volume();       // the part so far is finished there
                continue;
            }
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, left));
            part_crc_ = engine::crc32_update(part_crc_, buffer, n);
        }
        out_.write(buffer, n);
        packed_ += n;
        part_count_ += n;
        buffer += n;
        size -= n;
    }
}

std::int64_t PackChannel::unpack_read(std::uint8_t* buffer, std::size_t size)
{
    host_.check_cancel();
    if (archive_ == nullptr || packed_left_ == 0 || size == 0)
        return 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, packed_left_));
    const std::int64_t n = archive_->file().read_at(read_pos_, buffer, want);
    if (n < 0) {
        report_and_raise(host_, ErrorLevel::kFatal, archive_->display_name(), msg::kReadError);
        error_exit(ErrorLevel::kFatal);
    }
    if (n == 0) {
        packed_left_ = 0;
        return 0;
    }
    read_pos_ += static_cast<std::uint64_t>(n);
    packed_left_ -= static_cast<std::uint64_t>(n);
    return n;
}

void PackChannel::unpack_write(const std::uint8_t* buffer, std::size_t size)
{
    if (decoded_ >= decode_limit_)
        return;
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, decode_limit_ - decoded_));
    decoded_ += size;
    decoded_crc_ = engine::crc32_update(decoded_crc_, buffer, size);
    if (recording_ && size > 0) {
        pieces_.emplace_back(buffer, size);
        decoder_->set_paused(true);
    }
}

}  // namespace archiver::archive
