// Extraction and testing of QZA archives (commands X, E and T). Per archive: open it
// (broken archives accepted), read the file headers in order, select entries by the masks,
// and decode each selected one (and, in a solid archive, each one before it, in skip mode)
// through the data channel. Where outputs go, and how they replace old files only when
// complete and good (or -kb), is the OutputPlacer's, shared with the other formats.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archiver/archive/archive.h"
#include "archiver/archive/command_host.h"
#include "archiver/archive/data_channel.h"
#include "archiver/archive/file.h"
#include "archiver/archive/names.h"
#include "archiver/archive/output_placer.h"
#include "archiver/archive/parallel_unpack.h"
#include "archiver/archive/secret.h"
#include "archiver/archive/sub_blocks.h"
#include "archiver/engine/unpack.h"

namespace archiver::archive {

struct ExtractionSettings {
    char command = 'X';                        // 'X', 'E' or 'T'
    std::string path_prefix;                   // -ap: stored prefix to strip
    bool update = false;                       // -u
    bool freshen = false;                      // -f
    OverwriteMode overwrite = OverwriteMode::kAsk;   // -o+ / -o-
    bool yes_to_all = false;                   // -y
    bool clear_archive_attribute = false;      // -ac
    bool keep_broken = false;                  // -kb
    bool keep_modes = false;                   // --keep-modes: stored modes without the umask
    NameCase name_case = NameCase::kKeep;      // -cl / -cu
    std::optional<std::int64_t> newer_than;    // -tn: entries not older than this (epoch s)
    std::optional<std::int64_t> older_than;    // -to: entries not newer than this
    std::vector<std::string> masks;            // file arguments ("*" selects everything)
    std::vector<std::string> exclusions;       // -x
    std::filesystem::path destination;         // empty: the current folder
    std::string oem_code_page = kDefaultOemCodePage;
    Secret password;                           // -p; empty: none
    bool restore_security = false;             // -ow: owner, group and ACL of stored security data
    unsigned threads = 1;                      // -mt: entries of a non-solid archive decoded at once
};

// What the output placer needs of the settings.
PlacementSettings placement_of(const ExtractionSettings& settings);

class Extractor : private VolumeSwitch {
public:
    Extractor(CommandHost& host, const ExtractionSettings& settings);

    // Runs over the archives in turn; when no file was extracted (or tested), reports 835
    // with the last archive's name.
    void extract(const std::vector<std::filesystem::path>& archives);

    std::uint64_t extracted_count() const { return extracted_; }

    // An archive in another format (one a format module reads): handed to this reader first,
    // which returns true when it took the archive, and comes back through the calls below, so
    // its entries get the same selection, questions and safe paths as QZA entries.
    using ForeignReader = std::function<bool(const std::filesystem::path&, Extractor&)>;
    void set_foreign_reader(ForeignReader reader) { foreign_ = std::move(reader); }

