// ScanTree: turns the file arguments of an adding command into work items. An argument
// without wildcards names a file or a folder (a folder is taken with its files, and with its
// subfolders under recursion); one with wildcards is matched in its folder, and under
// recursion in every folder below it. Names match without regard to case, so "Znachenie.*"
// finds "ZNACHENIE.DB". Symbolic links to folders are not entered (no loops); the archive
// being written is never an item (same device and inode).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "archiver/archive/command_host.h"
#include "archiver/archive/names.h"

namespace archiver::archive {

enum class Action : int {
    kNothing = 0,
    kAdd = 1,
    kReplace = 2,
    kKeep = 3,
    kDrop = 4,
    kCopyBlock = 5,
};

enum class PathMode { kFull, kNameOnly, kWithoutBase };   // default, -ep, -ep1

struct WorkItem {
    Action action = Action::kAdd;
    std::filesystem::path path;        // the found file or folder
    std::string entry_name;            // stored name in UTF-8, "\" separators
    std::uint64_t size = 0;            // as seen when scanned
    std::uint32_t mode = 0;            // st_mode
    std::int64_t mtime = 0;            // seconds since the epoch
    bool is_folder = false;
    std::size_t base_size = 0;         // characters of the argument's base folder (-ep1)
    int solid_group = 0;
    std::size_t scan_seq = 0;
    std::optional<std::size_t> old_index;   // the block of the existing archive it stands for
};

struct ScanSettings {
    std::vector<std::string> arguments;
    std::vector<std::string> exclusions;      // -x masks
    int recurse = 0;                          // 1 -r, 2 -r0
    PathMode path_mode = PathMode::kFull;
    std::string path_prefix;                  // -ap
    int name_case = 0;                        // stored names: 1 -cl lower, 2 -cu upper case
    std::optional<std::int64_t> newer_than;   // -tn: files not older than this
    std::optional<std::int64_t> older_than;   // -to: files not newer than this
    std::optional<std::pair<std::uint64_t, std::uint64_t>> archive_id;   // dev, ino
};

// Solid groups from `qzafiles.lst`: one pattern per line ("*.ext" compares the extension,
// anything else is a wildcard on the name); ";" starts a comment line.
class SolidGroups {
public:
    static SolidGroups load(const std::filesystem::path& list_file);
    int group_of(std::string_view name) const;

private:
    std::vector<std::string> patterns_;
    int default_group_ = 30000;
};

class ScanTree {
public:
    ScanTree(CommandHost& host, const ScanSettings& settings) : host_(host), settings_(settings) {}
    // Called with each file (not folder) as it becomes an item, so its work can start while
    // the scan goes on.
    void set_on_file(std::function<void(const WorkItem&)> fn) { on_file_ = std::move(fn); }
    // Scans every argument in order; 501 (a warning) for an argument that matches nothing.
    std::vector<WorkItem> scan();
    std::size_t file_count() const { return file_count_; }

private:
    void scan_argument(const std::string& argument);
    void enumerate(const std::filesystem::path& folder, const std::string& mask, bool recurse,
                   std::size_t base_size, bool* found);
    // `known`: the path's stat() when the caller has it already (one system call per entry
    // is most of a scan's time on a tree of many small files).
    bool add_found(const std::filesystem::path& path, std::size_t base_size,
                   const struct ::stat* known = nullptr);
    std::string entry_name_for(const std::filesystem::path& path, std::size_t base_size) const;
    bool is_excluded(const std::string& entry_name, const std::filesystem::path& path) const;

    CommandHost& host_;
    const ScanSettings& settings_;
    std::vector<WorkItem> items_;
    std::vector<EntryMask> exclusions_;
    std::size_t file_count_ = 0;
    std::function<void(const WorkItem&)> on_file_;
};

// Entry name rules shared with the rewriting commands: sanitised components joined by "\".
std::string join_entry_name(const std::vector<std::string>& parts);

}  // namespace archiver::archive
