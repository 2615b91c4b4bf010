// Numbers the QZA format fixes: markers, block types, flag bits, header sizes and the limits
// the reader applies. Everything that reads or writes headers takes them from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace archiver::archive {

inline constexpr std::array<std::uint8_t, 7> kMarker{0x51, 0x7A, 0x61, 0x21, 0x1A, 0x07, 0x00};
inline constexpr std::array<std::uint8_t, 4> kLegacyMarker{'Q', 'K', '~', '^'};
inline constexpr std::size_t kMarkerSize = 7;
inline constexpr std::size_t kLegacyMainHeaderSize = 7;
// The self-extracting module search reads a 128 KB buffer less 16 bytes after the first 7.
inline constexpr std::size_t kSfxSearchSize = 128 * 1024 - 16;

inline constexpr std::size_t kBlockHeaderSize = 7;       // crc, type, flags, header_size
inline constexpr std::size_t kBlockHeaderDataSize = 11;  // ... plus data_size
inline constexpr std::size_t kMainHeaderSize = 13;
inline constexpr std::size_t kCommentHeaderSize = 13;
inline constexpr std::size_t kFileHeaderSize = 32;
inline constexpr std::size_t kFileHeaderHighSize = 8;    // packed/unpacked_size_high
inline constexpr std::size_t kSubBlockCommonSize = 14;
inline constexpr std::size_t kMaxNameSize = 1023;        // longer stored names are cut

enum BlockType : std::uint8_t {
    kMainBlock = 0x73,
    kFileBlock = 0x74,
    kCommentBlock = 0x75,
    kAuthBlock = 0x76,
    kSubBlock = 0x77,
    kProtectBlock = 0x78,
    kSignBlock = 0x79,
};

// Bits of every block's flags.
inline constexpr std::uint16_t kLongBlock = 0x8000;      // data_size follows
inline constexpr std::uint16_t kSkipIfUnknown = 0x4000;

// Main header flags.
inline constexpr std::uint16_t kMainVolume = 0x01;
inline constexpr std::uint16_t kMainComment = 0x02;
inline constexpr std::uint16_t kMainLocked = 0x04;
inline constexpr std::uint16_t kMainSolid = 0x08;
inline constexpr std::uint16_t kMainAuth = 0x20;
inline constexpr std::uint16_t kMainRecovery = 0x40;

// File header flags.
inline constexpr std::uint16_t kFileSplitBefore = 0x01;
inline constexpr std::uint16_t kFileSplitAfter = 0x02;
inline constexpr std::uint16_t kFileEncrypted = 0x04;
inline constexpr std::uint16_t kFileComment = 0x08;
inline constexpr std::uint16_t kFileSolid = 0x10;
inline constexpr std::uint16_t kFileDictionaryMask = 0xE0;
inline constexpr std::uint16_t kFileFolder = 0xE0;        // all dictionary bits: a folder entry
inline constexpr std::uint16_t kFileLarge = 0x100;        // 64-bit sizes present

enum HostOs : std::uint8_t { kHostDos = 0, kHostOs2 = 1, kHostWindows = 2, kHostUnix = 3,
                             kHostMac = 4, kHostBeos = 5 };

// DOS attribute bits.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrVolumeLabel = 0x08;
inline constexpr std::uint32_t kAttrFolder = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;

inline constexpr std::uint8_t kMethodStored = 0x30;       // '0'; '1'..'5' compressed
inline constexpr std::uint8_t kMethodBest = 0x35;
// unpack_version: above 15 the current method, 13..15 the older one, outside 13..26 unknown.
inline constexpr std::uint8_t kOldestUnpackVersion = 13;
inline constexpr std::uint8_t kLastOldMethodVersion = 15;
inline constexpr std::uint8_t kNewestUnpackVersion = 26;

inline constexpr std::uint16_t kSubTypeSecurity = 260;
inline constexpr std::uint16_t kSubTypeStream = 261;
inline constexpr std::size_t kSecurityHeaderSize = 24;
inline constexpr std::size_t kStreamHeaderSize = 26;      // + stream_name
// Ours: the exact (UTF-8) name of the entry before it, for a name the OEM code page cannot
// hold. After the common part: the CRC-32 of the entry's stored name (4), the name's size (2),
// the name ("\" separators). A reader that does not know the type skips it by its sizes.
inline constexpr std::uint16_t kSubTypeExactName = 0x0130;
inline constexpr std::size_t kExactNameHeaderSize = 20;  // + the UTF-8 name
// Sub-blocks are written with version 20 and method 3; a security block above 20 is unknown.
inline constexpr std::uint8_t kSubBlockVersion = 20;
inline constexpr std::uint8_t kSubBlockMethod = 0x33;

}  // namespace archiver::archive
