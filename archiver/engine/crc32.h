// CRC-32 with the reflected polynomial 0xEDB88320, shared by the archive format, the
// compressor's hashes and the ciphers. The update works on the raw register: callers start
// with kCrcInit and store the complement, so a stored value equals the usual CRC-32 of the
// bytes; header checks keep the low 16 bits of that complement.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace archiver::engine {

inline constexpr std::uint32_t kCrcInit = 0xFFFFFFFFu;
inline constexpr std::uint32_t kCrcPolynomial = 0xEDB88320u;

// The byte-at-a-time table: entry i is the register after feeding byte i into a zero register.
const std::array<std::uint32_t, 256>& crc_table();

// Continues `crc` (a raw register) over `size` bytes and returns the new register.
std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t size);

// The table-sliced kernel alone, which processors without carry-less multiplication use;
// exposed so tests and benchmarks check it on machines that would never pick it.
std::uint32_t crc32_update_tables(std::uint32_t crc, const void* data, std::size_t size);

// The stored form: complement of the register started at kCrcInit.
inline std::uint32_t crc32_of(std::span<const std::uint8_t> data)
{
    return ~crc32_update(kCrcInit, data.data(), data.size());
}

// Low 16 bits of the stored form, as block headers keep it.
inline std::uint16_t header_crc16(std::span<const std::uint8_t> data)
{
    return static_cast<std::uint16_t>(crc32_of(data) & 0xFFFFu);
}

}  // namespace archiver::engine
