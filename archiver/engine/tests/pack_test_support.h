// Seeded sample data and one-call pack/unpack over memory for the compressor's tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "archiver/engine/memory_stream_io.h"
#include "archiver/engine/pack.h"
#include "archiver/engine/unpack.h"

namespace archiver::engine::testing {

inline std::uint32_t next_random(std::uint32_t& x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

inline std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> out(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out)
        b = static_cast<std::uint8_t>(next_random(x) >> 24);
    return out;
}

// Words from a small vocabulary with punctuation and line breaks: repeats at every distance.
inline std::vector<std::uint8_t> text_bytes(std::size_t size, std::uint32_t seed)
{
    static const char* const kWords[] = {"the", "of", "and", "report", "value", "form", "table", "sum",
        "period", "organisation", "control", "formula", "archive", "window", "match", "distance",
        "literal", "block", "Київ", "звіт", "第", "一"};
    std::vector<std::uint8_t> out;
    out.reserve(size);
    std::uint32_t x = seed * 2654435761u + 7;
    while (out.size() < size) {
        const std::string w = kWords[next_random(x) % (sizeof kWords / sizeof kWords[0])];
        out.insert(out.end(), w.begin(), w.end());
        const std::uint32_t r = next_random(x) % 16;
        out.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
        if (r == 2) {   // a number now and then
            const std::string n = std::to_string(next_random(x) % 100000);
            out.insert(out.end(), n.begin(), n.end());
        }
    }
    out.resize(size);
    return out;
}

// Unsigned 8-bit samples of `channels` interleaved tones with a little noise.
inline std::vector<std::uint8_t> audio_bytes(std::size_t size, unsigned channels, std::uint32_t seed)
{
    std::vector<std::uint8_t> out(size);
    std::uint32_t x = seed * 2654435761u + 3;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned c = static_cast<unsigned>(i % channels);
        const double t = static_cast<double>(i / channels);
        const double v = 60 * std::sin(t * (0.031 + 0.017 * c)) + 30 * std::sin(t * 0.0023 * (c + 1)) +
                         static_cast<int>(next_random(x) % 7) - 3;
        out[i] = static_cast<std::uint8_t>(128 + static_cast<int>(v));
    }
    return out;
}

struct PackOptions {
    int level_index = 2;
    std::uint32_t dictionary = 1u << 20;
    Multimedia multimedia = Multimedia::off;
};

inline std::vector<std::uint8_t> pack_buffer(const std::vector<std::uint8_t>& data, const PackOptions& o = {})
{
    MemoryStreamIO io(data);
    Pack pack(o.dictionary, io);
    pack.set_multimedia(o.multimedia);
    pack.pack_file(false, o.level_index);
    pack.finish();
    return io.output();
}

inline std::vector<std::uint8_t> unpack_buffer(const std::vector<std::uint8_t>& packed, std::size_t size)
{
    MemoryStreamIO io(packed);
    Unpack unpack(io);
    unpack.init_window(nullptr);
    unpack.set_bytes_left(static_cast<std::int64_t>(size));
    unpack.unpack(true, false);
    return io.output();
}

}  // namespace archiver::engine::testing
