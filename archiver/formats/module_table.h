// The format modules of the Formats folder: found, described, bound and asked which archive
// they read. A module's description is kept in the settings with the module file's
// modification time, so an unchanged module is not even loaded until an archive needs it.
// Recognition asks the modules whose extensions match the archive's, in table order, then
// searches the archive's first 128 KB at every offset for the modules' signatures and asks
// the owner of the first pattern that matches (each module is asked once). A module is asked
// in a child process first, so one that crashes or hangs there is dropped with a message and
// the command goes on. The table is built on first use: a QZA command never loads a module.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archiver/archive/command_host.h"
#include "archiver/formats/format_description.h"
#include "archiver/formats/kelpak_format.h"

namespace archiver::formats {

// Where descriptions are kept between runs (the settings' "Formats\<module file>" keys).
class DescriptionCache {
public:
    struct Entry {
        std::string info;     // the 128 bytes, hexadecimal
        std::string ident;    // module_ident() of the file's modification time
    };
    virtual ~DescriptionCache() = default;
    virtual std::optional<Entry> find(const std::string& module_file) = 0;
    virtual void store(const std::string& module_file, const Entry& entry) = 0;
};

// One module: its description and, once loaded, its library and entry points.
class Module {
public:
    explicit Module(std::filesystem::path path) : path_(std::move(path)) {}
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file_name() const { return path_.filename().string(); }
    const FormatDescription& description() const { return description_; }
    bool is_loaded() const { return library_ != nullptr; }
    // Bit 1 of Open's answer for the archive last accepted.
    bool list_flag() const { return list_flag_; }

    KelpakOpenFn open = nullptr;
    KelpakCloseFn close = nullptr;
    KelpakGetListItemFn get_list_item = nullptr;
    KelpakExtractFn extract = nullptr;
    KelpakGetCommentFn get_comment = nullptr;

private:
    friend class ModuleTable;
    std::filesystem::path path_;
    FormatDescription description_;
    void* library_ = nullptr;
    bool dropped_ = false;
    bool list_flag_ = false;
};

// How a module's Open answered in the child: accepted (nonzero), rejected, or no answer.
struct ProbeResult {
    enum class Kind { kAnswered, kCrashed, kHung } kind = Kind::kCrashed;
    int value = 0;
};

class ModuleTable {
public:
    ModuleTable(std::filesystem::path folder, DescriptionCache& cache, archive::CommandHost& host);
    ~ModuleTable();

    // The module that reads `archive`, none when no module accepts it. Remembered per path.
    Module* recognise(const std::filesystem::path& archive);
    // The modules kept (dropped ones left out), in table order; builds the table.
    std::vector<const Module*> modules();

    // How long a module may take to answer Open before it counts as hung.
    void set_probe_limit(std::chrono::milliseconds limit) { probe_limit_ = limit; }

private:
    void load();
    // Loads the library, binds the entry points and calls Prepare; reports and returns false
    // when the module must be dropped.
    bool bind(Module& m);
    bool ask(Module& m, const std::filesystem::path& archive, const std::vector<std::uint8_t>& head);
    void drop(Module& m, int id, const std::string& detail = {});

    std::filesystem::path folder_;
    DescriptionCache& cache_;
    archive::CommandHost& host_;
    bool loaded_ = false;
    std::vector<std::unique_ptr<Module>> modules_;
    std::map<std::filesystem::path, Module*> recognised_;
    std::chrono::milliseconds probe_limit_{20000};
};

// The first 128 KB of `archive` (fewer when it is shorter), as Open is shown them.
std::vector<std::uint8_t> read_head(const std::filesystem::path& archive);

// Runs m.open in a child process and waits at most `limit` for its answer.
ProbeResult probe_open(const Module& m, const std::filesystem::path& archive,
                       const std::vector<std::uint8_t>& head, std::chrono::milliseconds limit);

}  // namespace archiver::formats
