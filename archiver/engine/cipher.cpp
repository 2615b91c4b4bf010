// The block cipher: four 32-bit words, whitened with the key, go through 32 Feistel-like
// rounds (deciphering runs them backwards, so S needs no inverse); after each block every key
// word is XORed with CRC-table entries of the ciphertext's bytes. The key schedule stirs the
// substitution table by swaps driven by password byte pairs, then enciphers the password
// itself to move the key words. The fixed constants below were chosen once for this archiver
// and are part of its format: changing any of them makes every encrypted archive unreadable.
#include "archiver/engine/cipher.h"

#include <algorithm>

#include "archiver/engine/crc32.h"

namespace archiver::engine {
namespace {

// Initial key words of the block cipher (the first 32 bits of the fractional parts of the
// square roots of 2, 3, 5 and 7).
constexpr std::array<std::uint32_t, 4> kInitialKey = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au};

// Addend of the version-15 keystream.
constexpr std::uint16_t kKey15Addend = 0x3C5B;

// Initial substitution table: the identity shuffled by Fisher-Yates (i from 255 down to 1,
// j = r mod (i + 1)) with r from xorshift32 (<<13, >>17, <<5) seeded 0x51A7E5D1.
constexpr std::array<std::uint8_t, 256> kInitialSubst = {
    0xD7, 0xD2, 0x7D, 0x1B, 0x45, 0xAE, 0x1F, 0x9A, 0x32, 0x15, 0x1E, 0x96, 0x7A, 0x2A, 0x5A, 0xC7,
    0xDC, 0x2B, 0xE1, 0x6B, 0x25, 0x47, 0x4E, 0x93, 0xFE, 0xE9, 0x3E, 0xD4, 0x1A, 0x61, 0xA7, 0x01,
    0x27, 0xCA, 0xE2, 0x18, 0x68, 0x5F, 0xB4, 0x84, 0x34, 0x37, 0x7F, 0xB9, 0x92, 0x30, 0x78, 0xDA,
    0x10, 0xE8, 0xEC, 0xED, 0x16, 0x67, 0x55, 0xA6, 0x52, 0xC5, 0x35, 0xF9, 0x2E, 0x80, 0xC3, 0xE7,
    0x89, 0x0D, 0x51, 0xEF, 0xCD, 0xC2, 0xBE, 0x5D, 0x6D, 0xCB, 0x22, 0x7C, 0xD3, 0x5E, 0xFF, 0x48,
    0xB6, 0x26, 0x40, 0x97, 0x14, 0x20, 0x3B, 0x21, 0x85, 0xDE, 0x88, 0xC6, 0x49, 0xF2, 0x3C, 0xB8,
    0x7B, 0xD1, 0xCC, 0xE3, 0x72, 0x03, 0x9E, 0xDB, 0x02, 0x70, 0x6F, 0x95, 0xB5, 0xF6, 0xCF, 0x8B,
    0x98, 0xF5, 0x29, 0xE5, 0xF0, 0xAB, 0xD6, 0x57, 0xAD, 0x8E, 0x65, 0xC9, 0xFD, 0xFC, 0x9F, 0x06,
    0x54, 0x60, 0xAA, 0x07, 0x91, 0x00, 0x08, 0x6A, 0xB7, 0xD9, 0x4B, 0xEB, 0x77, 0xB3, 0x2D, 0x38,
    0xA0, 0xE0, 0x36, 0x6E, 0x86, 0x69, 0x63, 0x44, 0xF3, 0xA2, 0x81, 0xF7, 0x83, 0x2F, 0x3F, 0x31,
    0x24, 0xA4, 0x56, 0x3D, 0xDD, 0xC8, 0xE6, 0x5B, 0x4A, 0xDF, 0x75, 0x42, 0x50, 0x82, 0x74, 0x58,
    0xFA, 0xAC, 0xCE, 0x94, 0x39, 0x8D, 0x4D, 0x99, 0x87, 0x11, 0x8C, 0xAF, 0xA5, 0x64, 0x09, 0x71,
    0x3A, 0xBC, 0xD0, 0xF4, 0xBA, 0xB1, 0x76, 0xA1, 0x04, 0x1D, 0x8A, 0xE4, 0x46, 0x43, 0x28, 0xC0,
    0x79, 0x0B, 0x0E, 0x8F, 0xC1, 0x4F, 0xA8, 0xD5, 0x41, 0x05, 0x66, 0xA9, 0xBD, 0x6C, 0x1C, 0xEE,
    0xA3, 0x73, 0x17, 0x0A, 0x0F, 0x9B, 0x53, 0x90, 0x13, 0xF8, 0x5C, 0x9C, 0xD8, 0xB2, 0x7E, 0x9D,
    0xFB, 0x59, 0x33, 0x19, 0xF1, 0x62, 0x4C, 0xC4, 0xBB, 0x0C, 0x2C, 0x12, 0xB0, 0x23, 0xEA, 0xBF,
};

constexpr int kRounds = 32;

std::uint32_t rol(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
std::uint16_t ror16(std::uint16_t x) { return static_cast<std::uint16_t>((x >> 1) | (x << 15)); }
std::uint8_t rol8(std::uint8_t x) { return static_cast<std::uint8_t>((x << 1) | (x >> 7)); }

std::uint32_t load_le32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
void store_le32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Zeroing that the optimiser may not drop as a dead store.
void wipe(void* p, std::size_t n)
{
    volatile std::uint8_t* v = static_cast<volatile std::uint8_t*>(p);
    while (n-- != 0)
        *v++ = 0;
}

}  // namespace

CipherState::~CipherState()
{
    wipe(subst_.data(), sizeof subst_);
    wipe(key_.data(), sizeof key_);
    wipe(key15_.data(), sizeof key15_);
    wipe(key13_.data(), sizeof key13_);
}

std::uint32_t CipherState::subst32(std::uint32_t x) const
{
    return std::uint32_t{subst_[x & 0xFF]} | std::uint32_t{subst_[(x >> 8) & 0xFF]} << 8 |
        std::uint32_t{subst_[(x >> 16) & 0xFF]} << 16 | std::uint32_t{subst_[x >> 24]} << 24;
}

void CipherState::set_password(int version, std::string_view password)
{
    const auto& t = crc_table();
    const std::size_t n = std::min(password.size(), kMaxPasswordSize);
    const auto* p = reinterpret_cast<const std::uint8_t*>(password.data());
    crypt_version_ = n == 0 ? 0 : version;

    const std::uint32_t c = crc32_update(kCrcInit, p, n);
    key15_ = {static_cast<std::uint16_t>(c & 0xFFFF), static_cast<std::uint16_t>(c >> 16), 0, 0};
    key13_ = {0, 0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = p[i];
        key13_[0] = static_cast<std::uint8_t>(key13_[0] + b);
        key13_[1] ^= b;
        key13_[2] = rol8(static_cast<std::uint8_t>(key13_[2] + b));
        key15_[2] ^= static_cast<std::uint16_t>(b ^ (t[b] & 0xFFFF));
        key15_[3] = static_cast<std::uint16_t>(key15_[3] + b + (t[b] >> 16));
    }

    key_ = kInitialKey;
    subst_ = kInitialSubst;
    std::array<std::uint8_t, 256> buf{};
    std::copy_n(p, n, buf.begin());
    for (unsigned j = 0; j < 256; ++j)
        for (std::size_t i = 0; i < n; i += 2) {
            // buf[n] is 0, so an odd-length password pairs its last byte with it.
            unsigned x = t[(buf[i] - j) & 0xFF] & 0xFF;
            const unsigned y = t[(buf[i + 1] + j) & 0xFF] & 0xFF;
            for (unsigned k = 1; x != y; x = (x + 1) & 0xFF, ++k)
                std::swap(subst_[x], subst_[(x + i + k) & 0xFF]);
        }
    for (std::size_t i = 0; i < n; i += kBlockSize)
        encrypt_block(buf.data() + i);
    wipe(buf.data(), buf.size());
}

void CipherState::set_key13(const std::array<std::uint8_t, 3>& key)
{
    key13_ = key;
    crypt_version_ = 13;
}

void CipherState::update_key(const std::uint8_t* block)
{
    const auto& t = crc_table();
    for (std::size_t g = 0; g < kBlockSize; g += 4)
        for (std::size_t m = 0; m < 4; ++m)
            key_[m] ^= t[block[g + m]];
}

void CipherState::run_rounds(std::uint8_t* block, bool is_reverse) const
{
    // The same round function serves both directions; only the order of the round keys differs.
    std::uint32_t a = load_le32(block) ^ key_[0];
    std::uint32_t b = load_le32(block + 4) ^ key_[1];
    std::uint32_t c = load_le32(block + 8) ^ key_[2];
    std::uint32_t d = load_le32(block + 12) ^ key_[3];
    for (int i = 0; i < kRounds; ++i) {
        const int r = is_reverse ? kRounds - 1 - i : i;
        const std::uint32_t k = key_[r & 3];
        const std::uint32_t ta = a ^ subst32((c + rol(d, 11)) ^ k);
        const std::uint32_t tb = b ^ subst32((d ^ rol(c, 17)) + k);
        a = c;
        b = d;
        c = ta;
        d = tb;
    }
    store_le32(block, c ^ key_[0]);
    store_le32(block + 4, d ^ key_[1]);
    store_le32(block + 8, a ^ key_[2]);
    store_le32(block + 12, b ^ key_[3]);
}

void CipherState::encrypt_block(std::uint8_t* block)
{
    run_rounds(block, false);
    update_key(block);
}

void CipherState::decrypt_block(std::uint8_t* block)
{
    // The key moves on with the ciphertext, so keep it before the block is overwritten.
    std::array<std::uint8_t, kBlockSize> in;
    std::copy_n(block, kBlockSize, in.begin());
    run_rounds(block, true);
    update_key(in.data());
    wipe(in.data(), in.size());
}

void CipherState::encrypt_blocks(std::uint8_t* buffer, std::size_t count)
{
    for (std::size_t pos = 0; pos < count; pos += kBlockSize)
        encrypt_block(buffer + pos);
}

void CipherState::decrypt(std::uint8_t* buffer, std::size_t count)
{
    if (crypt_version_ >= 20) {
        for (std::size_t pos = 0; pos < count; pos += kBlockSize)
            decrypt_block(buffer + pos);
    } else if (crypt_version_ == 15) {
        const auto& t = crc_table();
        for (std::size_t i = 0; i < count; ++i) {
            key15_[0] = static_cast<std::uint16_t>(key15_[0] + kKey15Addend);
            const std::uint32_t v = t[(key15_[0] & 0x1FE) >> 1];
            key15_[1] ^= static_cast<std::uint16_t>(v & 0xFFFF);
            key15_[2] = static_cast<std::uint16_t>(key15_[2] - (v >> 16));
            key15_[0] ^= key15_[2];
            key15_[3] = static_cast<std::uint16_t>(ror16(key15_[3]) ^ key15_[1]);
            key15_[3] = ror16(key15_[3]);
            key15_[0] ^= key15_[3];
            buffer[i] ^= static_cast<std::uint8_t>(key15_[0] >> 8);
        }
    } else if (crypt_version_ != 0) {
        for (std::size_t i = 0; i < count; ++i) {
            key13_[1] = static_cast<std::uint8_t>(key13_[1] + key13_[2]);
            key13_[0] = static_cast<std::uint8_t>(key13_[0] + key13_[1]);
            buffer[i] = static_cast<std::uint8_t>(buffer[i] - key13_[0]);
        }
    }
}

}  // namespace archiver::engine
