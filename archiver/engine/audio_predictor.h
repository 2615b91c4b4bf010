// The adaptive predictor of audio blocks, shared by the decoder and the audio coder so both
// sides stay in step. Each byte of a channel is predicted from the channel's previous byte and
// its last deltas plus the last delta of any channel (`cross_delta`); the five weights are
// stepped every 32 bytes towards the term whose error sum was smallest, within -17..16.
#pragma once

#include <array>
#include <cstdint>

namespace archiver::engine {

struct AudioChannel {
    std::array<std::int32_t, 5> weight{};   // W1..W5
    std::array<std::int32_t, 4> delta{};    // Q1..Q4, the channel's recent byte deltas
    std::int32_t own_delta = 0;             // last delta of this channel (signed byte)
    std::array<std::uint32_t, 11> err{};    // error sums, compared unsigned, cleared every 32
    std::uint32_t sample_count = 0;         // bytes of the channel; only its value mod 32 matters
    std::int32_t prev_byte = 0;             // 0..255
};

// Shifts the delta history and returns the predicted byte (0..255).
std::uint32_t audio_predict(AudioChannel& v, std::int32_t cross_delta);
// After audio_predict: updates error sums, deltas, `cross_delta` and, every 32 bytes, the
// weights, for the coded delta `coded` (= prediction - byte, low 8 bits) and the real `byte`.
void audio_update(AudioChannel& v, std::int32_t& cross_delta, std::uint32_t coded,
    std::uint32_t byte);

// Decoder side: the byte for the coded delta.
inline std::uint8_t audio_decode(AudioChannel& v, std::int32_t& cross_delta, std::uint32_t coded)
{
    const std::uint32_t byte = (audio_predict(v, cross_delta) - coded) & 0xFFu;
    audio_update(v, cross_delta, coded, byte);
    return static_cast<std::uint8_t>(byte);
}

}  // namespace archiver::engine
