// Alphabets and slot tables of the current method, shared by the compressor and the
// decompressor. Every slot's base is the previous base plus 2^(previous extra bits), from 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace archiver::engine {

inline constexpr std::uint32_t kWindowSize = 1u << 20;          // 1 MB, whatever the dictionary
inline constexpr std::uint32_t kWindowMask = kWindowSize - 1;

inline constexpr std::size_t kMainSymbols = 298;        // 0..255 literal, 256 repeat, 257..260 old
                                                        // distance, 261..268 short, 269 new table,
                                                        // 270..297 match by length slot
inline constexpr std::size_t kDistanceSymbols = 48;
inline constexpr std::size_t kRepeatLengthSymbols = 28;
inline constexpr std::size_t kAudioSymbols = 257;       // 0..255 delta, 256 new table
inline constexpr std::size_t kAudioChannelsMax = 4;
inline constexpr std::size_t kCodeLengthSymbols = 19;   // the table block's own alphabet
inline constexpr std::size_t kLzTableSymbols = kMainSymbols + kDistanceSymbols + kRepeatLengthSymbols;
inline constexpr std::size_t kAudioTableSymbols = kAudioSymbols * kAudioChannelsMax;
inline constexpr std::size_t kPrevLengthsSize = kAudioTableSymbols;   // 1028 >= 374

inline constexpr unsigned kSymbolRepeatLast = 256;
inline constexpr unsigned kSymbolOldDistFirst = 257;     // 257..260
inline constexpr unsigned kSymbolShortFirst = 261;       // 261..268
inline constexpr unsigned kSymbolNewTable = 269;
inline constexpr unsigned kSymbolMatchFirst = 270;       // 270..297
inline constexpr unsigned kAudioSymbolNewTable = 256;
inline constexpr unsigned kMaxCodeLength = 15;

namespace detail {
template <std::size_t N>
constexpr std::array<std::uint32_t, N> bases_of(const std::array<std::uint8_t, N>& bits)
{
    std::array<std::uint32_t, N> base{};
    for (std::size_t i = 1; i < N; ++i)
        base[i] = base[i - 1] + (1u << bits[i - 1]);
    return base;
}
constexpr std::array<std::uint8_t, kDistanceSymbols> distance_bits()
{
    std::array<std::uint8_t, kDistanceSymbols> b{};
    for (std::size_t i = 4; i < 34; ++i)
        b[i] = static_cast<std::uint8_t>((i - 2) / 2);
    for (std::size_t i = 34; i < kDistanceSymbols; ++i)
        b[i] = 16;
    return b;
}
}  // namespace detail

// Length slots: the repeat-length alphabet and main symbols 270..297 share them.
inline constexpr std::array<std::uint8_t, 28> kLengthBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
inline constexpr std::array<std::uint32_t, 28> kLengthBase = detail::bases_of(kLengthBits);

inline constexpr std::array<std::uint8_t, kDistanceSymbols> kDistanceBits = detail::distance_bits();
inline constexpr std::array<std::uint32_t, kDistanceSymbols> kDistanceBase = detail::bases_of(kDistanceBits);

inline constexpr std::array<std::uint8_t, 8> kShortBits = {2, 2, 3, 4, 5, 6, 6, 6};
inline constexpr std::array<std::uint32_t, 8> kShortBase = detail::bases_of(kShortBits);

static_assert(kLengthBase[8] == 8 && kLengthBase[27] == 224);
static_assert(kDistanceBase[4] == 4 && kDistanceBase[33] == 98304 && kDistanceBase[34] == 131072 &&
              kDistanceBase[47] == 983040);
static_assert(kDistanceBase[47] + (1u << kDistanceBits[47]) == kWindowSize);
static_assert(kShortBase[7] == 192);

}  // namespace archiver::engine
