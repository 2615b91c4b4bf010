#include "archiver/formats/format_description.h"

#include <cstdio>
#include <cstring>

namespace archiver::formats {

namespace {

char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

}  // namespace

FormatDescription::FormatDescription(const KelpakFormatInfo& info) : info_(info)
{
    info_.size = KELPAK_INFO_SIZE;
    std::vector<std::uint16_t> current;
    for (std::size_t i = 0; i < KELPAK_SIGNATURE_CODES; ++i) {
        const std::uint16_t code = info.signatures[i];
        if (code == KELPAK_SIG_NEXT || code == KELPAK_SIG_END || code > KELPAK_SIG_END) {
            if (!current.empty())
                patterns_.push_back(std::move(current));
            current.clear();
            if (code != KELPAK_SIG_NEXT)
                break;                       // the list's end (an unknown code ends it too)
            continue;
        }
        current.push_back(code);
    }
    if (!current.empty())
        patterns_.push_back(std::move(current));
    // A pattern of "any byte" alone would match every file: it says nothing.
    std::erase_if(patterns_, [](const std::vector<std::uint16_t>& p) {
        for (std::uint16_t c : p)
            if (c != KELPAK_SIG_ANY)
                return false;
        return true;
    });

    const std::size_t length = strnlen(info.extensions, KELPAK_EXTENSIONS_SIZE);
    std::string list(info.extensions, length);
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find('|', start), list.size());
        std::string ext = list.substr(start, end - start);
        if (!ext.empty() && ext.front() == '.')
            ext.erase(0, 1);
        if (!ext.empty())
            extensions_.push_back(ext);
        start = end + 1;
    }
}

std::optional<FormatDescription> FormatDescription::from_bytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() != KELPAK_INFO_SIZE)
        return std::nullopt;
    KelpakFormatInfo info;
    std::memcpy(&info, bytes.data(), sizeof info);
    if (info.size != KELPAK_INFO_SIZE)
        return std::nullopt;
    return FormatDescription(info);
}

std::array<std::uint8_t, KELPAK_INFO_SIZE> FormatDescription::bytes() const
{
    std::array<std::uint8_t, KELPAK_INFO_SIZE> out{};
    std::memcpy(out.data(), &info_, sizeof info_);
    return out;
}

bool FormatDescription::matches_extension(std::string_view extension) const
{
    for (const std::string& e : extensions_) {
        if (e.size() != extension.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < e.size() && same; ++i) {
            const char x = extension[i];
            same = e[i] == '#' ? x >= '0' && x <= '9' : lower_ascii(e[i]) == lower_ascii(x);
        }
        if (same)
            return true;
    }
    return false;
}

bool FormatDescription::matches_at(std::span<const std::uint8_t> data, std::size_t offset) const
{
    for (const std::vector<std::uint16_t>& p : patterns_) {
        if (offset > data.size() || data.size() - offset < p.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < p.size() && same; ++i)
            same = p[i] == KELPAK_SIG_ANY || p[i] == data[offset + i];
        if (same)
            return true;
    }
    return false;
}

std::string module_ident(std::int64_t mtime_ns)
{
    const auto value = static_cast<std::uint64_t>(mtime_ns);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%x%x", static_cast<unsigned>(value & 0xFFFFFFFFu),
                  static_cast<unsigned>(value >> 32));
    return buf;
}

std::string to_hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

}  // namespace archiver::formats
