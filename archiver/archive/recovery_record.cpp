#include "archiver/archive/recovery_record.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

#include "archiver/archive/archive.h"
#include "archiver/archive/raw_write.h"
#include "archiver/engine/crc32.h"

namespace archiver::archive {

namespace {

// Sectors are read and their checks written in runs of this many, so memory stays at the
// parity slots plus one run whatever the archive's size.
constexpr std::size_t kRunSectors = 256;

[[noreturn]] void fail(CommandHost& host, std::string_view display_name, int id, ErrorLevel level)
{
    report_and_raise(host, level, display_name, id);
    error_exit(level);
}

}  // namespace

unsigned recovery_sector_count(std::uint64_t archive_size, unsigned requested)
{
    std::uint64_t n = requested != 0 ? requested : 2 + archive_size / 65536;
    if (n * kSectorSize > archive_size)
        n = archive_size / kSectorSize + 1;
    return static_cast<unsigned>(std::clamp<std::uint64_t>(n, 1, kMaxRecoverySectors));
}

std::uint64_t recovery_record_size(std::uint64_t archive_size, unsigned requested)
{
    return kProtectHeaderSize + kSectorSize * recovery_sector_count(archive_size, requested) +
           2 * sectors_covering(archive_size);
}

std::uint16_t sector_check(const std::uint8_t* sector)
{
    return static_cast<std::uint16_t>(engine::crc32_update(engine::kCrcInit, sector, kSectorSize) & 0xFFFFu);
}

std::vector<std::uint8_t> protect_header_block(std::uint16_t recovery_sectors, std::uint32_t total_sectors)
{
    RawWrite w;
    w.put8(kProtectBlock);
    w.put16(kProtectFlags);
    w.put16(kProtectHeaderSize);
    w.put32(static_cast<std::uint32_t>(kSectorSize * recovery_sectors + 2u * total_sectors));
    w.put8(kRecordVersion);
    w.put16(recovery_sectors);
    w.put32(total_sectors);
    w.put_bytes(kProtectSignature, 8);
    return w.finish();
}

std::optional<ProtectHeader> parse_protect_header(const std::uint8_t* p)
{
    if (p[2] != kProtectBlock || std::memcmp(p + kSignatureOffset, kProtectSignature, 8) != 0)
        return std::nullopt;
    ProtectHeader h;
    h.header_crc = get16(p);
    h.flags = get16(p + 3);
    h.header_size = get16(p + 5);
    h.data_size = get32(p + 7);
    h.record_version = p[11];
    h.recovery_sectors = get16(p + 12);
    h.total_sectors = get32(p + 14);
    if (engine::header_crc16({p + 2, kProtectHeaderSize - 2}) != h.header_crc ||
        h.record_version > kRecordVersion || (h.flags & kLongBlock) == 0)
        return std::nullopt;
    return h;
}

bool protect_header_fits(const ProtectHeader& h, std::uint64_t pos, std::uint64_t file_size)
{
    if (h.recovery_sectors == 0 || h.total_sectors == 0 || h.header_size < kProtectHeaderSize)
        return false;
    const std::uint64_t data = kSectorSize * std::uint64_t{h.recovery_sectors} + 2 * std::uint64_t{h.total_sectors};
    return h.total_sectors == sectors_covering(pos) && data == h.data_size && pos <= file_size &&
           h.header_size + data <= file_size - pos;
}

void append_recovery_record(CommandHost& host, File& file, std::string_view display_name,
                            std::uint64_t main_header_pos, unsigned requested_sectors)
{
    // The flag goes in first: the record protects the main header as it will stay.
    std::uint8_t main[kMainHeaderSize];
    if (file.read_at(main_header_pos, main, sizeof main) != static_cast<std::int64_t>(sizeof main) ||
        main[2] != kMainBlock)
        fail(host, display_name, msg::kReadError, ErrorLevel::kFatal);
    const std::uint16_t flags = static_cast<std::uint16_t>(get16(main + 3) | kMainRecovery);
    main[3] = static_cast<std::uint8_t>(flags);
    main[4] = static_cast<std::uint8_t>(flags >> 8);
    const std::uint16_t crc = engine::header_crc16({main + 2, kMainHeaderSize - 2});
    main[0] = static_cast<std::uint8_t>(crc);
    main[1] = static_cast<std::uint8_t>(crc >> 8);
    if (!file.write_at(main_header_pos, main, sizeof main))
        fail(host, display_name, msg::kWriteError, ErrorLevel::kWrite);

    const std::uint64_t size = file.size();
    const unsigned slots = recovery_sector_count(size, requested_sectors);
    const std::uint64_t total = sectors_covering(size);
    if (total > UINT32_MAX)
        fail(host, display_name, msg::kWriteError, ErrorLevel::kWrite);   // beyond what the header holds
    const std::vector<std::uint8_t> header =
        protect_header_block(static_cast<std::uint16_t>(slots), static_cast<std::uint32_t>(total));
    if (!file.write_at(size, header.data(), header.size()))
        fail(host, display_name, msg::kWriteError, ErrorLevel::kWrite);

    std::vector<std::uint8_t> parity(std::size_t{slots} * kSectorSize, 0);
    std::vector<std::uint8_t> run(kRunSectors * kSectorSize);
    std::vector<std::uint8_t> checks(2 * kRunSectors);
    std::uint64_t checks_pos = size + header.size();
    std::uint64_t sector = 0;
    for (std::uint64_t offset = 0; offset < size; offset += run.size()) {
        host.check_cancel();
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(run.size(), size - offset));
        if (file.read_at(offset, run.data(), want) != static_cast<std::int64_t>(want))
            fail(host, display_name, msg::kReadError, ErrorLevel::kFatal);
        std::fill(run.begin() + static_cast<std::ptrdiff_t>(want), run.end(), 0);
        const std::size_t count = (want + kSectorSize - 1) / kSectorSize;
        for (std::size_t i = 0; i < count; ++i, ++sector) {
            const std::uint8_t* s = run.data() + i * kSectorSize;
            const std::uint16_t check = sector_check(s);
            checks[2 * i] = static_cast<std::uint8_t>(check);
            checks[2 * i + 1] = static_cast<std::uint8_t>(check >> 8);
            std::uint8_t* slot = parity.data() + (sector % slots) * kSectorSize;
            for (std::size_t b = 0; b < kSectorSize; ++b)
                slot[b] ^= s[b];
        }
        if (!file.write_at(checks_pos, checks.data(), 2 * count))
            fail(host, display_name, msg::kWriteError, ErrorLevel::kWrite);
        checks_pos += 2 * count;
    }
    if (!file.write_at(checks_pos, parity.data(), parity.size()) || ::fdatasync(file.native_handle()) != 0)
        fail(host, display_name, msg::kWriteError, ErrorLevel::kWrite);
}

