#include "archiver/engine/cipher.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace archiver::engine {
namespace {

std::vector<std::uint8_t> counting_bytes(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return v;
}

std::string hex(const std::vector<std::uint8_t>& v)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto b : v) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

TEST(Cipher, BlockCipherRoundTripsInStreamOrder)
{
    for (const std::string& password : std::vector<std::string>{"a", "secret", "odd-len", "0123456789abcdef", std::string(255, 'x'),
             std::string(400, 'y'), std::string("\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C")}) {
        SCOPED_TRACE(password.size());
        const std::vector<std::uint8_t> plain = counting_bytes(16 * 70);
        std::vector<std::uint8_t> data = plain;
        CipherState enc;
        enc.set_password(20, password);
        EXPECT_EQ(enc.crypt_version(), 20);
        for (std::size_t pos = 0; pos < data.size(); pos += 16 * 7)   // pieces as the sink sees them
            enc.encrypt_blocks(data.data() + pos, 16 * 7);
        EXPECT_NE(data, plain);
        CipherState dec;
        dec.set_password(20, password);
        dec.decrypt(data.data(), data.size());
        EXPECT_EQ(data, plain);
    }
}

TEST(Cipher, KeyWordsChangeAfterEveryBlock)
{
    // (A block of four equal 4-byte groups would leave the key as it was: each key word is
    // XORed with the same table entry four times.)
    std::vector<std::uint8_t> twice = counting_bytes(16);
    twice.insert(twice.end(), twice.begin(), twice.end());
    CipherState c;
    c.set_password(20, "pw");
    c.decrypt(twice.data(), 16);
    c.decrypt(twice.data() + 16, 16);
    EXPECT_NE(std::vector<std::uint8_t>(twice.begin(), twice.begin() + 16),
        std::vector<std::uint8_t>(twice.begin() + 16, twice.end()));

    // A count that is not a multiple of 16 still works on the whole last block.
    std::vector<std::uint8_t> a(32, 1), b(32, 1);
    CipherState x, y;
    x.set_password(20, "pw");
    y.set_password(20, "pw");
    x.encrypt_blocks(a.data(), 17);
    y.encrypt_blocks(b.data(), 32);
    EXPECT_EQ(a, b);
}

TEST(Cipher, EmptyPasswordSwitchesEncryptionOff)
{
    CipherState c;
    c.set_password(20, "");
    EXPECT_EQ(c.crypt_version(), 0);
    std::vector<std::uint8_t> data = counting_bytes(32);
    c.decrypt(data.data(), data.size());
    EXPECT_EQ(data, counting_bytes(32));
}

TEST(Cipher, PasswordPairsTakeTheTerminatingZero)
{
    // The last byte of an odd-length password is paired with the zero behind it, so for the
    // block cipher "abc" is the same key as "abc" followed by a zero byte.
    std::vector<std::uint8_t> a(16, 0), b(16, 0);
    CipherState x, y;
    x.set_password(20, std::string("abc"));
    y.set_password(20, std::string("abc\0", 4));
    x.encrypt_blocks(a.data(), 16);
    y.encrypt_blocks(b.data(), 16);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, std::vector<std::uint8_t>(16, 0));
}

// Answers recorded from this implementation when its constants were fixed: they pin the
// constants, the key schedule and both keystreams, so a change shows up as unreadable archives
// here first.
TEST(Cipher, KnownAnswers)
{
    struct Case {
        int version;
        const char* password;
        const char* want;
    };
    for (const Case& c : {Case{20, "secret", "1bb304add779b79b62a8e495a1e0ac99d7acf0bd87d381fc175278e044ae5775"}, Case{20, "Kelpak-2026", "1f879d5a8772a1ec9ac50faa8abe024f6007252335052319018d5a2488079068"}, Case{15, "secret", "21fe922a67cf634d4ff2a1fbea9cba8919c6af0a3b6204250d80f48ad88d108d"},
             Case{13, "secret", "ca8faf2a0031bda4e6837bce7c85e9a8c2370732b899d56c5eab5356b46d81f0"}}) {
        SCOPED_TRACE(std::to_string(c.version) + " " + c.password);
        std::vector<std::uint8_t> data = counting_bytes(32);
        CipherState s;
        s.set_password(c.version, c.password);
        if (c.version >= 20)
            s.encrypt_blocks(data.data(), data.size());
        else
            s.decrypt(data.data(), data.size());
        EXPECT_EQ(hex(data), c.want);
    }
    std::vector<std::uint8_t> comment = counting_bytes(16);
    CipherState legacy;
    legacy.set_key13(kLegacyCommentKey13);
    legacy.decrypt(comment.data(), comment.size());
    EXPECT_EQ(hex(comment), "fce067915ecee197f0ec8bcdb23a6533");
}

}  // namespace
}  // namespace archiver::engine
