#include "archiver/archive/repair.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "archiver/archive/archive.h"
#include "archiver/archive/archive_output.h"
#include "archiver/archive/extract.h"
#include "archiver/archive/file.h"
#include "archiver/archive/names.h"
#include "archiver/archive/raw_write.h"
#include "archiver/archive/recovery_record.h"
#include "archiver/engine/crc32.h"

namespace archiver::archive {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyPiece = 1 << 20;

std::string hex(std::uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    return buf;
}

// Reads of the damaged file that never fail: a range that cannot be read is read again in
// 512-byte pieces, and a piece that still fails counts as read (zeros). Reads past the end
// are cut at the end.
class TolerantReader {
public:
    explicit TolerantReader(File& file) : file_(file), size_(file.size()) {}

    std::uint64_t size() const { return size_; }

    std::size_t read(std::uint64_t offset, void* buffer, std::size_t want)
    {
        if (offset >= size_)
            return 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(want, size_ - offset));
        auto* out = static_cast<std::uint8_t*>(buffer);
        if (file_.read_at(offset, out, n) == static_cast<std::int64_t>(n))
            return n;
        for (std::size_t done = 0; done < n; done += kSectorSize) {
            const std::size_t piece = std::min(kSectorSize, n - done);
            if (file_.read_at(offset + done, out + done, piece) != static_cast<std::int64_t>(piece))
                std::memset(out + done, 0, piece);
        }
        return n;
    }
    // The reader's form for load_recovery_record().
    std::int64_t read_exact(std::uint64_t offset, void* buffer, std::size_t want)
    {
        return static_cast<std::int64_t>(read(offset, buffer, want));
    }

private:
    File& file_;
    std::uint64_t size_;
};

// What the damaged file's start still says about it.
struct MainProbe {
    bool marker = false;
    bool legacy = false;
    bool main_ok = false;          // the main header's check matches
    std::uint64_t main_pos = 0;    // after the module and the marker
    std::uint16_t flags = 0;
    std::vector<std::uint8_t> comment;   // a whole comment block with a good check
};

MainProbe probe_main_header(File& file, TolerantReader& in)
{
    MainProbe p;
    const std::optional<MarkerHit> hit = find_archive_marker(file);
    if (!hit)
        return p;
    p.marker = true;
    p.legacy = hit->legacy;
    if (p.legacy)
        return p;
    p.main_pos = hit->offset + kMarkerSize;
    std::uint8_t head[kMainHeaderSize];
    if (in.read(p.main_pos, head, sizeof head) != sizeof head)
        return p;
    const std::uint16_t header_size = get16(head + 5);
    p.main_ok = head[2] == kMainBlock && header_size >= kMainHeaderSize &&
                engine::header_crc16({head + 2, kMainHeaderSize - 2}) == get16(head);
    if (!p.main_ok)
        return p;
    p.flags = get16(head + 3);
    if ((p.flags & kMainComment) != 0 && header_size >= kMainHeaderSize + kCommentHeaderSize) {
        std::vector<std::uint8_t> block(header_size - kMainHeaderSize);
        if (in.read(p.main_pos + kMainHeaderSize, block.data(), block.size()) == block.size() &&
            block[2] == kCommentBlock && get16(block.data() + 5) == block.size() &&
            engine::header_crc16({block.data() + 2, block.size() - 2}) == get16(block.data()))
            p.comment = std::move(block);
    }
    return p;
}

class Repairer {
public:
    Repairer(CommandHost& host, RepairHost& repair, const RepairSettings& s)
        : host_(host), repair_(repair), s_(s), names_(s.oem_code_page), display_(s.archive.filename().string())
    {
    }

