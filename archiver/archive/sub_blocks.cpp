#include "archiver/archive/sub_blocks.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "archiver/archive/raw_write.h"
#include "archiver/engine/crc32.h"
#include "archiver/engine/memory_stream_io.h"
#include "archiver/engine/pack.h"
#include "archiver/engine/unpack.h"

namespace archiver::archive {

namespace {

constexpr std::string_view kDescriptorMagic = "posix-security 1\n";
constexpr std::uint16_t kSubBlockFlags = kLongBlock | kSkipIfUnknown;
// Packed data of a 64 KB value stays well below this even when it does not compress.
constexpr std::uint32_t kMaxSubBlockPacked = 2 * kMaxSubBlockUnpacked;
constexpr std::string_view kTooLarge = "数据超过扩展属性的上限 (64 KB)";

// The fields that 260 and 261 share after the common part.
struct PackedFields {
    std::uint32_t unpacked_size = 0;
    std::uint8_t version = 0;
    std::uint8_t method = 0;
    std::uint32_t crc = 0;
};

// None when the header is shorter than `size` or fails its check.
std::optional<PackedFields> packed_fields(const std::vector<std::uint8_t>& head, std::size_t size)
{
    if (head.size() < size || engine::header_crc16({head.data() + 2, head.size() - 2}) != get16(head.data()))
        return std::nullopt;
    return PackedFields{get32(head.data() + 14), head[18], head[19], get32(head.data() + 20)};
}

bool is_known_format(const PackedFields& f, std::uint8_t newest_version)
{
    return f.version >= kOldestUnpackVersion && f.version <= newest_version &&
           f.method > kMethodStored && f.method <= kMethodBest;
}

std::vector<std::uint8_t> pack_data(const std::vector<std::uint8_t>& data)
{
    engine::MemoryStreamIO io(data);
    engine::Pack pack(engine::kDictionaryMin, io);
    pack.pack_file(false, kSubBlockMethod - kMethodStored - 1);
    pack.finish();
    return io.output();
}

void put_common(RawWrite& w, std::size_t header_size, std::size_t data_size, std::uint16_t sub_type)
{
    w.put8(kSubBlock);
    w.put16(kSubBlockFlags);
    w.put16(static_cast<std::uint32_t>(header_size));
    w.put32(static_cast<std::uint32_t>(data_size));
    w.put16(sub_type);
    w.put8(0);
}

std::optional<std::uint32_t> parse_number_line(std::string_view& text, std::string_view key)
{
    if (text.substr(0, key.size()) != key)
        return std::nullopt;
    text.remove_prefix(key.size());
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + end, value);
    if (ec != std::errc() || p != text.data() + end || end == 0)
        return std::nullopt;
    text.remove_prefix(end + 1);
    return value;
}

}  // namespace

std::vector<std::uint8_t> encode_descriptor(const platform::Ownership& o)
{
    std::string text(kDescriptorMagic);
    text += "uid " + std::to_string(o.uid) + "\n";
    text += "gid " + std::to_string(o.gid) + "\n";
    if (!o.acl_text.empty())
        text += "acl\n" + o.acl_text;
    return {text.begin(), text.end()};
}

std::optional<platform::Ownership> decode_descriptor(const std::vector<std::uint8_t>& data)
{
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (text.substr(0, kDescriptorMagic.size()) != kDescriptorMagic)
        return std::nullopt;
    text.remove_prefix(kDescriptorMagic.size());
    platform::Ownership o;
    const std::optional<std::uint32_t> uid = parse_number_line(text, "uid ");
    const std::optional<std::uint32_t> gid = parse_number_line(text, "gid ");
    if (!uid || !gid)
        return std::nullopt;
    o.uid = *uid;
    o.gid = *gid;
    if (!text.empty()) {
        if (text.substr(0, 4) != "acl\n" || text.find('\0') != std::string_view::npos)
            return std::nullopt;
        o.acl_text = std::string(text.substr(4));
    }
    return o;
}

bool is_windows_descriptor(const std::vector<std::uint8_t>& d)
{
    // Self-relative form: revision 1, a zero byte, the control word with its self-relative
    // bit, then four offsets that must lie inside the descriptor.
    if (d.size() < 20 || d[0] != 1 || d[1] != 0 || (get16(d.data() + 2) & 0x8000u) == 0)
        return false;
    for (std::size_t i = 4; i < 20; i += 4)
        if (get32(d.data() + i) >= d.size())
            return false;
    return true;
}

