// Seeded sample data for the archiver's tests, benchmarks and fuzz seeds. Every generator is
// a pure function of its size and seed, so a figure or a failure can be reproduced.
#pragma once

#include <cstdint>
#include <vector>

namespace archiver::testing {

// One step of a 32-bit xorshift generator; returns the new state.
std::uint32_t next_random(std::uint32_t& x);

// Bytes that do not compress: the high byte of each xorshift step.
std::vector<std::uint8_t> seeded_bytes(std::size_t size, std::uint32_t seed);

// Words from a small vocabulary with punctuation and line breaks: repeats at every distance.
std::vector<std::uint8_t> text_bytes(std::size_t size, std::uint32_t seed);

// Unsigned 8-bit samples of `channels` interleaved tones with a little noise.
std::vector<std::uint8_t> audio_bytes(std::size_t size, unsigned channels, std::uint32_t seed);

}  // namespace archiver::testing