bool recovery_record_matches(File& file, const RecoveryRecord& record)
{
    const std::size_t slots = record.header.recovery_sectors;
    std::vector<std::uint8_t> parity(slots * kSectorSize, 0);
    std::uint8_t s[kSectorSize];
    for (std::uint64_t i = 0; i < record.checks.size(); ++i) {
        const std::uint64_t offset = i * kSectorSize;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kSectorSize, record.pos - offset));
        std::memset(s, 0, sizeof s);
        if (file.read_at(offset, s, want) != static_cast<std::int64_t>(want) || sector_check(s) != record.checks[i])
            return false;
        std::uint8_t* slot = parity.data() + (i % slots) * kSectorSize;
        for (std::size_t b = 0; b < kSectorSize; ++b)
            slot[b] ^= s[b];
    }
    return parity == record.parity;
}

std::optional<std::uint64_t> find_protect_block_by_chain(File& file)
{
    const std::optional<MarkerHit> hit = find_archive_marker(file);
    const std::uint64_t size = file.size();
    if (!hit || hit->legacy)
        return std::nullopt;
    std::uint8_t head[kFileHeaderSize + kFileHeaderHighSize];
    std::uint64_t pos = hit->offset + kMarkerSize;
    if (file.read_at(pos, head, kMainHeaderSize) != static_cast<std::int64_t>(kMainHeaderSize) ||
        head[2] != kMainBlock || get16(head + 5) < kMainHeaderSize)
        return std::nullopt;
    pos += get16(head + 5);
    // Every step moves forward by at least a block header, so the walk ends within the file.
    while (pos < size) {
        const std::int64_t n = file.read_at(pos, head, sizeof head);
        if (n < static_cast<std::int64_t>(kBlockHeaderSize))
            return std::nullopt;
        const std::uint16_t flags = get16(head + 3);
        const std::uint16_t header_size = get16(head + 5);
        if (head[2] == kProtectBlock)
            return pos;
        if (header_size < kBlockHeaderSize)
            return std::nullopt;
        std::uint64_t data = 0;
        if ((flags & kLongBlock) != 0) {
            if (n < static_cast<std::int64_t>(kBlockHeaderDataSize))
                return std::nullopt;
            data = get32(head + 7);
            if (head[2] == kFileBlock && (flags & kFileLarge) != 0) {
                if (n < static_cast<std::int64_t>(sizeof head))
                    return std::nullopt;
                data |= std::uint64_t{get32(head + kFileHeaderSize)} << 32;
            }
        }
        if (data > size - pos)
            return std::nullopt;
        pos += header_size + data;
    }
    return std::nullopt;
}

}  // namespace archiver::archive
