// A small QZA writer for tests: stored entries with correct header checks, plus the knobs to
// make them hostile (names, sizes, flags, broken checks, truncation). Shared by the archive
// tests, the command-line tests and the fuzz seeds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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
                   std::vector<std::uint8_t> data);

    static void put16(std::vector<std::uint8_t>& b, std::uint32_t v);
    static void put32(std::vector<std::uint8_t>& b, std::uint32_t v);
    static std::uint16_t crc16(const std::vector<std::uint8_t>& b, std::size_t from);

    // The whole archive.
    std::vector<std::uint8_t> bytes() const;
    // Writes the archive less its last `truncate_by` bytes.
    void write(const std::filesystem::path& path, std::size_t truncate_by = 0) const;

private:
    std::vector<TestEntry> entries_;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> blocks_after_;
};

inline std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace archiver::testing
