#include "archiver/archive/names.h"

#include <algorithm>
#include <cerrno>

#include <iconv.h>

namespace archiver::archive {

OemConverter::OemConverter(std::string code_page)
{
    iconv_t cd = ::iconv_open("UTF-8", code_page.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        cd = ::iconv_open("UTF-8", kDefaultOemCodePage);
    cd_ = cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd;
    if (cd_ == nullptr)
        return;
    std::string probe_alone;
    convert_byte('A', probe_alone);
    bool stateless = true;
    for (unsigned b = 0; b < 256 && stateless; ++b) {
        std::string one;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        convert_byte(static_cast<char>(b), one);
        // A byte that changed the converter's state shows in how the next byte comes out.
        std::string next;
        convert_byte('A', next);
        stateless = one.size() <= table_[b].size() && next == probe_alone;
        if (stateless) {
            std::copy(one.begin(), one.end(), table_[b].begin());
            table_size_[b] = static_cast<std::uint8_t>(one.size());
        }
    }
    has_table_ = stateless;
}

void OemConverter::convert_byte(char byte, std::string& out) const
{
    auto cd = static_cast<iconv_t>(cd_);
    char in_byte = byte;
    char* in = &in_byte;
    std::size_t in_left = 1;
    char buf[8];
    char* o = buf;
    std::size_t o_left = sizeof buf;
    if (::iconv(cd, &in, &in_left, &o, &o_left) == static_cast<std::size_t>(-1)) {
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        out.push_back('?');
    } else {
        out.append(buf, static_cast<std::size_t>(o - buf));
    }
}

OemConverter::~OemConverter()
{
    if (cd_ != nullptr)
        ::iconv_close(static_cast<iconv_t>(cd_));
}

std::string OemConverter::to_utf8(std::string_view oem) const
{
    const std::size_t nul = oem.find('\0');
    if (nul != std::string_view::npos)
        oem = oem.substr(0, nul);
    std::string out;
    out.reserve(oem.size() * 2);
    if (cd_ == nullptr) {
        for (char c : oem)
            out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
        return out;
    }
    if (has_table_) {
        for (char c : oem) {
            const auto b = static_cast<unsigned char>(c);
            out.append(table_[b].data(), table_size_[b]);
        }
        return out;
    }
    ::iconv(static_cast<iconv_t>(cd_), nullptr, nullptr, nullptr, nullptr);
    // Byte by byte keeps the rule simple: an unconvertible byte becomes "?" and the rest goes on.
    for (char c : oem)
        convert_byte(c, out);
    return out;
}

std::u32string utf8_to_u32(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        char32_t c = b;
        std::size_t len = 1;
        if (b >= 0xF0 && b < 0xF8) { c = b & 0x07; len = 4; }
        else if (b >= 0xE0) { c = b & 0x0F; len = 3; }
        else if (b >= 0xC0) { c = b & 0x1F; len = 2; }
        else if (b >= 0x80) { out.push_back(0xFFFD); ++i; continue; }
        if (i + len > s.size()) { out.push_back(0xFFFD); ++i; continue; }
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) { ok = false; break; }
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) { out.push_back(0xFFFD); ++i; continue; }
        out.push_back(c);
        i += len;
    }
    return out;
}

std::string u32_to_utf8(std::u32string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3
                        : b >= 0xF0 && b < 0xF5 ? 4 : 0;
        if (len == 0 || i + len > s.size())
            return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

char32_t fold_case(char32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c < 0x80)
        return c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 32;
    if (c >= 0x410 && c <= 0x42F)            // Cyrillic А..Я
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)            // Ѐ..Џ (Є, І, Ї among them)
        return c + 80;
    if (c >= 0x460 && c <= 0x4BF && (c & 1) == 0)   // Ѡ.., Ґ (0x490) and the other pairs
        return c + 1;
    if (c >= 0x100 && c <= 0x17F && (c & 1) == 0 && c != 0x130)
        return c + 1;
    return c;
}

namespace {

char32_t unfold_upper(char32_t c)
{
    if (c >= 'a' && c <= 'z')
        return c - 32;
    if (c < 0x80)
        return c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return c - 32;
    if (c >= 0x430 && c <= 0x44F)
        return c - 32;
    if (c >= 0x450 && c <= 0x45F)
        return c - 80;
    if (c >= 0x461 && c <= 0x4BF && (c & 1) == 1)
        return c - 1;
    return c;
}

}  // namespace

std::string to_lower_utf8(std::string_view text)
{
    std::u32string u = utf8_to_u32(text);
    for (char32_t& c : u)
        c = fold_case(c);
    return u32_to_utf8(u);
}

