// The 128-byte description a module gives of its format, read the way recognition uses it:
// the signature patterns (byte codes, "any byte", pattern and list ends) and the extension
// list ("|" between extensions, "#" any digit, compared without regard to case, same length).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/formats/kelpak_format.h"

namespace archiver::formats {

static_assert(sizeof(KelpakFormatInfo) == KELPAK_INFO_SIZE, "the description is 128 bytes");

class FormatDescription {
public:
    FormatDescription() = default;
    explicit FormatDescription(const KelpakFormatInfo& info);

    // From the raw bytes (as cached): none unless 128 bytes whose size field says 128.
    static std::optional<FormatDescription> from_bytes(std::span<const std::uint8_t> bytes);
    std::array<std::uint8_t, KELPAK_INFO_SIZE> bytes() const;

    const std::vector<std::vector<std::uint16_t>>& patterns() const { return patterns_; }
    const std::vector<std::string>& extensions() const { return extensions_; }

    // Whether `extension` (without the dot) is one of the list's.
    bool matches_extension(std::string_view extension) const;
    // Whether one of the patterns matches `data` at `offset` (the pattern wholly inside).
    bool matches_at(std::span<const std::uint8_t> data, std::size_t offset) const;

private:
    KelpakFormatInfo info_{};
    std::vector<std::vector<std::uint16_t>> patterns_;
    std::vector<std::string> extensions_;
};

// The last-write time of a module file as the cache keeps it: the 64-bit time in nanoseconds
// since 1970 as two hexadecimal numbers, low 32 bits first ("%x%x").
std::string module_ident(std::int64_t mtime_ns);

// The cached description bytes as text for the settings file, and back (none when damaged).
std::string to_hex(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

}  // namespace archiver::formats
