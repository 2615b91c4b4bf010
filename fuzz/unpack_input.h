// The leading bytes of both decoder targets (unpack, unpack_old), read one way:
//   byte 0  bit 0: the rest is split into a non-solid entry and a solid one that continues it
//           bits 1-2: read piece size (whole, 1, 7, 1000 bytes)
//           bit 3: paused mode (each target says what it does with it)
//   bytes 1-3: declared size of the first entry (little endian, up to 16 MB)
//   byte 4: where the split falls (in 256ths of the rest) and the second entry's size / 64
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct FuzzEntry {
    const std::uint8_t* data;
    std::size_t size;
    std::int64_t declared;
    bool solid;
};

struct FuzzUnpackInput {
    std::size_t read_piece;
    bool paused;
    std::vector<FuzzEntry> entries;   // decoded in order through one decoder
};

inline std::optional<FuzzUnpackInput> parse_unpack_input(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kHeaderSize = 5;
    if (size < kHeaderSize)
        return std::nullopt;
    static constexpr std::size_t kPieces[] = {0, 1, 7, 1000};
    FuzzUnpackInput in{kPieces[(data[0] >> 1) & 3], (data[0] & 8) != 0, {}};
    const std::int64_t declared = data[1] | (data[2] << 8) | (data[3] << 16);
    const std::uint8_t* body = data + kHeaderSize;
    const std::size_t body_size = size - kHeaderSize;
    if ((data[0] & 1) == 0) {
        in.entries.push_back({body, body_size, declared, false});
        return in;
    }
    const std::size_t split = body_size * data[4] / 256;
    in.entries.push_back({body, split, declared, false});
    in.entries.push_back({body + split, body_size - split, std::int64_t{data[4]} * 64, true});
    return in;
}