    // For a foreign reader. `h` describes the entry as a QZA header would: host 3 with its
    // mode bits, its DOS time, its size, the folder flag; `name` is UTF-8 as stored.
    struct ForeignOutput {
        File file;                             // the temporary, renamed into place when good
        Folder dir;
        OutputPlacer::OutputTarget target;
    };
    bool is_testing() const { return settings_.command == 'T'; }
    // The file arguments and -x only (the -tn/-to times of begin_foreign aside).
    bool matches_masks(const std::string& name) const;
    // Whether the entry is selected; when it is, counts it and shows it as the current one.
    bool begin_foreign(const std::string& arc, const FileHeader& h, const std::string& name);
    // X and E: a folder entry is made (and counted) and gives none; a file's temporary output
    // after the folders, the target and the replace question; none when it is not written.
    std::unique_ptr<ForeignOutput> open_foreign(const std::string& arc, const FileHeader& h,
                                                const std::string& name);
    // Puts a complete output in place (a broken one only with -kb) and counts it.
    void finish_foreign(const std::string& arc, ForeignOutput& out, const FileHeader& h, bool good);
    void count_tested() { ++extracted_; }
    // The folders of `name` inside the destination, as open_foreign makes them.
    bool make_foreign_folders(const std::string& arc, const std::string& name);
    // The replace question for `name` inside the destination (yes when it does not exist).
    ReplaceAnswer ask_foreign_replace(const std::string& arc, const std::string& name,
                                      std::uint64_t size, std::uint32_t dos_time);

private:
    void extract_archive(const std::filesystem::path& path);
    // Volumes. open_volume opens `path` as the next volume read (asking for it while it is
    // missing when `required`); open_next_volume takes the name after the current one.
    bool open_volume(const std::filesystem::path& path, bool required);
    bool open_next_volume(bool required);
    bool next_part(std::uint32_t packed_crc) override;
    // The first volume to read instead of `archive`, a later volume of a solid set.
    std::optional<std::filesystem::path> first_volume_of(Archive& archive);
    bool already_read(const std::filesystem::path& path) const;
    Archive& current() { return *volumes_.back(); }
    // Where the blocks after the current entry begin (after its last part).
    std::uint64_t entry_end() { return current().data_pos() + current().file_header().packed_size; }
    void process_entry(Archive& archive);
    bool is_selected(const FileHeader& h, const std::string& name) const;
    // Decodes the current entry into `out` (none: test or skip).
    void decode(Archive& archive, const FileHeader& h, File* out, bool skip);
    // The data channel set up for the current entry, as decode uses it.
    void prepare_channel(Archive& archive, const FileHeader& h, File* out, bool skip);
    // Where workers write the outputs of this command: none when they queue the bytes instead.
    ParallelUnpacker::OutputFiles worker_outputs();
    bool verdict(Archive& archive, const FileHeader& h, const std::string& name);
    void extract_folder(Archive& archive, const FileHeader& h, const std::vector<std::string>& parts);
    // An entry to a file: the folders, the target and whether it may be replaced, the output.
    void extract_file(Archive& archive, const FileHeader& h, const std::string& name,
                      std::vector<std::string> parts);
    // Decodes into a temporary beside the target and renames it over the target when good.
    void write_output(Archive& archive, const FileHeader& h, const std::string& name, const Folder& dir,
                      const OutputPlacer::OutputTarget& target, const std::string& stem_name);
    // The same for an output a worker wrote: checked, its security data restored, renamed
    // into the target's folder.
    void place_written(Archive& archive, const FileHeader& h, const std::string& name, const Folder& dir,
                       const OutputPlacer::OutputTarget& target, const std::string& stem_name,
                       ParallelUnpacker::Job& job);

    CommandHost& host_;
    ExtractionSettings settings_;
    OemConverter names_;
    DataChannel channel_;
    std::optional<engine::Unpack> unpack_;     // made afresh for each archive
    // The volumes open: the one the current entry began in and, when it is split, the one
    // being read now; the last is the one the reading goes on in.
    std::vector<std::unique_ptr<Archive>> volumes_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> chain_;        // device and inode, this set
    std::set<std::pair<std::uint64_t, std::uint64_t>> read_volumes_; // all volumes of the command
    SubBlockReader sub_blocks_;                // streams and security data after an entry
    std::vector<EntryMask> masks_;
    std::vector<EntryMask> exclusions_;
    bool masks_have_wildcards_ = false;
    OutputPlacer placer_;                      // the destination and the files written there
    bool stop_archive_ = false;                // the password question was cancelled
    std::uint64_t extracted_ = 0;
    std::size_t selected_in_archive_ = 0;
    std::size_t old_method_entries_ = 0;       // older-method entries decoded in this archive
    std::string last_archive_;
    ForeignReader foreign_;
    // Workers decoding the entries of the current archive ahead of the command; only while
    // that archive is open (a non-solid one, with more than one thread).
    std::unique_ptr<ParallelUnpacker> parallel_;
    Folder output_root_;                       // the destination, where workers write outputs
    std::optional<int> root_mount_;            // the mount it is on
    std::string checked_folder_;               // the last target folder looked at, and whether
    bool checked_on_root_mount_ = false;       // it is on that mount
};

// Unpacks the archive comment read with the main header; none when it is absent or broken
// (688 reported).
std::optional<std::vector<std::uint8_t>> unpack_comment(Archive& archive, DataChannel& channel,
                                                        engine::Unpack& unpack, CommandHost& host);

}  // namespace archiver::archive
