#include "archiver/archive/archive.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "archiver/archive/legacy_format.h"
#include "archiver/engine/cipher.h"
#include "archiver/engine/crc32.h"

namespace archiver::archive {

namespace {

bool starts_with(const std::uint8_t* p, std::size_t size, const std::uint8_t* marker,
                 std::size_t marker_size)
{
    return size >= marker_size && std::memcmp(p, marker, marker_size) == 0;
}

std::uint16_t crc16_of(const std::uint8_t* data, std::size_t size)
{
    return engine::header_crc16({data, size});
}

// What every file header gets once read, whichever format it came from.
void normalise_file_header(FileHeader& h, std::string name)
{
    if (name.size() > kMaxNameSize)
        name.resize(kMaxNameSize);
    std::replace(name.begin(), name.end(), '/', '\\');
    h.file_name = std::move(name);
    if (h.unpack_version < 20 && (h.attributes & kAttrFolder) != 0)
        h.flags = static_cast<std::uint16_t>((h.flags & ~kFileDictionaryMask) | kFileFolder);
    if (h.host_os > kHostBeos)
        h.attributes = h.is_folder() ? kAttrFolder : kAttrArchive;
}

std::uint64_t get64(const std::uint8_t* p)
{
    return std::uint64_t{get32(p)} | std::uint64_t{get32(p + 4)} << 32;
}

// A module built for this platform is a program much larger than the 128 KB the search covers
// (made for the small modules of another system), and one that may hold marker bytes among its
// own constants. Its file says where it ends: an ELF image ends with its section header table, and
// Kelpak puts the archive right after it.
std::optional<std::uint64_t> elf_image_end(const std::uint8_t* head, std::size_t size)
{
    if (size < 64 || std::memcmp(head, "\x7f" "ELF", 4) != 0 || head[5] != 1)
        return std::nullopt;
    std::uint64_t shoff = 0;
    std::uint32_t entry_size = 0, count = 0;
    if (head[4] == 2) {
        shoff = get64(head + 0x28);
        entry_size = get16(head + 0x3A);
        count = get16(head + 0x3C);
    } else if (head[4] == 1) {
        shoff = get32(head + 0x20);
        entry_size = get16(head + 0x2E);
        count = get16(head + 0x30);
    } else {
        return std::nullopt;
    }
    if (count == 0 || shoff > (std::uint64_t{1} << 48))
        return std::nullopt;
    return shoff + std::uint64_t{entry_size} * count;
}

}  // namespace

std::optional<MarkerHit> find_archive_marker(File& file)
{
    std::vector<std::uint8_t> head(kMarkerSize + kSfxSearchSize);
    const std::int64_t n = file.read_at(0, head.data(), head.size());
    if (n <= 0)
        return std::nullopt;
    const auto size = static_cast<std::size_t>(n);
    if (const std::optional<std::uint64_t> end = elf_image_end(head.data(), size)) {
        std::uint8_t at_end[kMarkerSize];
        if (file.read_at(*end, at_end, sizeof at_end) == static_cast<std::int64_t>(sizeof at_end)) {
            if (starts_with(at_end, sizeof at_end, kMarker.data(), kMarker.size()))
                return MarkerHit{*end, false};
            if (starts_with(at_end, sizeof at_end, kLegacyMarker.data(), kLegacyMarker.size()))
                return MarkerHit{*end, true};
        }
    }
    if (starts_with(head.data(), size, kMarker.data(), kMarker.size()))
        return MarkerHit{0, false};
    if (starts_with(head.data(), size, kLegacyMarker.data(), kLegacyMarker.size()))
        return MarkerHit{0, true};
    for (std::size_t i = kMarkerSize; i < size; ++i) {
        const std::size_t left = size - i;
        if (starts_with(head.data() + i, left, kMarker.data(), kMarker.size()))
            return MarkerHit{i, false};
        if (starts_with(head.data() + i, left, kLegacyMarker.data(), kLegacyMarker.size()))
            return MarkerHit{i, true};
    }
    return std::nullopt;
}

bool archive_findable_behind(const std::filesystem::path& module)
{
    File file;
    if (file.open_read(module) != File::OpenResult::kOk)
        return false;
    const std::uint64_t size = file.size();
    if (size <= kSfxSearchSize)
        return true;
    std::uint8_t head[64];
    const std::int64_t n = file.read_at(0, head, sizeof head);
    const std::optional<std::uint64_t> end = n > 0 ? elf_image_end(head, static_cast<std::size_t>(n)) : std::nullopt;
    return end && *end == size;
}

bool Archive::is_archive(const std::filesystem::path& path)
{
    File file;
    if (file.open_read(path) != File::OpenResult::kOk)
        return false;
    return find_archive_marker(file).has_value();
}

bool Archive::open(const std::filesystem::path& path, bool accept_broken)
{
    path_ = path;
    display_name_ = path.filename().string();
    const std::string shown = path.string();
    switch (file_.open_read(path)) {
    case File::OpenResult::kOk:
        break;
    case File::OpenResult::kNotRegular:
        report_and_raise(host_, ErrorLevel::kOpen, {}, msg::kBadFileName, {shown});
        return false;
    default:
        report_and_raise(host_, ErrorLevel::kOpen, {}, msg::kCannotOpen, {shown});
        return false;
    }
    file_size_ = file_.size();

    const std::optional<MarkerHit> hit = find_archive_marker(file_);
    if (!hit) {
        report_and_raise(host_, ErrorLevel::kFatal, display_name_, msg::kUnknownFormat);
        return false;
    }
    sfx_size_ = hit->offset;
    legacy_ = hit->legacy;

    if (legacy_) {
        std::uint8_t head[kLegacyMainHeaderSize];
        if (file_.read_at(sfx_size_, head, sizeof head) != static_cast<std::int64_t>(sizeof head)) {
            report_and_raise(host_, ErrorLevel::kWarning, display_name_, msg::kUnexpectedEnd);
            return false;
        }
        main_.header_size = get16(head + 4);
        main_.flags = head[6] & 0x3F;
        next_pos_ = sfx_size_ + std::max<std::uint64_t>(main_.header_size, kLegacyMainHeaderSize);
        if (has_comment())
            read_legacy_comment(sfx_size_ + kLegacyMainHeaderSize);
        return true;
    }

    std::uint8_t head[kMainHeaderSize];
    const std::uint64_t main_pos = sfx_size_ + kMarkerSize;
    if (file_.read_at(main_pos, head, sizeof head) != static_cast<std::int64_t>(sizeof head)) {
        report_and_raise(host_, ErrorLevel::kWarning, display_name_, msg::kUnexpectedEnd);
        return false;
    }
    main_.header_crc = get16(head);
    main_.flags = get16(head + 3);
    main_.header_size = get16(head + 5);
    main_.auth_pos_high = get16(head + 7);
    main_.auth_pos = get32(head + 9);
    main_header_ok_ = head[2] == kMainBlock && main_.header_size >= kMainHeaderSize &&
                      crc16_of(head + 2, kMainHeaderSize - 2) == main_.header_crc;
    if (!main_header_ok_) {
        host_.report(display_name_, msg::kMainHeaderBroken);
        if (!accept_broken) {
            host_.raise(ErrorLevel::kFatal);
            return false;
        }
        host_.raise(ErrorLevel::kWarning);
        main_.header_size = std::max<std::uint16_t>(main_.header_size, kMainHeaderSize);
    }
    if (has_comment() && main_.header_size > kMainHeaderSize)
        read_comment(main_pos + kMainHeaderSize, main_.header_size - kMainHeaderSize);
    next_pos_ = main_pos + main_.header_size;
    if (is_volume()) {
        // Only the first header's type and flags matter here; it is read properly later.
        std::uint8_t first[kBlockHeaderSize];
        later_volume_ = file_.read_at(next_pos_, first, sizeof first) == static_cast<std::int64_t>(sizeof first) &&
                        first[2] == kFileBlock && (get16(first + 3) & kFileSplitBefore) != 0;
    }
    return true;
}

void Archive::read_comment(std::uint64_t pos, std::uint64_t size)
{
    std::vector<std::uint8_t> block(size);
    const std::int64_t n = file_.read_at(pos, block.data(), block.size());
    CommentHeader h;
    bool ok = n == static_cast<std::int64_t>(size) && size >= kCommentHeaderSize;
    if (ok) {
        h.header_crc = get16(block.data());
        h.header_size = get16(block.data() + 5);
        h.unpacked_size = get16(block.data() + 7);
        h.unpack_version = block[9];
        h.method = block[10];
        h.comment_crc = get16(block.data() + 11);
        // The comment block's check covers its whole block, packed text included.
        ok = block[2] == kCommentBlock && h.header_size >= kCommentHeaderSize &&
             h.header_size <= size && crc16_of(block.data() + 2, h.header_size - 2u) == h.header_crc;
    }
    if (!ok) {
        report_and_raise(host_, ErrorLevel::kWarning, display_name_, msg::kCommentHeaderBroken);
        return;
    }
    comment_header_ = h;
    comment_data_.assign(block.begin() + kCommentHeaderSize, block.begin() + h.header_size);
}

void Archive::read_legacy_comment(std::uint64_t pos)
{
    // A 16-bit length and the comment; a packed one opens with its unpacked length and the
    // rest is enciphered with fixed key bytes. Whether the main header's size counts the
    // comment or not, the first file header comes after both.
    std::uint8_t size_field[2];
    const bool have_size = file_.read_at(pos, size_field, sizeof size_field) == 2;
    const std::uint16_t size = have_size ? get16(size_field) : 0;
    std::vector<std::uint8_t> block(size);
    const bool packed = (main_.flags & kLegacyCommentPacked) != 0;
    if (!have_size || file_.read_at(pos + 2, block.data(), block.size()) != static_cast<std::int64_t>(size) ||
        (packed && size < 2)) {
        report_and_raise(host_, ErrorLevel::kWarning, display_name_, msg::kCommentHeaderBroken);
        return;
    }
    next_pos_ = std::max<std::uint64_t>(next_pos_, pos + 2 + size);
    CommentHeader h;
    h.header_size = static_cast<std::uint16_t>(std::min<std::size_t>(kCommentHeaderSize + size, UINT16_MAX));
    h.unpack_version = kOldestUnpackVersion;
    if (packed) {
        h.unpacked_size = get16(block.data());
        h.method = kMethodStored + 3;
        block.erase(block.begin(), block.begin() + 2);
        engine::CipherState cipher;
        cipher.set_key13(engine::kLegacyCommentKey13);
        cipher.decrypt(block.data(), block.size());
    } else {
        h.unpacked_size = size;
        h.method = kMethodStored;
    }
    comment_header_ = h;
    comment_data_ = std::move(block);
}

void Archive::report_end(std::uint64_t pos)
{
    at_end_ = true;
    if (pos != file_size_)
        report_and_raise(host_, ErrorLevel::kWarning, display_name_, msg::kUnexpectedEnd);
}

std::uint64_t Archive::data_available() const
{
    if (data_pos_ >= file_size_)
        return 0;
    return std::min(data_size_, file_size_ - data_pos_);
}

std::optional<std::uint8_t> Archive::read_block()
{
    if (at_end_)
        return std::nullopt;
    const std::uint64_t pos = next_pos_;
    if (pos >= file_size_) {
        report_end(pos);
        return std::nullopt;
    }
    if (legacy_)
        return read_legacy_file_header(pos);
    std::uint8_t head[kBlockHeaderDataSize];
    const std::int64_t n = file_.read_at(pos, head, sizeof head);
    if (n < static_cast<std::int64_t>(kBlockHeaderSize)) {
        if (n < 0) {
            report_and_raise(host_, ErrorLevel::kFatal, display_name_, msg::kReadError);
            error_exit(ErrorLevel::kFatal);
        }
        report_end(pos);
        return std::nullopt;
    }
    const std::uint8_t type = head[2];
    const std::uint16_t flags = get16(head + 3);
    const std::uint16_t header_size = get16(head + 5);
    if (header_size < kBlockHeaderSize ||
        ((flags & kLongBlock) != 0 && (n < static_cast<std::int64_t>(kBlockHeaderDataSize) ||
                                       header_size < kBlockHeaderDataSize))) {
        report_end(pos);
        return std::nullopt;
    }
    std::uint64_t data_size = (flags & kLongBlock) != 0 ? get32(head + 7) : 0;

    block_pos_ = pos;
    if (type == kFileBlock) {
        if (!read_file_header(pos, head, flags, header_size))
            return std::nullopt;
        data_size = file_header_.packed_size;
    } else if (type == kSubBlock) {
        std::uint8_t sub[kSubBlockCommonSize];
        sub_block_ = SubBlockHeader{};
        sub_block_.flags = flags;
        sub_block_.header_size = header_size;
        sub_block_.data_size = static_cast<std::uint32_t>(data_size);
        if (header_size >= kSubBlockCommonSize &&
            file_.read_at(pos, sub, sizeof sub) == static_cast<std::int64_t>(sizeof sub)) {
            sub_block_.sub_type = get16(sub + 11);
            sub_block_.sub_level = sub[13];
        }
    }

    // The next block must lie past this header; a size that would wrap is damage, not a
    // position to seek to.
    const std::uint64_t data_start = pos + header_size;
    if (data_size > std::numeric_limits<std::uint64_t>::max() - data_start) {
        at_end_ = true;
        report_and_raise(host_, ErrorLevel::kWarning, display_name_, msg::kArchiveBroken);
        return std::nullopt;
    }
    data_pos_ = data_start;
    data_size_ = data_size;
    next_pos_ = data_start + data_size;
    if (type == kFileBlock)
        file_header_.exact_name = find_exact_name(next_pos_, file_header_.file_name);
    return type;
}

std::string Archive::find_exact_name(std::uint64_t pos, const std::string& stored_name)
{
    // A handful of sub-blocks follow an entry at most (ours, its streams, its security data);
    // the bound keeps a hostile run of them from being walked once per entry.
    constexpr int kMaxLookAhead = 64;
    const std::uint32_t stored_crc = ~engine::crc32_update(engine::kCrcInit, stored_name.data(), stored_name.size());
    for (int i = 0; i < kMaxLookAhead && pos < file_size_; ++i) {
        std::uint8_t fixed[kSubBlockCommonSize];
        if (file_size_ - pos < sizeof fixed ||
            file_.read_at(pos, fixed, sizeof fixed) != static_cast<std::int64_t>(sizeof fixed) ||
            fixed[2] != kSubBlock || (get16(fixed + 3) & kLongBlock) == 0)
            return {};
        const std::uint16_t header_size = get16(fixed + 5);
        const std::uint32_t data_size = get32(fixed + 7);
        if (header_size < kSubBlockCommonSize || header_size > file_size_ - pos)
            return {};
        if (get16(fixed + 11) == kSubTypeExactName && fixed[13] == 0 && header_size >= kExactNameHeaderSize) {
            std::vector<std::uint8_t> head(header_size);
            if (file_.read_at(pos, head.data(), head.size()) != static_cast<std::int64_t>(head.size()))
                return {};
            const std::size_t name_size = get16(head.data() + 18);
            std::string name(reinterpret_cast<const char*>(head.data()) + kExactNameHeaderSize,
                             std::min<std::size_t>(name_size, header_size - kExactNameHeaderSize));
            // Only a name that checks, belongs to this entry and is one a disk can hold.
            if (crc16_of(head.data() + 2, head.size() - 2) != get16(head.data()) ||
                get32(head.data() + 14) != stored_crc || name.size() != name_size || name.empty() ||
                name.size() > kMaxNameSize || name.find('\0') != std::string::npos || !is_valid_utf8(name))
                return {};
            std::replace(name.begin(), name.end(), '/', '\\');
            return name;
        }
        pos += header_size;
        if (data_size > file_size_ - pos)
            return {};
        pos += data_size;
    }
    return {};
}

std::optional<std::uint8_t> Archive::read_file_header(std::uint64_t pos, const std::uint8_t* base,
                                                       std::uint16_t flags,
                                                       std::uint16_t header_size)
{
    const std::size_t fixed = kFileHeaderSize + ((flags & kFileLarge) != 0 ? kFileHeaderHighSize : 0);
    std::vector<std::uint8_t> buf(fixed);
    if (header_size < fixed || (flags & kLongBlock) == 0 ||
        file_.read_at(pos, buf.data(), fixed) != static_cast<std::int64_t>(fixed)) {
        report_end(pos);
        return std::nullopt;
    }
    FileHeader h;
    h.header_crc = get16(buf.data());
    h.flags = flags;
    h.header_size = header_size;
    std::uint64_t packed = get32(base + 7);
    std::uint64_t unpacked = get32(buf.data() + 11);
    h.host_os = buf[15];
    h.file_crc = get32(buf.data() + 16);
    h.file_time = get32(buf.data() + 20);
    h.unpack_version = buf[24];
    h.method = buf[25];
    h.name_size = get16(buf.data() + 26);
    h.attributes = get32(buf.data() + 28);
    if ((flags & kFileLarge) != 0) {
        packed |= static_cast<std::uint64_t>(get32(buf.data() + 32)) << 32;
        unpacked |= static_cast<std::uint64_t>(get32(buf.data() + 36)) << 32;
    }
    h.packed_size = packed;
    h.unpacked_size = unpacked;

    std::string name(h.name_size, '\0');
    const std::int64_t got = file_.read_at(pos + fixed, name.data(), name.size());
    if (got != static_cast<std::int64_t>(name.size())) {
        report_end(pos);
        return std::nullopt;
    }
    // The check covers the fixed fields and the whole stored name; only then is the name cut.
    std::uint32_t crc = engine::crc32_update(engine::kCrcInit, buf.data() + 2, fixed - 2);
    crc = engine::crc32_update(crc, name.data(), name.size());
    h.is_header_ok = static_cast<std::uint16_t>(~crc & 0xFFFFu) == h.header_crc &&
                     header_size >= fixed + h.name_size;
    normalise_file_header(h, std::move(name));

    if (!h.is_header_ok) {
        broken_header_seen_ = true;
        report_and_raise(host_, ErrorLevel::kWarning, display_name_, msg::kFileHeaderBroken,
                         {names_.to_utf8(h.file_name)});
    }
    file_header_ = std::move(h);
    return kFileBlock;
}

std::string entry_name(const FileHeader& h, const OemConverter& names)
{
    return h.exact_name.empty() ? names.to_utf8(h.file_name) : h.exact_name;
}

// A legacy file header has no check of its own: the acceptance rules decide whether the bytes
// are a header, and the reading ends where they are not.
std::optional<std::uint8_t> Archive::read_legacy_file_header(std::uint64_t pos)
{
    std::uint8_t fixed[kLegacyFileHeaderSize];
    const std::int64_t n = file_.read_at(pos, fixed, sizeof fixed);
    if (n < 0) {
        report_and_raise(host_, ErrorLevel::kFatal, display_name_, msg::kReadError);
        error_exit(ErrorLevel::kFatal);
    }
    std::optional<FileHeader> h;
    if (n == static_cast<std::int64_t>(sizeof fixed))
        h = parse_legacy_file_header(fixed);
    std::string name(h ? h->name_size : 0, '\0');
    if (!h || file_.read_at(pos + sizeof fixed, name.data(), name.size()) != static_cast<std::int64_t>(name.size())) {
        report_end(pos);
        return std::nullopt;
    }
    normalise_file_header(*h, std::move(name));
    block_pos_ = pos;
    data_pos_ = pos + h->header_size;
    data_size_ = h->packed_size;
    next_pos_ = data_pos_ + data_size_;      // both below 2^33: no overflow
    file_header_ = std::move(*h);
    return kFileBlock;
}

}  // namespace archiver::archive