std::vector<std::uint8_t> security_sub_block(const std::vector<std::uint8_t>& descriptor)
{
    const std::vector<std::uint8_t> packed = pack_data(descriptor);
    RawWrite w;
    put_common(w, kSecurityHeaderSize, packed.size(), kSubTypeSecurity);
    w.put32(static_cast<std::uint32_t>(descriptor.size()));
    w.put8(kSubBlockVersion);
    w.put8(kSubBlockMethod);
    w.put32(engine::crc32_of(descriptor));
    std::vector<std::uint8_t> block = w.finish();
    block.insert(block.end(), packed.begin(), packed.end());
    return block;
}

std::vector<std::uint8_t> stream_sub_block(const std::string& name, const std::vector<std::uint8_t>& data)
{
    const std::vector<std::uint8_t> packed = pack_data(data);
    RawWrite w;
    put_common(w, kStreamHeaderSize + name.size(), packed.size(), kSubTypeStream);
    w.put32(static_cast<std::uint32_t>(data.size()));
    w.put8(kSubBlockVersion);
    w.put8(kSubBlockMethod);
    w.put32(engine::crc32_of(data));
    w.put16(static_cast<std::uint32_t>(name.size()));
    w.put_bytes(name.data(), name.size());
    std::vector<std::uint8_t> block = w.finish();
    block.insert(block.end(), packed.begin(), packed.end());
    return block;
}

std::optional<std::string> stream_attribute_name(const std::string& stored)
{
    std::string_view name = stored;
    if (!name.empty() && name.front() == ':') {
        name.remove_prefix(1);
        constexpr std::string_view kData = ":$DATA";
        if (name.size() >= kData.size() && name.substr(name.size() - kData.size()) == kData)
            name.remove_suffix(kData.size());
    }
    // "user." plus the name must fit the kernel's 255-byte attribute names.
    if (name.empty() || name.size() > 250)
        return std::nullopt;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':')
            return std::nullopt;
    }
    return std::string(name);
}

std::vector<std::uint8_t> file_sub_blocks(CommandHost& host, const std::string& archive_name,
                                          const std::string& entry_name, int fd, bool security,
                                          bool streams)
{
    std::vector<std::uint8_t> out;
    if (security) {
        int error = 0;
        const std::optional<platform::Ownership> o = platform::read_ownership(fd, &error);
        if (o && error == 0) {
            const std::vector<std::uint8_t> block = security_sub_block(encode_descriptor(*o));
            out.insert(out.end(), block.begin(), block.end());
        } else {
            report_and_raise(host, ErrorLevel::kWarning, archive_name, msg::kSecurityBroken, {entry_name});
            host.report_detail(std::strerror(error));
        }
    }
    if (streams) {
        int error = 0;
        for (const platform::UserAttribute& a : platform::read_user_attributes(fd, &error)) {
            // A name the reader would refuse is not written: it could never be restored.
            if (stream_attribute_name(a.name) != a.name || a.value.size() > kMaxSubBlockUnpacked) {
                report_and_raise(host, ErrorLevel::kWarning, archive_name, msg::kStreamNotSet,
                                 {entry_name + " (" + a.name + ")"});
                continue;
            }
            const std::vector<std::uint8_t> block = stream_sub_block(a.name, a.value);
            out.insert(out.end(), block.begin(), block.end());
        }
        if (error != 0) {
            report_and_raise(host, ErrorLevel::kWarning, archive_name, msg::kStreamNotSet, {entry_name});
            host.report_detail(std::strerror(error));
        }
    }
    return out;
}

void SubBlockReader::restore(Archive& archive, std::uint64_t pos, int fd, const std::string& entry_name)
{
    const std::uint64_t file_size = archive.file_size();
    for (;;) {
        std::uint8_t fixed[kSubBlockCommonSize];
        if (pos >= file_size || file_size - pos < sizeof fixed ||
            archive.file().read_at(pos, fixed, sizeof fixed) != static_cast<std::int64_t>(sizeof fixed))
            return;
        if (fixed[2] != kSubBlock)
            return;
        const std::uint16_t flags = get16(fixed + 3);
        const std::uint16_t header_size = get16(fixed + 5);
        const std::uint32_t data_size = get32(fixed + 7);
        const std::uint16_t sub_type = get16(fixed + 11);
        if ((flags & kLongBlock) == 0 || header_size < kSubBlockCommonSize ||
            header_size > file_size - pos || data_size > file_size - pos - header_size)
            return;                       // the block loop reports where the archive breaks
        std::vector<std::uint8_t> head(header_size);
        if (archive.file().read_at(pos, head.data(), head.size()) != static_cast<std::int64_t>(head.size()))
            return;
        const std::uint64_t data_pos = pos + header_size;
        pos = data_pos + data_size;
        if (fixed[13] != 0)
            continue;                     // only the first level means anything
        if (sub_type == kSubTypeSecurity && restore_security_)
            security(archive, head, data_pos, data_size, fd, entry_name);
        else if (sub_type == kSubTypeStream)
            stream(archive, head, data_pos, data_size, fd, entry_name);
    }
}

