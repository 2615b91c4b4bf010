// Names between the archive and the disk: stored names are OEM (CP866 unless configured) with
// "\" separators; on disk they are UTF-8. Matching ignores case (ASCII, Latin-1 and Cyrillic
// letters fold), as on the original platform. The sanitiser turns any stored name into
// relative path components that cannot leave the destination.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace archiver::archive {

inline constexpr const char* kDefaultOemCodePage = "CP866";

class OemConverter {
public:
    explicit OemConverter(std::string code_page = kDefaultOemCodePage);
    ~OemConverter();
    OemConverter(const OemConverter&) = delete;
    OemConverter& operator=(const OemConverter&) = delete;

    // Stops at a NUL byte. Bytes the code page cannot convert become "?"; valid ASCII stays.
    std::string to_utf8(std::string_view oem) const;
    bool is_available() const { return cd_ != nullptr; }

private:
    // The conversion one byte at a time, as to_utf8 does it.
    void convert_byte(char byte, std::string& out) const;

    void* cd_ = nullptr;   // iconv_t
    // Every byte's UTF-8 form, when the code page converts each byte on its own (no byte
    // shifts a state that changes the next): a name then costs no call into iconv, which is
    // most of what reading the headers of an archive of many small files costs.
    bool has_table_ = false;
    std::array<std::array<char, 4>, 256> table_{};
    std::array<std::uint8_t, 256> table_size_{};
};

std::u32string utf8_to_u32(std::string_view text);
std::string u32_to_utf8(std::u32string_view text);
bool is_valid_utf8(std::string_view text);
char32_t fold_case(char32_t c);
std::string to_lower_utf8(std::string_view text);
std::string to_upper_utf8(std::string_view text);
bool equal_ignore_case(std::string_view a, std::string_view b);

// "*" any run, "?" one character; case-insensitive.
bool wildcard_match(std::string_view pattern, std::string_view name);
bool has_wildcards(std::string_view text);

// Splits on "\" and "/", leaving out empty parts.
std::vector<std::string> split_path(std::string_view name);

// Relative path components for an entry name (UTF-8, "\" or "/" separators): a drive ("X:")
// and a UNC prefix ("\\server\share\") are dropped, every component that consists of dots
// only ("." and ".." included) is dropped, and so are characters no file name may hold (NUL).
// So "..\..\a\b", "a\..\..\b", "/etc/x" and "C:\x" all stay inside the destination. Empty
// when nothing is left.
std::vector<std::string> sanitize_entry_name(std::string_view name);

// Removes `prefix` (the -ap path, case-insensitive, "\" or "/" separators) from the front of
// `name` together with the separators that follow it; none when the name does not begin with
// it.
std::optional<std::string> strip_path_prefix(std::string_view name, std::string_view prefix);

// A file argument or exclusion mask as entries are matched against it.
struct EntryMask {
    std::string folder;    // "\"-joined folder parts, may be empty
    std::string name;      // name part, may hold wildcards
    bool has_wildcards = false;
};
EntryMask make_mask(std::string_view argument);
// Name parts match by wildcard; folder parts must be equal, or, for a mask with wildcards,
// the entry's folder must begin with the mask's folder. A "__qza_" name never matches.
bool mask_matches(const EntryMask& mask, std::string_view entry_name);

}  // namespace archiver::archive