    RepairResult run();

private:
    // Stage 1; true when its output is the result and stage 2 is not wanted.
    bool recover();
    void rebuild();
    std::optional<RecoveryRecord> find_record(const MainProbe& probe);
    std::optional<RecoveryRecord> search_record();
    // The output `name` in the folder, under a temporary name until it is renamed; false when
    // an existing one is not to be overwritten.
    bool create_output(File& out, std::string& name);
    void put_in_place(File& out, const std::string& name);
    // The file header at `pos` when it passes the acceptance tests (and the person's word for a
    // bad check); its bytes and the position after its data.
    struct Found {
        std::vector<std::uint8_t> header;
        std::uint64_t data_pos = 0;
        std::uint64_t packed = 0;
        std::uint16_t flags = 0;
        std::string name;
    };
    std::optional<Found> accept_header(std::uint64_t pos);
    void copy_range(ArchiveOutput& out, std::uint64_t from, std::uint64_t size);

    CommandHost& host_;
    RepairHost& repair_;
    const RepairSettings& s_;
    OemConverter names_;
    std::string display_;
    File in_file_;
    std::unique_ptr<TolerantReader> in_;
    Folder folder_;
    bool accept_all_ = false;
    bool overwrite_all_ = false;
    RepairResult result_;
};

bool Repairer::create_output(File& out, std::string& name)
{
    for (;;) {
        struct stat st{};
        if (::fstatat(folder_.native_handle(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            break;
        if (s_.overwrite == 2)
            return false;
        if (s_.overwrite == 1 || overwrite_all_)
            break;
        const ReplaceAnswer a = host_.ask_replace((folder_.path() / name).string(), static_cast<std::uint64_t>(st.st_size),
                                                  unix_to_dos_time(st.st_mtime));
        if (a == ReplaceAnswer::kYes)
            break;
        if (a == ReplaceAnswer::kYesToAll) {
            overwrite_all_ = true;
            break;
        }
        if (a == ReplaceAnswer::kCancel)
            error_exit(ErrorLevel::kCancelled);
        if (a != ReplaceAnswer::kRename)
            return false;
        const std::optional<std::string> renamed = host_.ask_new_name(name);
        if (!renamed || renamed->empty() || renamed->find('/') != std::string::npos)
            return false;
        name = *renamed;
    }
    if (!out.create_unique(folder_, temporary_stem(name))) {
        const int err = errno;
        report_and_raise(host_, ErrorLevel::kOpen, {}, msg::kCannotCreate, {(folder_.path() / name).string()});
        host_.report_detail(std::strerror(err));
        error_exit(ErrorLevel::kOpen);
    }
    return true;
}

void Repairer::put_in_place(File& out, const std::string& name)
{
    out.set_mode(0644);
    if (!out.close() || !out.rename_in_folder(name)) {
        const int err = errno;
        out.remove_closed();
        report_and_raise(host_, ErrorLevel::kWrite, {}, msg::kCannotCreate, {(folder_.path() / name).string()});
        host_.report_detail(std::strerror(err));
        error_exit(ErrorLevel::kWrite);
    }
}

std::optional<RecoveryRecord> Repairer::find_record(const MainProbe& probe)
{
    auto read = [this](std::uint64_t at, void* buf, std::size_t n) { return in_->read_exact(at, buf, n); };
    if (probe.main_ok)
        if (const std::optional<std::uint64_t> pos = find_protect_block_by_chain(in_file_))
            if (std::optional<RecoveryRecord> r = load_recovery_record(read, *pos, in_->size()))
                return r;
    return search_record();
}

// The whole file in windows of 8,192 bytes that overlap by a header's size, so a header across
// a boundary lies wholly in the next window. The first header that fits its place is the record.
std::optional<RecoveryRecord> Repairer::search_record()
{
    auto read = [this](std::uint64_t at, void* buf, std::size_t n) { return in_->read_exact(at, buf, n); };
    std::vector<std::uint8_t> window(kSearchWindowSize);
    for (std::uint64_t w = 0; w < in_->size(); w += kSearchStep) {
        host_.check_cancel();
        const std::size_t n = in_->read(w, window.data(), window.size());
        for (std::size_t i = 2; i + kProtectHeaderSize - 2 <= n; ++i) {
            if (window[i] != kProtectBlock ||
                std::memcmp(window.data() + i + kSignatureOffset - 2, kProtectSignature, 8) != 0)
                continue;
            if (!parse_protect_header(window.data() + i - 2))
                continue;
            if (std::optional<RecoveryRecord> r = load_recovery_record(read, w + i - 2, in_->size()))
                return r;
        }
        if (w + n >= in_->size())
            break;
    }
    return std::nullopt;
}

bool Repairer::recover()
{
    File out_file;
    std::string name = kRecoveredName;
    if (!create_output(out_file, name))
        return false;
    repair_.log(msg::kRepairBuilding, {name});
    repair_.log(msg::kRepairSearchingRecord);
    const MainProbe probe = probe_main_header(in_file_, *in_);
    if (probe.main_ok && (probe.flags & kMainRecovery) == 0) {
        repair_.log(msg::kRepairRecordNotFound);
        return false;                              // out_file deletes itself
    }
    const std::optional<RecoveryRecord> record = find_record(probe);
    if (!record) {
        repair_.log(msg::kRepairRecordNotFound);
        return false;
    }
    repair_.log(msg::kRepairRecordFound);

    // The syndrome: the parity of the data as it is now, XORed with the stored parity. A slot
    // is zero while its sectors are intact and otherwise the difference of its damaged one.
    const std::size_t slots = record->header.recovery_sectors;
    std::vector<std::uint8_t> syndrome = record->parity;
    std::uint8_t sector[kSectorSize];
    const std::uint64_t total = record->checks.size();
    for (std::uint64_t i = 0; i < total; ++i) {
        if (i % 4096 == 0)
            host_.check_cancel();
        std::memset(sector, 0, sizeof sector);
        in_->read(i * kSectorSize, sector, static_cast<std::size_t>(std::min<std::uint64_t>(kSectorSize, record->pos - i * kSectorSize)));
        std::uint8_t* slot = syndrome.data() + (i % slots) * kSectorSize;
        for (std::size_t b = 0; b < kSectorSize; ++b)
            slot[b] ^= sector[b];
    }

    ArchiveOutput out(host_, out_file, name);
    for (std::uint64_t i = 0; i < total; ++i) {
        if (i % 4096 == 0) {
            host_.check_cancel();
            host_.show_progress(i, total);
        }
        const std::uint64_t offset = i * kSectorSize;
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kSectorSize, record->pos - offset));
        std::memset(sector, 0, sizeof sector);
        in_->read(offset, sector, length);
        if (sector_check(sector) != record->checks[i]) {
            repair_.log(msg::kRepairSectorDamaged, {std::to_string(i), hex(offset), hex(offset + length)});
            const std::uint8_t* slot = syndrome.data() + (i % slots) * kSectorSize;
            std::uint8_t trial[kSectorSize];
            bool fixed = false;
            // The whole slot, then a growing prefix (bytes 0..k), then a growing suffix
            // (bytes k..511): damage that covers only part of a sector still matches.
            for (int variant = 0; variant < 3 && !fixed; ++variant) {
                const int tries = variant == 0 ? 1 : static_cast<int>(kSectorSize);
                for (int t = 0; t < tries && !fixed; ++t) {
                    std::size_t from = 0, to = kSectorSize;
                    if (variant == 1)
                        to = static_cast<std::size_t>(t) + 1;
                    else if (variant == 2)
                        from = kSectorSize - 1 - static_cast<std::size_t>(t);
                    std::memcpy(trial, sector, sizeof trial);
                    for (std::size_t b = from; b < to; ++b)
                        trial[b] ^= slot[b];
                    if (sector_check(trial) == record->checks[i]) {
                        std::memcpy(sector, trial, sizeof sector);
                        fixed = true;
                    }
                }
            }
            if (fixed) {
                repair_.log(msg::kRepairSectorRecovered);
                ++result_.sectors_repaired;
            } else {
                repair_.log(msg::kRepairSectorNotRecovered);
                ++result_.sectors_bad;
            }
        }
        out.write(sector, length);
    }
    copy_range(out, record->pos, in_->size() - record->pos);
    out.finish();
    put_in_place(out_file, name);
    result_.recovered = true;
    if (result_.sectors_bad == 0)
        return true;
    return !repair_.ask_rebuild();
}

void Repairer::copy_range(ArchiveOutput& out, std::uint64_t from, std::uint64_t size)
{
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(size, kCopyPiece)));
    while (size > 0) {
        host_.check_cancel();
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, piece.size()));
        in_->read(from, piece.data(), n);
        out.write(piece.data(), n);
        from += n;
        size -= n;
    }
}