std::optional<std::vector<std::uint8_t>> SubBlockReader::unpack(Archive& archive, std::uint64_t data_pos,
                                                                std::uint32_t data_size,
                                                                std::uint32_t unpacked_size,
                                                                std::uint8_t version, std::uint32_t crc)
{
    std::vector<std::uint8_t> packed(data_size);
    if (archive.file().read_at(data_pos, packed.data(), packed.size()) != static_cast<std::int64_t>(packed.size()))
        return std::nullopt;
    engine::MemoryStreamIO io(std::move(packed));
    // A window of its own: the entries' decoder may be in the middle of a solid stream.
    engine::Unpack decoder(io);
    decoder.init_window(nullptr);
    decoder.set_bytes_left(unpacked_size);
    if (unpacked_size > 0)
        decoder.unpack(version > kLastOldMethodVersion, false);
    std::vector<std::uint8_t> data = std::move(io.output());
    if (data.size() != unpacked_size || engine::crc32_of(data) != crc)
        return std::nullopt;
    return data;
}

void SubBlockReader::security(Archive& archive, const std::vector<std::uint8_t>& head,
                              std::uint64_t data_pos, std::uint32_t data_size, int fd,
                              const std::string& entry_name)
{
    const std::string& arc = archive.display_name();
    auto broken = [&] {
        report_and_raise(host_, ErrorLevel::kCrc, arc, msg::kSecurityBroken, {entry_name});
    };
    const std::optional<PackedFields> f = packed_fields(head, kSecurityHeaderSize);
    if (!f)
        return broken();
    if (!is_known_format(*f, kSubBlockVersion)) {
        report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kSecurityUnknown, {entry_name});
        return;
    }
    if (f->unpacked_size > kMaxSubBlockUnpacked || data_size > kMaxSubBlockPacked)
        return broken();
    const std::optional<std::vector<std::uint8_t>> data =
        unpack(archive, data_pos, data_size, f->unpacked_size, f->version, f->crc);
    if (!data)
        return broken();
    if (const std::optional<platform::Ownership> o = decode_descriptor(*data)) {
        if (fd < 0)
            return;
        if (const int error = platform::apply_ownership(fd, *o, platform::may_change_owner())) {
            report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kSecurityNotSet, {entry_name});
            host_.report_detail(std::strerror(error));
        }
        return;
    }
    if (is_windows_descriptor(*data)) {
        // Windows accounts and rights have no counterpart here.
        if (fd >= 0)
            report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kWindowsSecuritySkipped, {entry_name});
        return;
    }
    report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kSecurityUnknown, {entry_name});
}

void SubBlockReader::stream(Archive& archive, const std::vector<std::uint8_t>& head,
                            std::uint64_t data_pos, std::uint32_t data_size, int fd,
                            const std::string& entry_name)
{
    const std::string& arc = archive.display_name();
    auto broken = [&] {
        report_and_raise(host_, ErrorLevel::kCrc, arc, msg::kStreamBroken, {entry_name});
    };
    const std::optional<PackedFields> f = packed_fields(head, kStreamHeaderSize);
    if (!f)
        return broken();
    const std::size_t name_size = get16(head.data() + 24);
    if (kStreamHeaderSize + name_size > head.size())
        return broken();
    const std::string stored(reinterpret_cast<const char*>(head.data()) + kStreamHeaderSize, name_size);
    const std::optional<std::string> name = stream_attribute_name(stored);
    if (!name)
        return broken();
    if (!is_known_format(*f, kNewestUnpackVersion)) {
        report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kStreamUnknown, {entry_name});
        return;
    }
    const std::string shown = entry_name + ":" + *name;
    if (f->unpacked_size > kMaxSubBlockUnpacked) {
        report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kStreamNotSet, {shown});
        host_.report_detail(kTooLarge);
        return;
    }
    if (data_size > kMaxSubBlockPacked)
        return broken();
    const std::optional<std::vector<std::uint8_t>> data =
        unpack(archive, data_pos, data_size, f->unpacked_size, f->version, f->crc);
    if (!data)
        return broken();                  // nothing of it is set
    if (fd < 0 || attributes_unsupported_)
        return;
    const int error = platform::write_user_attribute(fd, *name, *data);
    if (error == 0)
        return;
    if (platform::is_unsupported(error)) {
        attributes_unsupported_ = true;
        report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kNoAttributesHere);
        return;
    }
    report_and_raise(host_, ErrorLevel::kWarning, arc, msg::kStreamNotSet, {shown});
    host_.report_detail(std::strerror(error));
}

}  // namespace archiver::archive
