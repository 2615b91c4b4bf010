// Where extracted entries go, for every archive format the archiver reads (QZA here, ZIP in
// archiver/zip): the destination, the folders of an entry, the file it replaces and the
// question that decides it, and the temporary file that is renamed over the target only when
// it is complete. Every path is built from sanitised components under the destination, walked
// one component at a time through open folder handles: no name and no pre-existing symbolic
// link leads outside it, and a link in place of a file is replaced, never written through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "archiver/archive/command_host.h"
#include "archiver/archive/file.h"

namespace archiver::archive {

enum class OverwriteMode { kAsk, kAlways, kNever };
enum class NameCase { kKeep, kLower, kUpper };

struct PlacementSettings {
    char command = 'X';                        // 'X' keeps folders, 'E' keeps the name part only
    std::string path_prefix;                   // -ap: stored prefix to strip
    bool update = false;                       // -u
    bool freshen = false;                      // -f
    OverwriteMode overwrite = OverwriteMode::kAsk;   // -o+ / -o-
    bool yes_to_all = false;                   // -y
    bool keep_modes = false;                   // --keep-modes: stored modes without the umask
    NameCase name_case = NameCase::kKeep;      // -cl / -cu
};

// MS-DOS local date and time to seconds since the epoch, and back.
std::int64_t dos_time_to_unix(std::uint32_t dos_time);
std::uint32_t unix_to_dos_time(std::int64_t seconds);

// The permission bits for an output from an entry's host system and attributes. The process's
// umask applies to stored modes too (an entry stored as 0777 must not come out world-writable
// in the user's folders) unless `keep_modes`; set-id and sticky bits are never restored;
// folders keep owner access so their entries can be written.
unsigned output_file_mode(unsigned host_os, std::uint32_t attributes, bool keep_modes);
unsigned output_folder_mode(unsigned host_os, std::uint32_t attributes, bool keep_modes);
// The same with the umask given: reading the umask sets it for a moment, which no thread
// may do while others create files, so an extraction reads it once.
unsigned output_file_mode(unsigned host_os, std::uint32_t attributes, bool keep_modes, mode_t umask_bits);
unsigned output_folder_mode(unsigned host_os, std::uint32_t attributes, bool keep_modes, mode_t umask_bits);

class OutputPlacer {
public:
    OutputPlacer(CommandHost& host, const PlacementSettings& settings);

    // Creates the destination (empty: the current folder) and remembers it; 503 and false
    // when it cannot be used.
    bool open_destination(const std::filesystem::path& destination);
    const std::filesystem::path& destination() const { return dest_root_; }

    // The relative components an entry name is written to (-ap stripped, sanitised, E's name
    // part only, -cl/-cu); none after a report (1107) when nothing is left of it.
    std::optional<std::vector<std::string>> output_parts(std::string_view arc, const std::string& name);

    // The folder holding the first `count` components of `parts`, created as needed; none
    // after a report. `created_last` says whether the last of them was made just now. The
    // folders of the entry before stay open (up to kKeptLevels deep), and the walk starts
    // below the components the two share, so the entries of one folder walk the path once
    // and the next folder costs only its own components.
    std::optional<Folder> prepare_folders(std::string_view arc, const std::vector<std::string>& parts,
                                          std::size_t count, bool* created_last);

    struct OutputTarget {
        std::string name;                      // in the folder, as it exists there (any case)
        std::filesystem::path path;            // for messages
        bool exists = false;
    };
    // The file the entry goes to in `dir`; none when it is not to be written (a report says
    // why where that is an error). A rename answer changes the last of `parts`. A device,
    // FIFO or socket in its place ends the command (1030, 512, level 5).
    std::optional<OutputTarget> choose_target(std::string_view arc, std::uint64_t size, std::uint32_t dos_time,
                                              const Folder& dir, std::vector<std::string>& parts);

    // The temporary file beside the target the data is written to; false after 502.
    bool create_output(std::string_view arc, const Folder& dir, const OutputTarget& target,
                       const std::string& stem_name, File& out);
    // Modification time and mode of a finished output.
    void set_time_and_mode(File& out, std::uint32_t dos_time, unsigned host_os, std::uint32_t attributes);
    // The mode set_time_and_mode gives such an output (the umask read once, at the start).
    unsigned file_mode(unsigned host_os, std::uint32_t attributes) const;
    // Closes the output and renames it over the target in `dir`; false after a report (a
    // close error ends the command with level 5). The output may have been made in another
    // folder of the same file system (parallel extraction writes into the destination's).
    bool commit_output(std::string_view arc, const Folder& dir, const OutputTarget& target, File& out);
    // A folder entry: made in place (with its mode and time when it is new); false after a
    // report.
    bool make_folder(std::string_view arc, const std::vector<std::string>& parts, std::uint32_t dos_time,
                     unsigned host_os, std::uint32_t attributes);

    // The replace question for the entry `name` (sanitised under the destination) where the
    // caller writes the file itself (a format module): yes when nothing is there; the -o+,
    // -o-, -y and earlier all-answers as for choose_target.
    ReplaceAnswer ask_replace_for(const std::string& name, std::uint64_t size, std::uint32_t dos_time);

private:
    enum class Replace { kYes, kNo, kRenamed };
    Replace replace_decision(const std::filesystem::path& target, std::uint64_t size, std::uint32_t dos_time,
                             std::vector<std::string>& parts);
    // The name of an existing entry of `folder` equal to `name` without regard to case; `name`
    // itself when it exists as written or when there is none. `st` gets what the name found
    // is (st_mode 0: nothing).
    std::string find_ignore_case(const Folder& folder, const std::string& name, struct stat& st);
    void remember_name(const Folder& folder, const std::string& name);
    // Every name in `folder`, by lower-case name.
    static std::unordered_map<std::string, std::string> list_names(const Folder& folder);

    CommandHost& host_;
    PlacementSettings s_;
    std::filesystem::path dest_root_;          // canonical destination
    mode_t umask_ = 0;                         // the process's, read once
    bool replace_all_ = false;                 // a yes-to-all answer
    bool skip_all_ = false;                    // a no-to-all answer
    // The folders the entry before was walked through: walked_[0] the destination,
    // walked_[i] the one after i components (walked_parts_[i - 1], as the entry named it).
    static constexpr std::size_t kKeptLevels = 64;
    std::vector<Folder> walked_;
    std::vector<std::string> walked_parts_;
    // Listings of the folders last used, by lower-case name: a folder is read once while it
    // stays among them (and again if it comes back), so memory follows the few folders in use,
    // not the number of entries extracted. Most recently used first.
    struct FolderNames {
        std::string path;
        std::unordered_map<std::string, std::string> names;
    };
    static constexpr std::size_t kListedFolderCount = 8;
    std::vector<FolderNames> folder_names_;
};

}  // namespace archiver::archive
