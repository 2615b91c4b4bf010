// The adaptive predictor of audio blocks, shared by the decoder and the audio coder so both
// sides stay in step. Each byte of a channel is predicted from the channel's previous byte and
// its last deltas plus the last delta of any channel (`cross_delta`); the five weights are
// stepped every 32 bytes towards the term whose error sum was smallest, within -17..16.
//
// The per-byte work is inline: it is the whole inner loop of audio decoding and coding
// (unpack_bench: 157..166 MB/s out of line with scalar sums, 218..232 MB/s for stereo and
// four channels inline with the vector sums).
// The eleven error sums are kept as three groups of four lanes so that each group is one
// vector operation; see `AudioChannel::err` for the layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace archiver::engine {

// Lane of each error sum Err[0..10] in AudioChannel::err:
//   lanes 0..3:  |e - Q1| .. |e - Q4|        (Err[1], Err[3], Err[5], Err[7])
//   lanes 4..7:  |e + Q1| .. |e + Q4|        (Err[2], Err[4], Err[6], Err[8])
//   lanes 8..11: |e|, |e - cross|, |e + cross|, a spare   (Err[0], Err[9], Err[10]; lane 11 is never read)
inline constexpr std::array<std::uint8_t, 11> kErrLane = {8, 0, 4, 1, 5, 2, 6, 3, 7, 9, 10};

struct AudioChannel {
    std::array<std::int32_t, 5> weight{};   // W1..W5
    std::array<std::int32_t, 4> delta{};    // Q1..Q4, the channel's recent byte deltas
    std::int32_t own_delta = 0;             // last delta of this channel (signed byte)
    // Error sums, compared unsigned, cleared every 32 bytes, in the lanes of kErrLane (the
    // order only affects where a sum is kept; adaptation visits them as Err[0..10]).
    alignas(16) std::array<std::uint32_t, 12> err{};
    std::uint32_t sample_count = 0;         // bytes of the channel; only its value mod 32 matters
    std::int32_t prev_byte = 0;             // 0..255

    std::uint32_t& err_sum(std::size_t i) { return err[kErrLane[i]]; }   // Err[i]
};

namespace audio_detail {

inline std::int32_t signed_byte(std::uint32_t v) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(v)); }

// Index of the smallest Err[0..10], compared unsigned, ties to the lowest index. Out of line
// (it runs once per 32 bytes of a channel) and by value, so that a caller's channel record
// never has its address taken and can live in registers.
std::size_t smallest_error(std::array<std::uint32_t, 12> err);

// The 32-byte step: the smallest sum moves one weight; all sums are cleared. Odd indices
// measured "weight one lower", even ones "one higher"; the bounds let a weight reach -17 but
// never exceed 16, exactly as the coder does.
inline void adapt_weights(AudioChannel& v)
{
    const std::size_t best = smallest_error(v.err);
    v.err = {};
    if (best == 0)
        return;
    std::int32_t& w = v.weight[(best - 1) / 2];
    if (best % 2 == 1) {
        if (w >= -16)
            --w;
    } else if (w < 16) {
        ++w;
    }
}

}  // namespace audio_detail

// Shifts the delta history and returns the predicted byte (0..255).
inline std::uint32_t audio_predict(AudioChannel& v, std::int32_t cross_delta)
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

// After audio_predict: updates error sums, deltas, `cross_delta` and, every 32 bytes, the
// weights, for the coded delta `coded` (= prediction - byte, low 8 bits) and the real `byte`.
inline void audio_update(AudioChannel& v, std::int32_t& cross_delta, std::uint32_t coded, std::uint32_t byte)
{
    const std::int32_t e = audio_detail::signed_byte(coded) * 8;
#if defined(__SSE2__)
    // Every term is small (|e| <= 1024, |Q| <= 255), so the lane-wise |x| = (x ^ s) - s with
    // s = x >> 31 is exact, and the unsigned lane additions wrap exactly like the scalar ones.
    const auto abs_lanes = [](__m128i x) {
        const __m128i s = _mm_srai_epi32(x, 31);
        return _mm_sub_epi32(_mm_xor_si128(x, s), s);
    };
    auto* sums = reinterpret_cast<__m128i*>(v.err.data());
    const __m128i ev = _mm_set1_epi32(e);
    // Built from the scalars (not loaded from `delta`): a vector load right after the scalar
    // stores of audio_predict would stall on store forwarding.
    const __m128i q = _mm_set_epi32(v.delta[3], v.delta[2], v.delta[1], v.delta[0]);
    const __m128i c = _mm_set_epi32(0, cross_delta, -cross_delta, 0);
    _mm_store_si128(sums + 0, _mm_add_epi32(_mm_load_si128(sums + 0), abs_lanes(_mm_sub_epi32(ev, q))));
    _mm_store_si128(sums + 1, _mm_add_epi32(_mm_load_si128(sums + 1), abs_lanes(_mm_add_epi32(ev, q))));
    _mm_store_si128(sums + 2, _mm_add_epi32(_mm_load_si128(sums + 2), abs_lanes(_mm_add_epi32(ev, c))));
#else
    const auto abs_u = [](std::int32_t x) { return static_cast<std::uint32_t>(x < 0 ? -x : x); };
    for (int k = 0; k < 4; ++k) {
        v.err[k] += abs_u(e - v.delta[k]);
        v.err[4 + k] += abs_u(e + v.delta[k]);
    }
    v.err[8] += abs_u(e);
    v.err[9] += abs_u(e - cross_delta);
    v.err[10] += abs_u(e + cross_delta);
#endif
    v.own_delta = cross_delta = audio_detail::signed_byte(byte - static_cast<std::uint32_t>(v.prev_byte));
    v.prev_byte = static_cast<std::int32_t>(byte);
    if (v.sample_count % 32 == 0) [[unlikely]]
        audio_detail::adapt_weights(v);
}