std::string to_upper_utf8(std::string_view text)
{
    std::u32string u = utf8_to_u32(text);
    for (char32_t& c : u)
        c = unfold_upper(c);
    return u32_to_utf8(u);
}

bool equal_ignore_case(std::string_view a, std::string_view b)
{
    const std::u32string ua = utf8_to_u32(a), ub = utf8_to_u32(b);
    if (ua.size() != ub.size())
        return false;
    for (std::size_t i = 0; i < ua.size(); ++i)
        if (fold_case(ua[i]) != fold_case(ub[i]))
            return false;
    return true;
}

bool has_wildcards(std::string_view text)
{
    return text.find_first_of("*?") != std::string_view::npos;
}

bool wildcard_match(std::string_view pattern_utf8, std::string_view name_utf8)
{
    std::u32string p = utf8_to_u32(pattern_utf8), n = utf8_to_u32(name_utf8);
    for (char32_t& c : p)
        c = fold_case(c);
    for (char32_t& c : n)
        c = fold_case(c);
    // Greedy matching with one backtrack point per "*": linear in practice, never exponential.
    std::size_t pi = 0, ni = 0, star = std::u32string::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == U'*') {
            star = pi++;
            mark = ni;
        } else if (star != std::u32string::npos) {
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == U'*')
        ++pi;
    return pi == p.size();
}

std::vector<std::string> split_path(std::string_view name)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : name) {
        if (c == '\\' || c == '/') {
            if (!current.empty())
                parts.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        parts.push_back(std::move(current));
    return parts;
}

std::vector<std::string> sanitize_entry_name(std::string_view name)
{
    const std::size_t nul = name.find('\0');
    if (nul != std::string_view::npos)
        name = name.substr(0, nul);
    // UNC prefix: two separators, a server and a share.
    auto is_sep = [](char c) { return c == '\\' || c == '/'; };
    if (name.size() >= 2 && is_sep(name[0]) && is_sep(name[1])) {
        std::size_t i = 2;
        for (int part = 0; part < 2 && i < name.size(); ++part) {
            while (i < name.size() && !is_sep(name[i]))
                ++i;
            while (i < name.size() && is_sep(name[i]))
                ++i;
        }
        name = name.substr(i);
    }
    std::vector<std::string> parts;
    for (std::string& part : split_path(name)) {
        // A drive ("C:") or any component with a colon is not a name on the original
        // platform; drop the drive and keep what follows it.
        const std::size_t colon = part.rfind(':');
        if (colon != std::string::npos)
            part.erase(0, colon + 1);
        if (part.find_first_not_of('.') == std::string::npos)
            continue;                          // "", ".", "..", "..."
        parts.push_back(std::move(part));
    }
    return parts;
}

std::optional<std::string> strip_path_prefix(std::string_view name, std::string_view prefix)
{
    const std::vector<std::string> want = split_path(prefix);
    const std::vector<std::string> have = split_path(name);
    if (want.empty())
        return std::string(name);
    if (have.size() < want.size())
        return std::nullopt;
    for (std::size_t i = 0; i < want.size(); ++i)
        if (!equal_ignore_case(want[i], have[i]))
            return std::nullopt;
    std::string rest;
    for (std::size_t i = want.size(); i < have.size(); ++i) {
        if (!rest.empty())
            rest.push_back('\\');
        rest += have[i];
    }
    return rest;
}

EntryMask make_mask(std::string_view argument)
{
    EntryMask mask;
    std::string text(argument);
    if (!text.empty() && (text.back() == '\\' || text.back() == '/'))
        text.push_back('*');                   // "folder\" means everything under it
    std::vector<std::string> parts = split_path(text);
    if (!parts.empty()) {
        mask.name = parts.back();
        parts.pop_back();
    }
    for (const std::string& p : parts) {
        if (!mask.folder.empty())
            mask.folder.push_back('\\');
        mask.folder += p;
    }
    mask.has_wildcards = has_wildcards(argument);
    return mask;
}

bool mask_matches(const EntryMask& mask, std::string_view entry_name)
{
    std::vector<std::string> parts = split_path(entry_name);
    if (parts.empty())
        return false;
    const std::string name = parts.back();
    parts.pop_back();
    if (name.size() >= 6 && equal_ignore_case(std::string_view(name).substr(0, 6), "__qza_"))
        return false;
    if (!wildcard_match(mask.name, name))
        return false;
    const std::vector<std::string> want = split_path(mask.folder);
    if (mask.has_wildcards) {
        if (parts.size() < want.size())
            return false;
    } else if (parts.size() != want.size()) {
        return false;
    }
    for (std::size_t i = 0; i < want.size(); ++i)
        if (!equal_ignore_case(want[i], parts[i]))
            return false;
    return true;
}

}  // namespace archiver::archive
