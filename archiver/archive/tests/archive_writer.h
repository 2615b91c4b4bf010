// A small QZA writer for tests: stored entries with correct header checks, plus the knobs to
// make them hostile (names, sizes, flags, broken checks, truncation). Header-only, shared by
// the archive tests, the command-line tests and the fuzz seeds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "archiver/engine/crc32.h"

namespace archiver::testing {

struct TestEntry {
    std::string name{};               // stored bytes, "\" separators
    std::vector<std::uint8_t> data{}; // stored as is (method '0')
    std::uint16_t extra_flags = 0;    // added to 0x8000 (and the dictionary bits)
    std::uint8_t host_os = 2;
    std::uint32_t attributes = 0x20;
    std::uint32_t file_time = (45u << 25) | (4u << 21) | (12u << 16) | (12u << 11);  // 2025-04-12 12:00
    std::uint8_t unpack_version = 20;
    std::uint8_t method = 0x30;
    bool large = false;               // 64-bit sizes (flag 0x100)
    std::uint64_t packed_size_override = UINT64_MAX;
    std::uint64_t unpacked_size_override = UINT64_MAX;
    std::uint32_t crc_override = 0;   // 0: the data's CRC-32
    bool break_crc = false;           // damage the header check
    bool folder = false;
};

class ArchiveWriter {
public:
    std::uint16_t main_flags = 0;
    bool break_main_crc = false;
    std::vector<std::uint8_t> sfx_prefix;
    std::vector<std::uint8_t> comment;      // stored comment (method '0') when not empty
    bool break_comment_crc = false;
    bool break_comment_data = false;

    void add(TestEntry e) { entries_.push_back(std::move(e)); }
    // A block of another type after the last entry added so far (sub-block, recovery record).
    void add_block(std::uint8_t type, std::uint16_t flags, std::vector<std::uint8_t> fields,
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

    static void put16(std::vector<std::uint8_t>& b, std::uint32_t v)
    {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    static void put32(std::vector<std::uint8_t>& b, std::uint32_t v)
    {
        put16(b, v & 0xFFFF);
        put16(b, v >> 16);
    }
    static std::uint16_t crc16(const std::vector<std::uint8_t>& b, std::size_t from)
    {
        return engine::header_crc16({b.data() + from, b.size() - from});
    }

    std::vector<std::uint8_t> bytes() const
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

    void write(const std::filesystem::path& path, std::size_t truncate_by = 0) const
    {
        std::vector<std::uint8_t> b = bytes();
        b.resize(b.size() - std::min(truncate_by, b.size()));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }

private:
    std::vector<TestEntry> entries_;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> blocks_after_;
};

inline std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

inline std::vector<std::uint8_t> seeded_bytes(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> out(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return out;
}

}  // namespace archiver::testing
