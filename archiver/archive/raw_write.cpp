#include "archiver/archive/raw_write.h"

#include <algorithm>

#include "archiver/engine/crc32.h"

namespace archiver::archive {

std::vector<std::uint8_t> RawWrite::finish(std::size_t crc_end)
{
    const std::size_t end = std::min(crc_end, buf_.size());
    const std::uint16_t crc = engine::header_crc16({buf_.data() + 2, end - 2});
    buf_[0] = static_cast<std::uint8_t>(crc);
    buf_[1] = static_cast<std::uint8_t>(crc >> 8);
    return std::move(buf_);
}

std::vector<std::uint8_t> main_header_block(std::uint16_t flags,
                                            const std::vector<std::uint8_t>& comment)
{
    RawWrite w;
    w.put8(kMainBlock);
    w.put16(comment.empty() ? flags & ~kMainComment : flags | kMainComment);
    w.put16(static_cast<std::uint32_t>(kMainHeaderSize + comment.size()));
    w.put16(0);   // auth_pos_high: no authenticity block is written
    w.put32(0);
    const std::size_t crc_end = w.size();
    w.put_bytes(comment.data(), comment.size());
    return w.finish(crc_end);
}

std::vector<std::uint8_t> comment_block(std::uint16_t unpacked_size, std::uint8_t unpack_version,
                                        std::uint8_t method, std::uint32_t text_crc,
                                        const std::vector<std::uint8_t>& stored)
{
    RawWrite w;
    w.put8(kCommentBlock);
    w.put16(0);
    w.put16(static_cast<std::uint32_t>(kCommentHeaderSize + stored.size()));
    w.put16(unpacked_size);
    w.put8(unpack_version);
    w.put8(method);
    w.put16(text_crc & 0xFFFFu);
    w.put_bytes(stored.data(), stored.size());
    return w.finish();
}

std::vector<std::uint8_t> file_header_block(const FileHeader& h, std::string_view stored_name,
                                            const std::vector<std::uint8_t>& comment)
{
    const bool large = (h.flags & kFileLarge) != 0;
    std::uint16_t flags = static_cast<std::uint16_t>(h.flags | kLongBlock);
    flags = comment.empty() ? flags & ~kFileComment : flags | kFileComment;
    RawWrite w;
    w.put8(kFileBlock);
    w.put16(flags);
    w.put16(static_cast<std::uint32_t>(file_header_size(stored_name.size(), large, comment.size())));
    w.put32(static_cast<std::uint32_t>(h.packed_size));
    w.put32(static_cast<std::uint32_t>(h.unpacked_size));
    w.put8(h.host_os);
    w.put32(h.file_crc);
    w.put32(h.file_time);
    w.put8(h.unpack_version);
    w.put8(h.method);
    w.put16(static_cast<std::uint32_t>(stored_name.size()));
    w.put32(h.attributes);
    if (large) {
        w.put32(static_cast<std::uint32_t>(h.packed_size >> 32));
        w.put32(static_cast<std::uint32_t>(h.unpacked_size >> 32));
    }
    w.put_bytes(stored_name.data(), stored_name.size());
    const std::size_t crc_end = w.size();
    w.put_bytes(comment.data(), comment.size());
    return w.finish(crc_end);
}

std::vector<std::uint8_t> exact_name_block(std::string_view stored_name, std::string_view utf8_name)
{
    RawWrite w;
    w.put8(kSubBlock);
    w.put16(kLongBlock | kSkipIfUnknown);   // copied with its entry when the archive is rewritten
    w.put16(static_cast<std::uint32_t>(kExactNameHeaderSize + utf8_name.size()));
    w.put32(0);
    w.put16(kSubTypeExactName);
    w.put8(0);
    w.put32(~engine::crc32_update(engine::kCrcInit, stored_name.data(), stored_name.size()));
    w.put16(static_cast<std::uint32_t>(utf8_name.size()));
    w.put_bytes(utf8_name.data(), utf8_name.size());
    return w.finish();
}

}  // namespace archiver::archive
