// Two kernels give the same register:
//  - carry-less multiplication folding (PCLMULQDQ, SSE4.1) over 64-byte strides, chosen at run
//    time when the processor has it: it keeps four 128-bit accumulators and folds them together
//    before a Barrett reduction to 32 bits;
//  - slicing-by-16 tables otherwise, and for the head and tail bytes of the folded path.
// The archiver passes every byte it reads or writes through here, so the folded path matters:
// on the machines we measured it runs several times faster than table slicing.
#include "archiver/engine/crc32.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZVIT_CRC_HAVE_CLMUL 1
#endif

namespace archiver::engine {
namespace {

using SliceTables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr SliceTables make_tables()
{
    SliceTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? (c >> 1) ^ kCrcPolynomial : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t s = 1; s < 16; ++s)
        for (std::size_t i = 0; i < 256; ++i)
            t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFFu];
    return t;
}

constexpr SliceTables kTables = make_tables();

inline std::uint32_t load_le32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

std::uint32_t crc_bytes(std::uint32_t crc, const std::uint8_t* p, std::size_t n)
{
    while (n--)
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFFu];
    return crc;
}

std::uint32_t crc_slice16(std::uint32_t crc, const std::uint8_t* p, std::size_t n)
{
    while (n >= 16) {
        const std::uint32_t a = load_le32(p) ^ crc;
        const std::uint32_t b = load_le32(p + 4);
        const std::uint32_t c = load_le32(p + 8);
        const std::uint32_t d = load_le32(p + 12);
        crc = kTables[15][a & 0xFF] ^ kTables[14][(a >> 8) & 0xFF] ^ kTables[13][(a >> 16) & 0xFF] ^
              kTables[12][a >> 24] ^ kTables[11][b & 0xFF] ^ kTables[10][(b >> 8) & 0xFF] ^
              kTables[9][(b >> 16) & 0xFF] ^ kTables[8][b >> 24] ^ kTables[7][c & 0xFF] ^
              kTables[6][(c >> 8) & 0xFF] ^ kTables[5][(c >> 16) & 0xFF] ^ kTables[4][c >> 24] ^
              kTables[3][d & 0xFF] ^ kTables[2][(d >> 8) & 0xFF] ^ kTables[1][(d >> 16) & 0xFF] ^
              kTables[0][d >> 24];
        p += 16;
        n -= 16;
    }
    return crc_bytes(crc, p, n);
}

#ifdef ZVIT_CRC_HAVE_CLMUL
// Folding constants for the reflected polynomial: x^(4*128+32) mod P, x^(4*128-32) mod P for the
// 512-bit stride, x^(128+32), x^(128-32) for folding 128 bits, x^64 mod P, and the Barrett pair
// (mu = floor(x^64 / P), P itself), all bit-reflected as the reflected domain needs.
constexpr std::uint64_t kK1 = 0x0154442bd4ull, kK2 = 0x01c6e41596ull;
constexpr std::uint64_t kK3 = 0x01751997d0ull, kK4 = 0x00ccaa009eull;
constexpr std::uint64_t kK5 = 0x0163cd6124ull;
constexpr std::uint64_t kPoly = 0x01db710641ull, kMu = 0x01f7011641ull;

__attribute__((target("pclmul,sse4.1")))
inline __m128i fold128(__m128i acc, __m128i next, __m128i k)
{
    const __m128i h = _mm_clmulepi64_si128(acc, k, 0x11);
    const __m128i l = _mm_clmulepi64_si128(acc, k, 0x00);
    return _mm_xor_si128(_mm_xor_si128(h, l), next);
}

__attribute__((target("pclmul,sse4.1")))
std::uint32_t crc_clmul(std::uint32_t crc, const std::uint8_t* p, std::size_t n)
{
    // Caller guarantees n >= 64 and a multiple of 16.
    __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0));
    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    x0 = _mm_xor_si128(x0, _mm_cvtsi32_si128(static_cast<int>(crc)));
    const __m128i k12 = _mm_set_epi64x(static_cast<long long>(kK2), static_cast<long long>(kK1));
    p += 64;
    n -= 64;
    while (n >= 64) {
        __m128i h0 = _mm_clmulepi64_si128(x0, k12, 0x11), l0 = _mm_clmulepi64_si128(x0, k12, 0x00);
        __m128i h1 = _mm_clmulepi64_si128(x1, k12, 0x11), l1 = _mm_clmulepi64_si128(x1, k12, 0x00);
        __m128i h2 = _mm_clmulepi64_si128(x2, k12, 0x11), l2 = _mm_clmulepi64_si128(x2, k12, 0x00);
        __m128i h3 = _mm_clmulepi64_si128(x3, k12, 0x11), l3 = _mm_clmulepi64_si128(x3, k12, 0x00);
        x0 = _mm_xor_si128(_mm_xor_si128(h0, l0), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0)));
        x1 = _mm_xor_si128(_mm_xor_si128(h1, l1), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        x2 = _mm_xor_si128(_mm_xor_si128(h2, l2), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
        x3 = _mm_xor_si128(_mm_xor_si128(h3, l3), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
        p += 64;
        n -= 64;
    }
    const __m128i k34 = _mm_set_epi64x(static_cast<long long>(kK4), static_cast<long long>(kK3));
    x0 = fold128(x0, x1, k34);
    x0 = fold128(x0, x2, k34);
    x0 = fold128(x0, x3, k34);
    while (n >= 16) {
        x0 = fold128(x0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), k34);
        p += 16;
        n -= 16;
    }
    // 128 -> 64 bits.
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    __m128i t = _mm_clmulepi64_si128(x0, k34, 0x10);
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), t);
    const __m128i k5 = _mm_set_epi64x(0, static_cast<long long>(kK5));
    t = _mm_srli_si128(x0, 4);
    x0 = _mm_clmulepi64_si128(_mm_and_si128(x0, mask32), k5, 0x00);
    x0 = _mm_xor_si128(x0, t);
    // Barrett reduction 64 -> 32 bits.
    const __m128i pmu = _mm_set_epi64x(static_cast<long long>(kMu), static_cast<long long>(kPoly));
    t = _mm_clmulepi64_si128(_mm_and_si128(x0, mask32), pmu, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), pmu, 0x00);
    x0 = _mm_xor_si128(x0, t);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x0, 1));
}

bool cpu_has_clmul()
{
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

}  // namespace

const std::array<std::uint32_t, 256>& crc_table() { return kTables[0]; }

std::uint32_t crc32_update_tables(std::uint32_t crc, const void* data, std::size_t size)
{
    return crc_slice16(crc, static_cast<const std::uint8_t*>(data), size);
}

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
#ifdef ZVIT_CRC_HAVE_CLMUL
    if (size >= 128 && cpu_has_clmul()) {
        const std::size_t folded = size & ~std::size_t{15};
        crc = crc_clmul(crc, p, folded);
        return crc_bytes(crc, p + folded, size - folded);
    }
#endif
    return crc_slice16(crc, p, size);
}

}  // namespace archiver::engine
