// The recovery record (ProtectBlock, type 0x78): the last block of an archive, holding a
// 16-bit check of every 512-byte sector of the file before it (the self-extracting module
// included) and `recovery_sectors` parity sectors, sector i XORed into slot i mod
// recovery_sectors. One damaged sector per slot can be rebuilt from its slot and found by its
// check. The record is computed over a finished archive file, so the same call serves a plain
// archive, a rewritten one (RR) and each volume of a set.
//
// Reading treats the record as outside input: a record whose sector counts are 0 or whose
// sizes do not match its position and the file is damage, never a division or an allocation
// sized by the hostile fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "archiver/archive/command_host.h"
#include "archiver/archive/file.h"

namespace archiver::archive {

inline constexpr std::size_t kSectorSize = 512;
inline constexpr unsigned kMaxRecoverySectors = 4096;
inline constexpr std::size_t kProtectHeaderSize = 26;
inline constexpr std::uint8_t kRecordVersion = 20;
inline constexpr std::uint16_t kProtectFlags = 0xC000;   // data_size follows; dropped on rewrite
inline constexpr char kProtectSignature[] = "Protect!";  // 8 bytes at offset 18
inline constexpr std::size_t kSignatureOffset = 18;

// The parity sectors for an archive of `archive_size` bytes. `requested` 0 means automatic:
// 2 + size / 65,536. Either way no more than size / 512 + 1 (parity larger than the data
// protects nothing more) and no more than 4,096.
unsigned recovery_sector_count(std::uint64_t archive_size, unsigned requested);

// Sectors of 512 bytes that cover `archive_size` bytes (the last one padded with zeros).
inline std::uint64_t sectors_covering(std::uint64_t archive_size)
{
    return (archive_size + kSectorSize - 1) / kSectorSize;
}

// Bytes a record adds to an archive of `archive_size` bytes with `requested` sectors (0
// automatic): what a volume must keep free for it.
std::uint64_t recovery_record_size(std::uint64_t archive_size, unsigned requested);

// The check of one sector: the low 16 bits of the CRC-32 register over the 512 bytes, not
// complemented.
std::uint16_t sector_check(const std::uint8_t* sector);

// Appends a record to the finished archive in `file` (open for reading and writing, its last
// block complete and on disk: after ArchiveOutput::finish()) and sets main flag 0x40 in the main
// header at `main_header_pos` (the module's size + 7). Call it once per volume of a set. A failed
// read or write ends the command with 515 or 512 (levels 2 and 5).
void append_recovery_record(CommandHost& host, File& file, std::string_view display_name,
                            std::uint64_t main_header_pos, unsigned requested_sectors);

// The fixed fields of a ProtectBlock header.
struct ProtectHeader {
    std::uint16_t header_crc = 0;
    std::uint16_t flags = 0;
    std::uint16_t header_size = 0;
    std::uint32_t data_size = 0;
    std::uint8_t record_version = 0;
    std::uint16_t recovery_sectors = 0;
    std::uint32_t total_sectors = 0;
};

// The 26 header bytes at `p` as a ProtectBlock: type 0x78, the signature, a matching check and
// a version this reader knows. None otherwise.
std::optional<ProtectHeader> parse_protect_header(const std::uint8_t* p);
std::vector<std::uint8_t> protect_header_block(std::uint16_t recovery_sectors, std::uint32_t total_sectors);

// A record read back: the sectors it covers are the `pos` bytes before it.
struct RecoveryRecord {
    std::uint64_t pos = 0;                  // where its header starts
    ProtectHeader header;
    std::vector<std::uint16_t> checks;      // one per sector
    std::vector<std::uint8_t> parity;       // recovery_sectors * 512 bytes
};

// Whether a header found at `pos` can belong to a file of `file_size` bytes: both counts at
// least 1, the sectors exactly those before it, its data size what the counts say and inside
// the file.
bool protect_header_fits(const ProtectHeader& h, std::uint64_t pos, std::uint64_t file_size);

// Reads the record whose header is at `pos` through `read` (offset, buffer, size -> bytes
// read); none when its header is bad or it does not fit the file (damage).
template <class Read>
std::optional<RecoveryRecord> load_recovery_record(Read&& read, std::uint64_t pos, std::uint64_t file_size);

// Whether the record of `file` at `pos` matches the bytes before it: every sector check and
// every parity slot. For tests and for telling an intact archive from a damaged one.
bool recovery_record_matches(File& file, const RecoveryRecord& record);

// Where the block chain of the archive in `file` leads to a ProtectBlock: the position of its
// header when the chain from the main header reaches one, else none. Reads only headers.
std::optional<std::uint64_t> find_protect_block_by_chain(File& file);

template <class Read>
std::optional<RecoveryRecord> load_recovery_record(Read&& read, std::uint64_t pos, std::uint64_t file_size)
{
    std::uint8_t head[kProtectHeaderSize];
    if (pos > file_size || file_size - pos < kProtectHeaderSize ||
        read(pos, head, sizeof head) != static_cast<std::int64_t>(sizeof head))
        return std::nullopt;
    const std::optional<ProtectHeader> h = parse_protect_header(head);
    if (!h || !protect_header_fits(*h, pos, file_size))
        return std::nullopt;
    // Sizes are bounded by the file now: the allocations are as large as the record really is.
    RecoveryRecord r;
    r.pos = pos;
    r.header = *h;
    std::vector<std::uint8_t> raw(2 * std::size_t{h->total_sectors});
    const std::uint64_t checks_pos = pos + h->header_size;
    if (read(checks_pos, raw.data(), raw.size()) != static_cast<std::int64_t>(raw.size()))
        return std::nullopt;
    r.checks.resize(h->total_sectors);
    for (std::size_t i = 0; i < r.checks.size(); ++i)
        r.checks[i] = static_cast<std::uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    r.parity.resize(std::size_t{h->recovery_sectors} * kSectorSize);
    if (read(checks_pos + raw.size(), r.parity.data(), r.parity.size()) !=
        static_cast<std::int64_t>(r.parity.size()))
        return std::nullopt;
    return r;
}

}  // namespace archiver::archive