std::optional<Repairer::Found> Repairer::accept_header(std::uint64_t pos)
{
    const std::uint64_t size = in_->size();
    std::uint8_t fixed_bytes[kFileHeaderSize + kFileHeaderHighSize] = {};
    if (in_->read(pos, fixed_bytes, kFileHeaderSize) != kFileHeaderSize || fixed_bytes[2] != kFileBlock)
        return std::nullopt;
    const std::uint16_t flags = get16(fixed_bytes + 3);
    const std::uint16_t header_size = get16(fixed_bytes + 5);
    const std::size_t fixed = kFileHeaderSize + ((flags & kFileLarge) != 0 ? kFileHeaderHighSize : 0);
    const std::uint16_t name_size = get16(fixed_bytes + 26);
    const std::uint8_t unpack_version = fixed_bytes[24];
    const std::uint8_t method = fixed_bytes[25];
    const std::uint8_t host_os = fixed_bytes[15];
    const bool has_comment = (flags & kFileComment) != 0;
    if (name_size < 1 || name_size > kMaxNameSize)
        return std::nullopt;
    // The seven acceptance tests.
    if ((!has_comment && fixed + name_size != header_size) || unpack_version < 15 || unpack_version > 40 ||
        method < '0' || method > '8' || name_size >= 301 || header_size < fixed || host_os >= 33)
        return std::nullopt;
    if (header_size > size - std::min(size, pos))
        return std::nullopt;
    Found f;
    f.header.resize(header_size);
    in_->read(pos, f.header.data(), header_size);
    if (has_comment) {
        // The embedded comment block must complete the header exactly.
        const std::size_t at = fixed + name_size;
        if (header_size < at + kCommentHeaderSize || f.header[at + 2] != kCommentBlock ||
            get16(f.header.data() + at + 5) != header_size - at)
            return std::nullopt;
    }
    f.flags = flags;
    f.name = names_.to_utf8(std::string(reinterpret_cast<const char*>(f.header.data() + fixed), name_size));
    const bool crc_ok = engine::header_crc16({f.header.data() + 2, fixed + name_size - 2}) == get16(f.header.data());
    if (!crc_ok && !accept_all_) {
        const SuspiciousAnswer a = repair_.ask_suspicious_header(f.name);
        if (a == SuspiciousAnswer::kReject)
            return std::nullopt;
        accept_all_ = a == SuspiciousAnswer::kAcceptAll;
    }
    std::uint64_t packed = get32(f.header.data() + 7);
    if ((flags & kFileLarge) != 0)
        packed |= std::uint64_t{get32(f.header.data() + kFileHeaderSize)} << 32;
    f.data_pos = pos + header_size;
    if (packed > size - f.data_pos) {
        // Cut to what the file still holds; the header's check follows when it was good.
        packed = size - f.data_pos;
        for (int b = 0; b < 4; ++b)
            f.header[7 + b] = static_cast<std::uint8_t>(packed >> (8 * b));
        if ((flags & kFileLarge) != 0)
            for (int b = 0; b < 4; ++b)
                f.header[kFileHeaderSize + b] = static_cast<std::uint8_t>(packed >> (32 + 8 * b));
        if (crc_ok) {
            const std::uint16_t crc = engine::header_crc16({f.header.data() + 2, fixed + name_size - 2});
            f.header[0] = static_cast<std::uint8_t>(crc);
            f.header[1] = static_cast<std::uint8_t>(crc >> 8);
        }
    }
    f.packed = packed;
    return f;
}

