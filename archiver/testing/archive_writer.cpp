#include "archiver/testing/archive_writer.h"

#include <algorithm>
#include <fstream>

#include "archiver/engine/crc32.h"

namespace archiver::testing {

void ArchiveWriter::add_block(std::uint8_t type, std::uint16_t flags, std::vector<std::uint8_t> fields,
                              std::vector<std::uint8_t> data)
{
    std::vector<std::uint8_t> b;
    put16(b, 0);
    b.push_back(type);
    put16(b, flags | 0x8000u);
    put16(b, static_cast<std::uint32_t>(11 + fields.size()));
    put32(b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), fields.begin(), fields.end());
    const std::uint16_t c = crc16(b, 2);
    b[0] = static_cast<std::uint8_t>(c);
    b[1] = static_cast<std::uint8_t>(c >> 8);
    b.insert(b.end(), data.begin(), data.end());
    blocks_after_.emplace_back(entries_.size(), std::move(b));
}

void ArchiveWriter::put16(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void ArchiveWriter::put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

std::uint16_t ArchiveWriter::crc16(const std::vector<std::uint8_t>& b, std::size_t from)
{
    return engine::header_crc16({b.data() + from, b.size() - from});
}

std::vector<std::uint8_t> ArchiveWriter::bytes() const
{
    std::vector<std::uint8_t> out = sfx_prefix;
    const std::uint8_t marker[] = {0x51, 0x7A, 0x61, 0x21, 0x1A, 0x07, 0x00};
    out.insert(out.end(), marker, marker + 7);

    std::vector<std::uint8_t> comment_block;
    if (!comment.empty()) {
        put16(comment_block, 0);
        comment_block.push_back(0x75);
        put16(comment_block, 0);
        put16(comment_block, static_cast<std::uint32_t>(13 + comment.size()));
        put16(comment_block, static_cast<std::uint32_t>(comment.size()));
        comment_block.push_back(20);
        comment_block.push_back(0x30);
        const std::uint16_t text_crc = engine::header_crc16(comment);
        put16(comment_block, break_comment_data ? text_crc ^ 1u : text_crc);
        comment_block.insert(comment_block.end(), comment.begin(), comment.end());
        const std::uint16_t c = crc16(comment_block, 2);
        comment_block[0] = static_cast<std::uint8_t>(break_comment_crc ? c ^ 1 : c);
        comment_block[1] = static_cast<std::uint8_t>(c >> 8);
    }
    std::vector<std::uint8_t> main;
    put16(main, 0);
    main.push_back(0x73);
    put16(main, main_flags | (comment.empty() ? 0 : 0x02));
    put16(main, static_cast<std::uint32_t>(13 + comment_block.size()));
    put16(main, 0);
    put32(main, 0);
    const std::uint16_t mc = crc16(main, 2);
    main[0] = static_cast<std::uint8_t>(break_main_crc ? mc ^ 1 : mc);
    main[1] = static_cast<std::uint8_t>(mc >> 8);
    out.insert(out.end(), main.begin(), main.end());
    out.insert(out.end(), comment_block.begin(), comment_block.end());

    std::size_t index = 0;
    auto put_blocks = [&] {
        for (const auto& [after, block] : blocks_after_)
            if (after == index)
                out.insert(out.end(), block.begin(), block.end());
    };
    put_blocks();
    for (const TestEntry& e : entries_) {
        std::vector<std::uint8_t> h;
        const std::uint64_t packed = e.packed_size_override != UINT64_MAX ? e.packed_size_override : e.data.size();
        const std::uint64_t unpacked = e.unpacked_size_override != UINT64_MAX ? e.unpacked_size_override : e.data.size();
        std::uint16_t flags = static_cast<std::uint16_t>(0x8000 | e.extra_flags | (e.folder ? 0xE0 : 0x80));
        if (e.large)
            flags |= 0x100;
        put16(h, 0);
        h.push_back(0x74);
        put16(h, flags);
        put16(h, static_cast<std::uint32_t>(32 + (e.large ? 8 : 0) + e.name.size()));
        put32(h, static_cast<std::uint32_t>(packed));
        put32(h, static_cast<std::uint32_t>(unpacked));
        h.push_back(e.host_os);
        put32(h, e.crc_override != 0 ? e.crc_override : engine::crc32_of(e.data));
        put32(h, e.file_time);
        h.push_back(e.unpack_version);
        h.push_back(e.method);
        put16(h, static_cast<std::uint32_t>(e.name.size()));
        put32(h, e.folder && e.attributes == 0x20 ? 0x10 : e.attributes);   // a folder keeps a mode given
        if (e.large) {
            put32(h, static_cast<std::uint32_t>(packed >> 32));
            put32(h, static_cast<std::uint32_t>(unpacked >> 32));
        }
        h.insert(h.end(), e.name.begin(), e.name.end());
        const std::uint16_t c = crc16(h, 2);
        h[0] = static_cast<std::uint8_t>(e.break_crc ? c ^ 0x55 : c);
        h[1] = static_cast<std::uint8_t>(c >> 8);
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), e.data.begin(), e.data.end());
        ++index;
        put_blocks();
    }
    return out;
}

void ArchiveWriter::write(const std::filesystem::path& path, std::size_t truncate_by) const
{
    std::vector<std::uint8_t> b = bytes();
    b.resize(b.size() - std::min(truncate_by, b.size()));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace archiver::testing
