// Ciphers of encrypted entries, applied by the archive layer's StreamIO between the engine and
// the archive file. Version 20 (the one written): a 128-bit block cipher of 32 rounds over a
// password-dependent substitution table, whose key words change after every block, so blocks
// must be processed in stream order. Versions 15 and 13 are keystream ciphers, read only.
// set_password runs again for every entry; the destructor wipes all key material.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace archiver::engine {

// Fixed starting bytes of the version-13 keystream for the comments of legacy archives.
inline constexpr std::array<std::uint8_t, 3> kLegacyCommentKey13 = {0x2B, 0x87, 0x5D};

class CipherState {
public:
    static constexpr std::size_t kBlockSize = 16;
    static constexpr std::size_t kMaxPasswordSize = 255;   // longer passwords are cut here

    CipherState() = default;
    ~CipherState();
    CipherState(const CipherState&) = delete;
    CipherState& operator=(const CipherState&) = delete;

    // version 13, 15 or >= 20; an empty password switches encryption off (version 0).
    void set_password(int version, std::string_view password);
    // The version-13 keystream from fixed key bytes (legacy archive comments).
    void set_key13(const std::array<std::uint8_t, 3>& key);
    int crypt_version() const { return crypt_version_; }

    // Enciphers ceil(count / 16) blocks in place; the buffer must reach the last block's end.
    void encrypt_blocks(std::uint8_t* buffer, std::size_t count);
    // Deciphers in place by crypt_version: >= 20 ceil(count / 16) blocks (the buffer must reach
    // the last block's end), 15 and 13 byte by byte; 0 leaves the bytes alone.
    void decrypt(std::uint8_t* buffer, std::size_t count);

private:
    void encrypt_block(std::uint8_t* block);
    void decrypt_block(std::uint8_t* block);
    void run_rounds(std::uint8_t* block, bool is_reverse) const;
    void update_key(const std::uint8_t* block);
    std::uint32_t subst32(std::uint32_t x) const;

    std::array<std::uint8_t, 256> subst_{};
    std::array<std::uint32_t, 4> key_{};
    std::array<std::uint16_t, 4> key15_{};
    std::array<std::uint8_t, 3> key13_{};
    int crypt_version_ = 0;
};

}  // namespace archiver::engine
