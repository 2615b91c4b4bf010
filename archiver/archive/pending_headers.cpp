#include "archiver/archive/pending_headers.h"

#include <cassert>

#include "archiver/archive/raw_write.h"
#include "archiver/engine/crc32.h"

namespace archiver::archive {

namespace {

constexpr std::size_t kMaxPending = 16;

}  // namespace

PendingHeader& PendingHeaders::queue(PendingHeader header)
{
    queue_.push_back(std::move(header));
    PendingHeader& queued = queue_.back();
    ++queued_total_;
    // An empty buffer would still give a table block: only a buffer with tokens is written.
    if (!limit_deferred_ && queue_.size() >= kMaxPending && encoder_ != nullptr && encoder_->token_count() > 0)
        encoder_->encode_block();
    return queued;
}

void PendingHeaders::apply_limit(std::uint64_t number)
{
    if (number + 1 - written_total_ >= kMaxPending && encoder_ != nullptr && encoder_->token_count() > 0)
        encoder_->encode_block();
}

bool PendingHeaders::current_file_solid()
{
    return current_ < queue_.size() && queue_[current_].header.is_solid();
}

void PendingHeaders::file_data_start()
{
    assert(current_ < queue_.size());
    if (current_ >= queue_.size())
        return;
    PendingHeader& p = queue_[current_];
    const bool large = (p.header.flags & kFileLarge) != 0;
    // A new volume first when this one cannot take the header and some data (the header with
    // its 64-bit fields and a byte).
    if (volumes_ != nullptr)
        volumes_->ensure_room(p.stored_name.size() + kFileHeaderSize + kFileHeaderHighSize + 1);
    p.pos = out_.position();
    out_.write_zeros(file_header_size(p.stored_name.size(), large, p.comment.size()));
    channel_.begin_packed(p.header.is_encrypted() ? password_ : nullptr);
    in_data_ = true;
}

void PendingHeaders::store_instead(PendingHeader& p, std::size_t header_size)
{
    // Read the file again from its start and copy it as it is now.
    out_.rewind_to(p.pos + header_size);
    channel_.begin_packed(nullptr);
    std::vector<std::uint8_t> piece(64 * 1024);
    std::uint32_t crc = engine::kCrcInit;
    std::uint64_t copied = 0;
    while (copied < p.source.size) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(piece.size(), p.source.size - copied));
        const std::int64_t n = p.file->read_at(copied, piece.data(), want);
        if (n < 0) {
            host_.report({}, msg::kReadError);
            error_exit(ErrorLevel::kFatal);
        }
        if (n == 0)
            break;
        crc = engine::crc32_update(crc, piece.data(), static_cast<std::size_t>(n));
        out_.write(piece.data(), static_cast<std::size_t>(n));
        copied += static_cast<std::uint64_t>(n);
        host_.check_cancel();
    }
    if (copied != p.source.size || ~crc != p.source.crc)
        p.source.changed = true;
    p.source.size = copied;
    p.source.crc = ~crc;
    p.header.method = kMethodStored;
    p.header.packed_size = copied;
}

void PendingHeaders::file_data_end()
{
    assert(current_ < queue_.size());
    if (current_ >= queue_.size())
        return;
    PendingHeader& p = queue_[current_];
    FileHeader& h = p.header;
    const bool large = (h.flags & kFileLarge) != 0;
    const std::size_t header_size = file_header_size(p.stored_name.size(), large, p.comment.size());
    in_data_ = false;
    h.packed_size = channel_.part_count();
    h.unpacked_size = p.source.size;
    if (p.continued)
        h.flags = static_cast<std::uint16_t>((h.flags & ~kFileSplitAfter) | kFileSplitBefore);
    h.file_crc = p.source.crc;
    if (p.check_crc && (!p.source.done || p.source.crc != p.expected_crc ||
                        p.source.size != p.expected_size)) {
        // The old entry did not decode to what its header says: the archive is damaged, and
        // a damaged archive is never rewritten.
        report_and_raise(host_, ErrorLevel::kCrc, archive_name_, msg::kCrcFailed, {p.display_name});
        error_exit(ErrorLevel::kCrc);
    }
    if (store_allowed_ && h.method != kMethodStored && !h.is_encrypted() && p.file != nullptr &&
        p.file->is_open() && h.packed_size > h.unpacked_size)
        store_instead(p, header_size);
    if (!large && needs_large_sizes(h.unpacked_size)) {
        // Cannot happen: reading stops at the scanned size, which decided the header's layout.
        host_.report(archive_name_, msg::kWriteError);
        error_exit(ErrorLevel::kFatal);
    }
    h.unpack_version = large ? kNewestUnpackVersion : 20;
    const std::vector<std::uint8_t> block = file_header_block(h, p.stored_name, p.comment);
    assert(block.size() == header_size);
    out_.write_at(p.pos, block.data(), block.size());
    if (!p.sub_blocks.empty())
        out_.write(p.sub_blocks.data(), p.sub_blocks.size());
    p.ended = true;
    if (on_written_)
        on_written_(p);
    ++current_;
}

void PendingHeaders::end_part()
{
    if (!in_data_ || current_ >= queue_.size())
        return;
    PendingHeader& p = queue_[current_];
    // The part's header: flag 0x02 (and 0x01 when it is itself a continuation), the part's
    // packed size and the CRC of its packed bytes; the whole size as far as it is known.
    FileHeader h = p.header;
    h.flags |= kFileSplitAfter;
    if (p.continued)
        h.flags |= kFileSplitBefore;
    h.packed_size = channel_.part_count();
    h.file_crc = channel_.part_crc();
    h.unpack_version = (h.flags & kFileLarge) != 0 ? kNewestUnpackVersion : 20;
    const std::vector<std::uint8_t> block = file_header_block(h, p.stored_name, p.comment);
    out_.write_at(p.pos, block.data(), block.size());
}

void PendingHeaders::begin_part()
{
    if (!in_data_ || current_ >= queue_.size())
        return;
    PendingHeader& p = queue_[current_];
    p.comment.clear();                 // an embedded comment stays with the first part
    p.continued = true;
    p.pos = out_.position();
    const bool large = (p.header.flags & kFileLarge) != 0;
    out_.write_zeros(file_header_size(p.stored_name.size(), large, 0));
    channel_.begin_part();
}

void PendingHeaders::block_end()
{
    while (!queue_.empty() && queue_.front().ended) {
        queue_.pop_front();
        ++written_total_;
    }
    current_ = 0;
}

}  // namespace archiver::archive
