#include "archiver/engine/audio_predictor.h"

#include <cstdlib>

namespace archiver::engine {
namespace {

std::int32_t signed_byte(std::uint32_t v) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(v)); }
std::uint32_t abs_u(std::int32_t v) { return static_cast<std::uint32_t>(std::abs(v)); }

}  // namespace

std::uint32_t audio_predict(AudioChannel& v, std::int32_t cross_delta)
{
    ++v.sample_count;
    v.delta[3] = v.delta[2];
    v.delta[2] = v.delta[1];
    v.delta[1] = v.own_delta - v.delta[0];
    v.delta[0] = v.own_delta;
    const std::int32_t sum = 8 * v.prev_byte + v.weight[0] * v.delta[0] + v.weight[1] * v.delta[1] +
        v.weight[2] * v.delta[2] + v.weight[3] * v.delta[3] + v.weight[4] * cross_delta;
    return static_cast<std::uint32_t>(sum >> 3) & 0xFFu;   // arithmetic shift
}

void audio_update(AudioChannel& v, std::int32_t& cross_delta, std::uint32_t coded, std::uint32_t byte)
{
    const std::int32_t e = signed_byte(coded) * 8;
    v.err[0] += abs_u(e);
    for (int k = 0; k < 4; ++k) {
        v.err[1 + 2 * k] += abs_u(e - v.delta[k]);
        v.err[2 + 2 * k] += abs_u(e + v.delta[k]);
    }
    v.err[9] += abs_u(e - cross_delta);
    v.err[10] += abs_u(e + cross_delta);

    v.own_delta = cross_delta = signed_byte(byte - static_cast<std::uint32_t>(v.prev_byte));
    v.prev_byte = static_cast<std::int32_t>(byte);

    if (v.sample_count % 32 != 0)
        return;
    std::size_t best = 0;
    for (std::size_t i = 1; i < v.err.size(); ++i)
        if (v.err[i] < v.err[best])
            best = i;
    v.err = {};
    if (best == 0)
        return;
    // Odd indices measured "weight one lower", even ones "one higher"; the bounds let a weight
    // reach -17 but never exceed 16, exactly as the coder does.
    std::int32_t& w = v.weight[(best - 1) / 2];
    if (best % 2 == 1) {
        if (w >= -16)
            --w;
    } else if (w < 16) {
        ++w;
    }
}

}  // namespace archiver::engine
