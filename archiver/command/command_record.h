// The parsed command: command letters, archive name, file arguments, destination and every
// switch, filled from the default profile first and then from the tokens of the command line
// and of the environment variable QZA. Parsing reports to the error list (unknown switch 882,
// list file 501) and goes on.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/archive/command_host.h"
#include "archiver/command/settings.h"

namespace archiver::command {

inline constexpr std::size_t kMaxNameLength = 1023;
inline constexpr std::size_t kMaxPasswordLength = 127;
inline constexpr std::size_t kMaxEnvironmentLength = 1024;

enum class SolidMode { kNone, kSolid, kGroups, kByExtension, kPerVolume };

struct CommandRecord {
    std::string command;                 // upper case
    std::string command_token;           // as typed (S<module> keeps the module name's case)
    std::string arc_name;                // absolute (or ".")
    std::vector<std::string> files;      // "*.*" stored as "*"
    bool files_defaulted = false;        // the "*" added because none was given
    bool list_file_given = false;
    std::string dest_path;
    std::string arc_path;                // -ap
    std::string comment_file;            // -z
    std::optional<std::string> sfx_module;   // -sfx (empty: the default module)
    std::string temp_folder;             // -w

    // Compression settings (defaults from the default profile).
    bool use_qza = true;
    int method = 3;                      // -m0..-m5
    unsigned dictionary_kb = 1024;       // -md
    SolidMode solid = SolidMode::kNone;  // -s...
    unsigned solid_group = 0;            // -s<n>
    bool no_sort = false;                // -ds
    std::uint64_t volume_size = 0;       // -v<size>; 0 no volumes
    bool volume_auto = false;            // -v
    bool volume_erase = false;           // -vd
    std::optional<unsigned> recovery;    // -rr[n]: 0 automatic size
    int multimedia = 0;                  // -mm 1, -mmf 2, -mm- 0
    bool open_shared = false;            // -dh

    // Selection settings.
    int recurse = 0;                     // -r 1, -r0 2, -r- 0
    bool update = false;                 // -u
    bool freshen = false;                // -f
    bool archive_attr_only = false;      // -ao
    std::optional<std::int64_t> newer_period;   // -tn, seconds
    std::optional<std::int64_t> older_period;   // -to, seconds
    int exclude_paths = 0;               // -ep 1, -ep1 2
    int name_case = 0;                   // -cl 1, -cu 2
    bool clear_archive_attr = false;     // -ac
    std::optional<std::string> append_date;     // -ag[format]
    bool synchronize = false;            // -as
    std::optional<std::string> profile;  // -cp
    bool delete_files = false;           // -df
    int archive_time = 0;                // -tk 1, -tl 2
    bool nt_security = false;            // -ow
    bool nt_streams = false;             // -os
    bool background = false;             // -ibck
    bool keep_broken = false;            // -kb
    bool keep_modes = false;             // --keep-modes
    bool volume_switch = false;          // -v, -v<size> or -vd given (not only a profile's size)
    bool recovery_switch = false;        // -rr[N] given (not only a profile's recovery)

    // Process-wide values of the original, kept here with the record.
    std::optional<std::string> password;   // -p<password>
    bool ask_password = false;           // -p alone
    std::vector<std::string> exclusions; // -x, -x@
    bool yes = false;                    // -y
    int overwrite = 0;                   // -o+ 1, -o- 2
};

// Splits a command line the way the archiver does: blanks and tabs separate tokens, and a
// token that begins with a double quote runs to the next one (quotes removed).
std::vector<std::string> tokenize(std::string_view line);

// Seconds of a period "1d12h" (numbers each followed by d, h, m or s); none when malformed.
std::optional<std::int64_t> parse_period(std::string_view text);
// The -md value in KB.
unsigned parse_dictionary(std::string_view text);
// The -v value in bytes (0: no volumes); none when malformed.
std::optional<std::uint64_t> parse_volume_size(std::string_view text);

class CommandLineParser {
public:
    CommandLineParser(CommandRecord& record, archive::CommandHost& host, std::string oem_code_page)
        : record_(record), host_(host), oem_code_page_(std::move(oem_code_page)) {}

    void apply_profile(const Profile& profile);
    // Handles tokens left to right. Tokens of the environment variable come after the command
    // line's and only add switches and file arguments.
    void parse(const std::vector<std::string>& tokens, bool from_environment = false);
    // After the last command-line token: archive-name completion, the default "*", the name
    // made absolute. `default_folder` is Compression\DefFolder.
    void finish(const std::string& default_folder);
    // How -cp<profile> finds a profile by its Name; without it -cp only makes the command A.
    void set_profile_lookup(std::function<std::optional<Profile>(const std::string&)> lookup)
    {
        profile_lookup_ = std::move(lookup);
    }
    // Texts 846..857 for "MMM" of -ag.
    void set_month_names(std::vector<std::string> names) { month_names_ = std::move(names); }

    // Switches given whose feature is not built yet, as typed ("-p", "-ag", ...).
    const std::vector<std::string>& later_switches() const { return later_switches_; }
    bool has_first_token() const { return !first_.empty(); }

private:
    // A switch token ("-ep1"): the words alone from a table, then those that carry a value.
    void parse_switch(const std::string& token);
    // False when the token is no switch with a value.
    bool parse_value_switch(const std::string& token);
    void read_list_file(const std::string& name, bool exclusions);
    void add_file(std::string name);

    CommandRecord& record_;
    archive::CommandHost& host_;
    std::string oem_code_page_;
    bool switches_ended_ = false;
    std::string first_;
    std::vector<std::string> later_switches_;
    std::vector<std::string> month_names_;
    std::function<std::optional<Profile>(const std::string&)> profile_lookup_;
};

// The -ag text for `when`: Y, M, D, H, N, S (any case) stand for year, month, day, hour,
// minute and second, and after the first H an M means minutes; each run of one letter becomes
// that many trailing digits of the value (zero-padded to four), "MMM" the month's short name
// from `month_names` (12 texts); other characters are copied. Empty format: "yyyymmddhhnnss".
std::string format_archive_date(std::string_view format, const std::tm& when,
                                const std::vector<std::string>& month_names);
// Inserts `text` before the extension of the archive name's last part.
std::string insert_before_extension(const std::string& arc_name, const std::string& text);

// Collects the archives a name stands for: a name with "?" or "*" is expanded in its folder
// (recursively with -r or -r0), names matched without regard to case; each candidate is taken
// when it is recognised as an archive (a QZA archive, or one that `other_format` says another
// format reads). Sorted by name.
std::vector<std::filesystem::path> collect_archives(
    const std::string& arc_name, int recurse,
    const std::function<bool(const std::filesystem::path&)>& other_format = {});

}  // namespace archiver::command
