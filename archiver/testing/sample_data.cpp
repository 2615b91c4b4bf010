#include "archiver/testing/sample_data.h"

#include <cmath>
#include <string>

namespace archiver::testing {

std::uint32_t next_random(std::uint32_t& x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

std::vector<std::uint8_t> seeded_bytes(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> out(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out)
        b = static_cast<std::uint8_t>(next_random(x) >> 24);
    return out;
}

std::vector<std::uint8_t> text_bytes(std::size_t size, std::uint32_t seed)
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

std::vector<std::uint8_t> audio_bytes(std::size_t size, unsigned channels, std::uint32_t seed)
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

}  // namespace archiver::testing