void Repairer::rebuild()
{
    File out_file;
    std::string name = kRebuiltName;
    if (!create_output(out_file, name))
        return;
    repair_.log(msg::kRepairBuilding, {name});
    const MainProbe probe = probe_main_header(in_file_, *in_);
    if (probe.legacy) {
        repair_.log(msg::kRepairLegacy);
        report_and_raise(host_, ErrorLevel::kWarning, display_, msg::kRepairLegacy);
        return;
    }
    std::uint16_t flags = probe.main_ok ? static_cast<std::uint16_t>(probe.flags & ~(kMainAuth | kMainRecovery)) : 0;
    ArchiveOutput out(host_, out_file, name);
    out.write(kMarker.data(), kMarker.size());
    std::vector<std::uint8_t> main = main_header_block(flags, probe.comment);
    out.write(main.data(), main.size());

    bool any_split = false, any_solid = false;
    std::vector<std::uint8_t> window(kScanWindowSize);
    const std::uint64_t size = in_->size();
    const std::uint64_t step = kScanWindowSize - kScanOverlap;
    std::uint64_t w = 0;
    while (w < size) {
        host_.check_cancel();
        host_.show_progress(w, size);
        const std::size_t n = in_->read(w, window.data(), window.size());
        // Each window owns the offsets before its overlap; the last one owns all it read.
        const std::size_t owned = w + n >= size ? n : static_cast<std::size_t>(step);
        std::uint64_t next = w + step;
        for (std::size_t i = 0; i + 2 < n && i < owned; ++i) {
            if (window[i + 2] != kFileBlock)
                continue;
            std::optional<Found> f = accept_header(w + i);
            if (!f)
                continue;
            repair_.log(msg::kRepairFound, {f->name});
            out.write(f->header.data(), f->header.size());
            copy_range(out, f->data_pos, f->packed);
            ++result_.files_found;
            any_split = any_split || (f->flags & (kFileSplitBefore | kFileSplitAfter)) != 0;
            any_solid = any_solid || (f->flags & kFileSolid) != 0;
            // The scan goes on after the entry's data: bytes inside it that look like a header
            // (an archive stored in the archive) are never copied a second time.
            next = f->data_pos + f->packed;
            break;
        }
        w = next;
    }
    if (any_split)
        flags |= kMainVolume;
    if (!probe.main_ok && result_.files_found > 0 && repair_.ask_mark_solid(any_solid))
        flags |= kMainSolid;
    if (result_.files_found > 0) {
        main = main_header_block(flags, probe.comment);
        out.write_at(kMarkerSize, main.data(), main.size());
    } else {
        repair_.log(msg::kRepairNothing);
        host_.raise(ErrorLevel::kWarning);
    }
    out.finish();
    put_in_place(out_file, name);
    result_.rebuilt = true;
}

