// The volumes of a multi-volume set being written. The archive is written through one
// ArchiveOutput; when a write would pass the space of the current volume, the volume is
// finished (the part of the file in progress gets its header with flag 0x02 and the CRC of
// its packed bytes, the main header flag 0x01), closed and named, and the next one is begun
// under the name that follows (arc.qza, arc.q00, arc.q01, ...) with its marker, its main header
// and a continuation header for the file in progress. Before each new volume the person is
// asked on removable media (CREATEVOLDLG), the medium can be erased (-vd), and a full medium
// asks for the next one (837). With -rr each volume gets its own recovery record, and its
// space is kept free for it. A volume is written under a temporary name and named when
// complete, so a failure leaves the finished volumes and no incomplete one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archiver/archive/archive_output.h"
#include "archiver/archive/command_host.h"
#include "archiver/archive/file.h"

namespace archiver::archive {

struct VolumeSettings {
    std::uint64_t size = 0;          // bytes per volume (with the marker and the main header)
    bool automatic = false;          // -v alone: each volume as large as the free space
    bool erase = false;              // -vd: erase the medium before each volume
    bool removable = false;          // the set goes to removable media: ask before each volume
    bool overwrite = false;          // -y, -o+: replace an existing volume file without asking
    bool never_overwrite = false;    // -o-
    bool newest_time = false;        // -tl: each volume gets its newest entry's time
    std::optional<unsigned> recovery_sectors;   // -rr[n]: a record in every volume (0 automatic)
    unsigned first_mode = 0;         // the first volume's mode when not the usual (a module: a program)
};

// The file whose packed data is being written when a volume fills up.
class VolumePartHooks {
public:
    virtual ~VolumePartHooks() = default;
    // The volume is full: the header of the part written so far is completed in it.
    virtual void end_part() = 0;
    // The next volume has begun: the file goes on under a continuation header there.
    virtual void begin_part() = 0;
};

class VolumeWriter {
public:
    // `first` is the open temporary of the first volume in `folder`, written through `out`;
    // the first volume will be named `first_name`.
    VolumeWriter(CommandHost& host, const VolumeSettings& settings, ArchiveOutput& out, File& first,
                 const Folder& folder, std::filesystem::path first_name);
    VolumeWriter(const VolumeWriter&) = delete;
    VolumeWriter& operator=(const VolumeWriter&) = delete;

    void set_part_hooks(VolumePartHooks* hooks) { hooks_ = hooks; }
    // The first volume's main header as written at `pos` (its flags and comment), once written.
    void set_main_header(std::uint64_t pos, std::uint16_t flags, std::vector<std::uint8_t> comment);
    // The newest file time written so far (for -tl).
    void note_time(std::uint32_t dos_time) { newest_ = std::max(newest_, dos_time); }

    // Bytes that may still go into the current volume.
    std::uint64_t space_left() const;
    // Begins the next volume first when fewer than `bytes` are left in this one and this one
    // holds more than its own headers (a header never straddles two volumes).
    void ensure_room(std::uint64_t bytes);
    // Finishes the current volume and begins the next.
    void next_volume();
    // Volumes begun so far.
    std::size_t count() const { return count_; }
    // Names the last volume once the output is finished; only when more than one was made
    // (a single volume is an ordinary archive and named like one).
    void finish(unsigned mode);

private:
    std::uint64_t volume_size(const std::filesystem::path& folder) const;
    // The output position where a volume beginning its data at `data_start` is full.
    std::uint64_t volume_limit(std::uint64_t data_start) const;
    void close_and_name(unsigned mode);
    void erase_medium();
    void wait_for_space();

    CommandHost& host_;
    VolumeSettings settings_;
    ArchiveOutput& out_;
    File* current_;
    std::unique_ptr<File> own_;        // the volumes after the first
    const Folder& folder_;
    std::filesystem::path name_;       // of the current volume
    std::vector<std::string> written_; // names of the finished volumes (never erased by -vd)
    VolumePartHooks* hooks_ = nullptr;
    std::uint64_t main_pos_ = 0;       // of the first volume (behind a module)
    std::uint64_t current_main_pos_ = 0;
    std::uint16_t main_flags_ = 0;
    std::vector<std::uint8_t> comment_;
    std::uint64_t limit_ = UINT64_MAX; // output position where the current volume is full
    std::uint64_t headers_end_ = 0;    // where the current volume's own headers end
    std::size_t count_ = 1;
    bool create_all_ = false;
    std::uint32_t newest_ = 0;
};

}  // namespace archiver::archive