// A channel record held in scalar members, for the decoder's mono loop: a record with array
// members stays in memory, so each byte stored and reloaded the deltas and the previous byte
// on the path from one byte to the next. Same arithmetic as audio_predict + audio_update (the
// decoder tests on an independent encoder's mono streams check that the two agree).
struct AudioChannelRegs {
    std::int32_t w0, w1, w2, w3, w4;   // W1..W5
    std::int32_t q0, q1, q2, q3;       // Q1..Q4
    std::int32_t own_delta;
    std::int32_t prev_byte;
    std::uint32_t sample_count;
#if defined(__SSE2__)
    __m128i err_minus, err_plus, err_rest;   // the three lane groups of AudioChannel::err
#else
    std::array<std::uint32_t, 12> err;
#endif

    explicit AudioChannelRegs(const AudioChannel& v)
        : w0(v.weight[0]), w1(v.weight[1]), w2(v.weight[2]), w3(v.weight[3]), w4(v.weight[4]),
          q0(v.delta[0]), q1(v.delta[1]), q2(v.delta[2]), q3(v.delta[3]), own_delta(v.own_delta),
          prev_byte(v.prev_byte), sample_count(v.sample_count)
    {
#if defined(__SSE2__)
        const auto* sums = reinterpret_cast<const __m128i*>(v.err.data());
        err_minus = _mm_load_si128(sums + 0);
        err_plus = _mm_load_si128(sums + 1);
        err_rest = _mm_load_si128(sums + 2);
#else
        err = v.err;
#endif
    }
    void store(AudioChannel& v) const
    {
        v.weight = {w0, w1, w2, w3, w4};
        v.delta = {q0, q1, q2, q3};
        v.own_delta = own_delta;
        v.prev_byte = prev_byte;
        v.sample_count = sample_count;
#if defined(__SSE2__)
        auto* sums = reinterpret_cast<__m128i*>(v.err.data());
        _mm_store_si128(sums + 0, err_minus);
        _mm_store_si128(sums + 1, err_plus);
        _mm_store_si128(sums + 2, err_rest);
#else
        v.err = err;
#endif
    }

    std::uint8_t decode(std::int32_t& cross_delta, std::uint32_t coded)
    {
        ++sample_count;
        q3 = q2;
        q2 = q1;
        q1 = own_delta - q0;
        q0 = own_delta;
        const std::int32_t sum = 8 * prev_byte + w0 * q0 + w1 * q1 + w2 * q2 + w3 * q3 + w4 * cross_delta;
        const std::uint32_t byte = ((static_cast<std::uint32_t>(sum >> 3) & 0xFFu) - coded) & 0xFFu;
        const std::int32_t e = audio_detail::signed_byte(coded) * 8;
#if defined(__SSE2__)
        // As in audio_update: exact lane-wise |x|, wrapping unsigned sums.
        const auto abs_lanes = [](__m128i x) {
            const __m128i s = _mm_srai_epi32(x, 31);
            return _mm_sub_epi32(_mm_xor_si128(x, s), s);
        };
        const __m128i ev = _mm_set1_epi32(e);
        const __m128i q = _mm_set_epi32(q3, q2, q1, q0);
        const __m128i c = _mm_set_epi32(0, cross_delta, -cross_delta, 0);
        err_minus = _mm_add_epi32(err_minus, abs_lanes(_mm_sub_epi32(ev, q)));
        err_plus = _mm_add_epi32(err_plus, abs_lanes(_mm_add_epi32(ev, q)));
        err_rest = _mm_add_epi32(err_rest, abs_lanes(_mm_add_epi32(ev, c)));
#else
        const auto abs_u = [](std::int32_t x) { return static_cast<std::uint32_t>(x < 0 ? -x : x); };
        const std::int32_t qs[4] = {q0, q1, q2, q3};
        for (int k = 0; k < 4; ++k) {
            err[k] += abs_u(e - qs[k]);
            err[4 + k] += abs_u(e + qs[k]);
        }
        err[8] += abs_u(e);
        err[9] += abs_u(e - cross_delta);
        err[10] += abs_u(e + cross_delta);
#endif
        own_delta = cross_delta = audio_detail::signed_byte(byte - static_cast<std::uint32_t>(prev_byte));
        prev_byte = static_cast<std::int32_t>(byte);
        if (sample_count % 32 == 0) [[unlikely]] {
            AudioChannel v;
            store(v);
            audio_detail::adapt_weights(v);
            *this = AudioChannelRegs(v);
        }
        return static_cast<std::uint8_t>(byte);
    }
};

// Decoder side: the byte for the coded delta.
inline std::uint8_t audio_decode(AudioChannel& v, std::int32_t& cross_delta, std::uint32_t coded)
{
    const std::uint32_t byte = (audio_predict(v, cross_delta) - coded) & 0xFFu;
    audio_update(v, cross_delta, coded, byte);
    return static_cast<std::uint8_t>(byte);
}

}  // namespace archiver::engine
