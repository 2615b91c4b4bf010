// Test-only reader of the shared vector archives: finds each entry's packed data behind the
// marker, the main header and the file headers. It parses only what the engine's tests need
// and refuses what they do not handle (legacy format, volumes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace archiver::testing {

struct VectorEntry {
    std::string name;
    std::vector<std::uint8_t> packed;
    std::uint64_t unpacked_size = 0;
    std::uint32_t file_crc = 0;
    std::uint16_t flags = 0;
    std::uint8_t unpack_version = 0;
    std::uint8_t method = 0;

    bool is_solid() const { return (flags & 0x10) != 0; }
    bool is_folder() const { return (flags & 0xE0) == 0xE0; }
    bool is_split() const { return (flags & 0x03) != 0; }
    bool is_encrypted() const { return (flags & 0x04) != 0; }
    bool is_stored() const { return method == 0x30; }
    bool is_current_method() const { return unpack_version > 15; }
};

// The folder of the shared vectors, or nothing when the shared folder is absent.
std::optional<std::filesystem::path> vectors_dir();

// Every file header of the archive in order; empty when the file is not a current-format
// archive whose marker lies within the first 128 KB.
std::vector<VectorEntry> read_qza_entries(const std::filesystem::path& archive);

}  // namespace archiver::testing
