// The archiver's settings: the INI file `$XDG_CONFIG_HOME/Kelpak/Kelpak.ini` (default
// `~/.config/Kelpak/Kelpak.ini`) with the key paths of the original registry key as sections
// ("[Compression]", "[Profiles\0]", "[General]"). Key and section names match without regard
// to case, as registry names do. On the first start (no "Profiles\..." section) the five
// compression profiles are created and written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archiver/formats/module_table.h"

namespace archiver::command {

class IniFile {
public:
    bool load(const std::filesystem::path& path);
    bool save(const std::filesystem::path& path) const;

    std::optional<std::string> get(const std::string& section, const std::string& key) const;
    void set(const std::string& section, const std::string& key, const std::string& value);
    bool has_section_prefix(const std::string& prefix) const;

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;
    };
    Section* find(const std::string& section);
    const Section* find(const std::string& section) const;
    std::vector<Section> sections_;
};

struct Profile {
    std::string name;
    bool is_default = false;
    bool imm_exec = false;
    bool use_qza = true;          // false: ZIP
    int method = 3;
    unsigned dictionary_kb = 1024;
    bool solid = false;
    bool multimedia = false;
    bool recovery = false;
    bool open_shared = false;
    std::uint64_t volume_size = 0;
};

class Settings {
public:
    // The folder of the settings file (and of the log).
    static std::filesystem::path config_dir();

    // Reads the settings file, creating the five profiles on the first start; `profile_names`
    // are the texts 1013, 1020..1023.
    static Settings load(const std::vector<std::string>& profile_names);

    int get_int(const std::string& section, const std::string& key, int fallback) const;
    std::string get_string(const std::string& section, const std::string& key,
                           const std::string& fallback = {}) const;

    // The first profile (numbered from 0) whose `Default` is 1.
    std::optional<Profile> default_profile() const;
    std::optional<Profile> profile_named(const std::string& name) const;

    const std::filesystem::path& path() const { return path_; }

private:
    std::optional<Profile> profile(int index) const;

    IniFile ini_;
    std::filesystem::path path_;
};

// The format modules' descriptions in the settings file: "[Formats\<module file>]" with
// `Info` (the 128 bytes, hexadecimal) and `Ident` (the module file's modification time).
// Each lookup reads the file afresh and each store rewrites it, so the profiles and whatever
// another Kelpak wrote meanwhile stay.
class ModuleDescriptionCache : public formats::DescriptionCache {
public:
    explicit ModuleDescriptionCache(std::filesystem::path path) : path_(std::move(path)) {}
    std::optional<Entry> find(const std::string& module_file) override;
    void store(const std::string& module_file, const Entry& entry) override;

private:
    std::filesystem::path path_;
};

}  // namespace archiver::command
