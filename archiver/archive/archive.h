// An open QZA archive: finds the marker (also behind a self-extracting module), checks the
// main header, and reads the blocks that follow one by one with their checks. Every problem
// is reported to the command's error list; a damaged file header is reported and still
// handed on, and reading ends where no further header can be read. Positions are 64-bit and
// a block's computed end is checked against overflow, so hostile sizes end the reading
// instead of looping or wrapping.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archiver/archive/command_host.h"
#include "archiver/archive/file.h"
#include "archiver/archive/headers.h"
#include "archiver/archive/names.h"

namespace archiver::archive {

// Where the archive's marker lies: right after a program module of this platform (an ELF file:
// where its image ends), at the start, or the first one in the 131,056 bytes after the first 7
// (a self-extracting module in front), wholly inside the searched bytes.
struct MarkerHit {
    std::uint64_t offset = 0;
    bool legacy = false;
};
std::optional<MarkerHit> find_archive_marker(File& file);
// Whether an archive put right behind `module` would be found: a module of at most 131,056
// bytes, or a program whose ELF image ends where its file does.
bool archive_findable_behind(const std::filesystem::path& module);

class Archive {
public:
    // `names` converts stored names for messages; it must outlive the Archive.
    Archive(CommandHost& host, const OemConverter& names) : host_(host), names_(names) {}

    // Whether the file starts with (or hides behind a module) a QZA or legacy marker; reports
    // nothing. Used when archives are collected.
    static bool is_archive(const std::filesystem::path& path);

    // Opens the archive and reads its main header. Reports 1030 for a device, 501 when it
    // cannot be opened, 508 when it is not an archive and 684 for a broken main header
    // (accepted when `accept_broken`). True when blocks can be read.
    bool open(const std::filesystem::path& path, bool accept_broken);

    // Reads the block at the current position and moves past it. Returns its type, or none
    // at the end of the archive (682 reported when that end was premature).
    std::optional<std::uint8_t> read_block();

    // The last block read.
    const FileHeader& file_header() const { return file_header_; }
    const SubBlockHeader& sub_block() const { return sub_block_; }
    std::uint64_t block_pos() const { return block_pos_; }
    std::uint64_t data_pos() const { return data_pos_; }
    // Packed bytes of the last block actually present in the file.
    std::uint64_t data_available() const;

    // The archive comment: the raw stored bytes when present and its header is good (687
    // reported otherwise), read once at opening. A legacy comment has no check and is already
    // deciphered here.
    const std::optional<CommentHeader>& comment_header() const { return comment_header_; }
    const std::vector<std::uint8_t>& comment_data() const { return comment_data_; }

    File& file() { return file_; }
    const std::filesystem::path& path() const { return path_; }
    // The name part, as messages show it.
    const std::string& display_name() const { return display_name_; }
    std::uint64_t file_size() const { return file_size_; }

    const MainHeader& main_header() const { return main_; }
    bool is_legacy() const { return legacy_; }
    std::uint64_t sfx_size() const { return sfx_size_; }
    bool is_volume() const { return (main_.flags & kMainVolume) != 0; }
    bool is_solid() const { return (main_.flags & kMainSolid) != 0; }
    bool has_comment() const { return (main_.flags & kMainComment) != 0; }
    bool is_locked() const { return (main_.flags & kMainLocked) != 0; }
    bool has_recovery() const { return (main_.flags & kMainRecovery) != 0; }
    bool has_auth() const { return main_.auth_pos != 0 || main_.auth_pos_high != 0; }
    // A volume whose first entry continues one begun in the volume before.
    bool is_later_volume() const { return later_volume_; }
    bool is_main_header_ok() const { return main_header_ok_; }
    bool broken_header_seen() const { return broken_header_seen_; }

private:
    void read_comment(std::uint64_t pos, std::uint64_t size);
    void read_legacy_comment(std::uint64_t pos);
    std::optional<std::uint8_t> read_legacy_file_header(std::uint64_t pos);
    void report_end(std::uint64_t pos);
    // The exact name in the sub-blocks from `pos` on that belongs to the entry stored as
    // `stored_name`; empty when there is none that checks.
    std::string find_exact_name(std::uint64_t pos, const std::string& stored_name);
    std::optional<std::uint8_t> read_file_header(std::uint64_t pos, const std::uint8_t* base,
                                                 std::uint16_t flags, std::uint16_t header_size);

    CommandHost& host_;
    const OemConverter& names_;
    File file_;
    std::filesystem::path path_;
    std::string display_name_;
    std::uint64_t file_size_ = 0;
    bool legacy_ = false;
    std::uint64_t sfx_size_ = 0;
    MainHeader main_;
    bool main_header_ok_ = true;
    bool later_volume_ = false;
    bool broken_header_seen_ = false;
    std::optional<CommentHeader> comment_header_;
    std::vector<std::uint8_t> comment_data_;

    std::uint64_t next_pos_ = 0;     // where the next block starts
    bool at_end_ = false;
    std::uint64_t block_pos_ = 0;
    std::uint64_t data_pos_ = 0;
    std::uint64_t data_size_ = 0;
    FileHeader file_header_;
    SubBlockHeader sub_block_;
};

// An entry's name as a person and the disk see it (UTF-8, "\" separators): the exact name
// when the archive keeps one, else the stored name converted from the OEM code page.
std::string entry_name(const FileHeader& h, const OemConverter& names);

// Little-endian field readers shared by the reader and the tests' header writer.
inline std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t get32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace archiver::archive