RepairResult Repairer::run()
{
    switch (in_file_.open_read(s_.archive)) {
    case File::OpenResult::kOk:
        break;
    case File::OpenResult::kNotRegular:
        report_and_raise(host_, ErrorLevel::kOpen, {}, msg::kBadFileName, {s_.archive.string()});
        return result_;
    default:
        report_and_raise(host_, ErrorLevel::kOpen, {}, msg::kCannotOpen, {s_.archive.string()});
        return result_;
    }
    if (!folder_.open(s_.folder)) {
        report_and_raise(host_, ErrorLevel::kOpen, {}, msg::kCannotCreateFolder, {s_.folder.string()});
        return result_;
    }
    in_ = std::make_unique<TolerantReader>(in_file_);
    if (!recover())
        rebuild();
    if (result_.sectors_bad > 0)
        host_.raise(ErrorLevel::kWarning);
    return result_;
}

}  // namespace

RepairFormat repair_format(const fs::path& path)
{
    File f;
    if (f.open_read(path) == File::OpenResult::kOk && find_archive_marker(f))
        return RepairFormat::kQza;
    const std::string ext = to_lower_utf8(path.extension().string());
    if (ext == ".qza")
        return RepairFormat::kQza;
    if (ext == ".zip")
        return RepairFormat::kZip;
    return RepairFormat::kOther;
}

RepairResult repair_archive(CommandHost& host, RepairHost& repair, const RepairSettings& settings)
{
    Repairer r(host, repair, settings);
    return r.run();
}

}  // namespace archiver::archive
