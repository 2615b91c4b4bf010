#include "archiver/command/command_record.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "archiver/archive/archive.h"
#include "archiver/archive/names.h"
#include "archiver/command/archive_format.h"

namespace archiver::command {

namespace fs = std::filesystem;
using archive::CommandHost;
using archive::ErrorLevel;
namespace msg = archive::msg;

namespace {

std::string upper_ascii(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool starts_with(const std::string& s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with_separator(const std::string& s)
{
    return !s.empty() && (s.back() == '\\' || s.back() == '/');
}

bool is_folder(const std::string& name)
{
    std::error_code ec;
    return fs::is_directory(name, ec);
}

bool exists(const std::string& name)
{
    std::error_code ec;
    return fs::exists(name, ec);
}

std::optional<std::uint64_t> parse_number(std::string_view s)
{
    if (s.empty() || s.size() > 18)
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

}  // namespace

std::vector<std::string> tokenize(std::string_view line)
{
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        std::string token;
        if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            token = std::string(line.substr(i + 1, end == std::string_view::npos ? end : end - i - 1));
            i = end == std::string_view::npos ? line.size() : end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                token.push_back(line[i++]);
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

std::optional<std::int64_t> parse_period(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::int64_t total = 0, number = 0;
    bool have_digits = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (number > 1'000'000'000)
                return std::nullopt;
            number = number * 10 + (c - '0');
            have_digits = true;
            continue;
        }
        if (!have_digits)
            return std::nullopt;
        switch (std::tolower(static_cast<unsigned char>(c))) {
        case 'd': total += number * 86400; break;
        case 'h': total += number * 3600; break;
        case 'm': total += number * 60; break;
        case 's': total += number; break;
        default: return std::nullopt;
        }
        number = 0;
        have_digits = false;
    }
    if (have_digits)
        return std::nullopt;
    return total;
}

unsigned parse_dictionary(std::string_view text)
{
    if (text.size() == 1) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        if (c >= 'A' && c <= 'E')
            return 64u << (c - 'A');
    }
    const std::optional<std::uint64_t> n = parse_number(text);
    if (!n)
        return 1024;
    const std::uint64_t rounded = *n / 64 * 64;
    for (unsigned kb : {64u, 128u, 256u, 512u, 1024u})
        if (rounded == kb)
            return kb;
    return 1024;
}

std::optional<std::uint64_t> parse_volume_size(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    const char last = static_cast<char>(std::tolower(static_cast<unsigned char>(text.back())));
    std::string_view digits = text;
    std::uint64_t multiplier = 1000;
    if (last == 'b' || last == 'k' || last == 'f') {
        digits.remove_suffix(1);
        multiplier = last == 'b' ? 1 : 1024;
    }
    const std::optional<std::uint64_t> n = parse_number(digits);
    if (!n)
        return std::nullopt;
    std::uint64_t bytes = 0;
    if (last == 'f') {
        switch (*n) {
        case 360: bytes = 362496; break;
        case 720: bytes = 730112; break;
        case 1200: bytes = 1213952; break;
        case 1440: bytes = 1457664; break;
        case 2880: bytes = 2915328; break;
        default: return std::nullopt;
        }
    } else {
        bytes = *n * multiplier;
    }
    return bytes < 1000 ? 0 : bytes;
}

void CommandLineParser::apply_profile(const Profile& p)
{
    record_.use_qza = p.use_qza;
    record_.method = p.method;
    record_.dictionary_kb = p.dictionary_kb;
    record_.solid = p.solid ? SolidMode::kSolid : SolidMode::kNone;
    record_.multimedia = p.multimedia ? 1 : 0;
    record_.recovery = p.recovery ? std::optional<unsigned>(0) : std::nullopt;
    record_.open_shared = p.open_shared;
    record_.volume_size = p.volume_size;
}

void CommandLineParser::parse(const std::vector<std::string>& tokens, bool from_environment)
{
    for (const std::string& token : tokens) {
        if (!switches_ended_ && !token.empty() && token[0] == '-') {
            // A long option, so that it can never be read as one of the archiver's switches.
            if (token == "--")
                switches_ended_ = true;
            else if (token == "--keep-modes")
                record_.keep_modes = true;
            else
                parse_switch(token);
            continue;
        }
        if (from_environment) {
            add_file(token);
            continue;
        }
        const char command = record_.command.empty() ? '\0' : record_.command[0];
        if ((command == 'X' || command == 'E') && token != "." &&
            (ends_with_separator(token) || (record_.dest_path.empty() && is_folder(token)))) {
            std::string dest = token;
            // A root ("/", "d:\") keeps its separator.
            if (ends_with_separator(dest) && dest.size() > 1 && dest[dest.size() - 2] != ':')
                dest.pop_back();
            record_.dest_path = dest;
            continue;
        }
        if (first_.empty() && record_.arc_name.empty()) {
            first_ = token;
            record_.arc_name = token;
            continue;
        }
        if (record_.command.empty()) {
            record_.command = upper_ascii(first_);
            record_.command_token = first_;
            record_.arc_name = token;
            continue;
        }
        if (token.size() > 1 && token[0] == '@' && !exists(token)) {
            record_.list_file_given = true;
            read_list_file(token.substr(1), false);
            continue;
        }
        add_file(token);
    }
}

void CommandLineParser::add_file(std::string name)
{
    if (name == "*.*")
        name = "*";
    if (name.size() > kMaxNameLength)
        name.resize(kMaxNameLength);
    if (record_.files_defaulted) {
        record_.files.clear();
        record_.files_defaulted = false;
    }
    record_.files.push_back(std::move(name));
}

void CommandLineParser::read_list_file(const std::string& name, bool exclusions)
{
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        host_.report({}, msg::kCannotOpen, {name});
        host_.raise(ErrorLevel::kWarning);
        return;
    }
    const archive::OemConverter oem(oem_code_page_);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > kMaxNameLength)
            line.resize(kMaxNameLength);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' ||
                                 line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.empty())
            continue;
        if (exclusions) {
            // Exclusion lists were written in the OEM code page; a line that is already UTF-8
            // is taken as it stands.
            if (!archive::is_valid_utf8(line))
                line = oem.to_utf8(line);
            record_.exclusions.push_back(line);
        } else {
            add_file(line);
        }
    }
}

namespace {

// Switches that are a word alone and set one field; a `later` one is also noted as not built.
struct FlagSwitch {
    const char* name;                          // upper case, without the "-"
    void (*set)(CommandRecord&);
    bool later = false;
};

const FlagSwitch kFlagSwitches[] = {
    {"AC", [](CommandRecord& r) { r.clear_archive_attr = true; }},
    {"AO", [](CommandRecord& r) { r.archive_attr_only = true; }},
    {"AS", [](CommandRecord& r) { r.synchronize = true; }},
    {"CL", [](CommandRecord& r) { r.name_case = 1; }},
    {"CU", [](CommandRecord& r) { r.name_case = 2; }},
    {"DF", [](CommandRecord& r) { r.delete_files = true; }},
    {"DH", [](CommandRecord& r) { r.open_shared = true; }},
    {"DS", [](CommandRecord& r) { r.no_sort = true; }},
    {"EP1", [](CommandRecord& r) { r.exclude_paths = 2; }},
    {"EP", [](CommandRecord& r) { r.exclude_paths = 1; }},
    {"F", [](CommandRecord& r) { r.freshen = true; }},
    {"IBCK", [](CommandRecord& r) { r.background = true; }},
    {"KB", [](CommandRecord& r) { r.keep_broken = true; }},
    {"MM", [](CommandRecord& r) { r.multimedia = 1; }},
    {"MMF", [](CommandRecord& r) { r.multimedia = 2; }},
    {"MM-", [](CommandRecord& r) { r.multimedia = 0; }},
    {"O+", [](CommandRecord& r) { r.overwrite = 1; }},
    {"O-", [](CommandRecord& r) { r.overwrite = 2; }},
    {"OS", [](CommandRecord& r) { r.nt_streams = true; }},
    {"OW", [](CommandRecord& r) { r.nt_security = true; }},
    {"R", [](CommandRecord& r) { r.recurse = 1; }},
    {"R-", [](CommandRecord& r) { r.recurse = 0; }},
    {"R0", [](CommandRecord& r) { r.recurse = 2; }},
    {"RR-", [](CommandRecord& r) { r.recovery.reset(); r.recovery_switch = false; }},
    {"S", [](CommandRecord& r) { r.solid = SolidMode::kSolid; }},
    {"S-", [](CommandRecord& r) { r.solid = SolidMode::kNone; }},
    {"SE", [](CommandRecord& r) { r.solid = SolidMode::kByExtension; }},
    {"SV", [](CommandRecord& r) { r.solid = SolidMode::kPerVolume; }},
    {"TK", [](CommandRecord& r) { r.archive_time = 1; }},
    {"TL", [](CommandRecord& r) { r.archive_time = 2; }},
    {"U", [](CommandRecord& r) { r.update = true; }},
    {"VD", [](CommandRecord& r) { r.volume_erase = true; r.volume_switch = true; }},
    {"V", [](CommandRecord& r) { r.volume_auto = true; r.volume_switch = true; }},
    {"Y", [](CommandRecord& r) { r.yes = true; }},
};

}  // namespace

void CommandLineParser::parse_switch(const std::string& token)
{
    // The password is taken before the switch is copied (its body, an upper-case twin): each
    // copy would be one more place where it stays in memory.
    if (token.size() >= 2 && (token[1] == 'p' || token[1] == 'P')) {
        if (token.size() == 2) {
            record_.ask_password = true;
            return;
        }
        if (record_.password)
            std::fill(record_.password->begin(), record_.password->end(), '\0');
        record_.password.emplace(token, 2, std::min(token.size() - 2, kMaxPasswordLength));
        return;
    }
    const std::string u = upper_ascii(token.substr(1));
    for (const FlagSwitch& f : kFlagSwitches)
        if (u == f.name) {
            f.set(record_);
            if (f.later)
                later_switches_.push_back(token);
            return;
        }
    if (!parse_value_switch(token)) {
        host_.report({}, msg::kUnknownSwitch, {token});
        host_.raise(ErrorLevel::kUsage);
    }
}

bool CommandLineParser::parse_value_switch(const std::string& token)
{
    const std::string body = token.substr(1);
    const std::string u = upper_ascii(body);
    auto rest = [&](std::size_t n) { return body.substr(std::min(n, body.size())); };
    auto bad_value = [&] {
        host_.report({}, msg::kSwitchBadValue, {token});
        host_.raise(ErrorLevel::kUsage);
    };

    if (starts_with(u, "AG")) { record_.append_date = rest(2); return true; }
    if (starts_with(u, "AP")) { record_.arc_path = rest(2); return true; }
    if (starts_with(u, "CP")) {
        // There is no add dialog to open here: the profile's settings are applied as if it
        // carried ImmExec, replacing what the default profile and the switches before it set;
        // switches after it still change them. A name no profile has is bad input.
        record_.profile = rest(2);
        record_.command.assign(1, 'A');
        if (profile_lookup_) {
            if (const std::optional<Profile> p = profile_lookup_(*record_.profile))
                apply_profile(*p);
            else
                bad_value();
        }
        return true;
    }
    if (u.size() == 2 && u[0] == 'M' && u[1] >= '0' && u[1] <= '5') { record_.method = u[1] - '0'; return true; }
    if (starts_with(u, "MD")) { record_.dictionary_kb = parse_dictionary(rest(2)); return true; }
    if (starts_with(u, "RR")) {
        record_.recovery_switch = true;
        const std::string n = rest(2);
        if (n.empty())
            record_.recovery = 0;
        else if (n[0] >= '0' && n[0] <= '8')
            record_.recovery = static_cast<unsigned>(std::strtoul(n.c_str(), nullptr, 10));
        else
            bad_value();
        return true;
    }
    if (starts_with(u, "SFX")) { record_.sfx_module = rest(3); return true; }
    if (u.size() > 1 && u[0] == 'S' && parse_number(u.substr(1))) {
        record_.solid = SolidMode::kGroups;
        record_.solid_group = static_cast<unsigned>(std::min<std::uint64_t>(*parse_number(u.substr(1)), 1u << 30));
        return true;
    }
    if (starts_with(u, "TN") || starts_with(u, "TO")) {
        const std::optional<std::int64_t> period = parse_period(rest(2));
        if (!period)
            bad_value();
        else if (u[1] == 'N')
            record_.newer_period = period;
        else
            record_.older_period = period;
        return true;
    }
    if (starts_with(u, "V")) {
        record_.volume_switch = true;
        if (const std::optional<std::uint64_t> size = parse_volume_size(rest(1)))
            record_.volume_size = *size;
        else
            bad_value();
        return true;
    }
    if (starts_with(u, "W")) { record_.temp_folder = rest(1); return true; }
    if (starts_with(u, "X@")) { read_list_file(rest(2), true); return true; }
    if (starts_with(u, "X") && body.size() > 1) { record_.exclusions.push_back(rest(1)); return true; }
    if (starts_with(u, "Z")) { record_.comment_file = rest(1); return true; }
    return false;
}

void CommandLineParser::finish(const std::string& default_folder)
{
    std::string& arc = record_.arc_name;
    if (arc.empty() || arc == ".")
        return;
    if (arc.size() > kMaxNameLength)
        arc.resize(kMaxNameLength);
    const bool explicit_files = !record_.files.empty();
    if ((!exists(arc) || is_folder(arc)) && arc.find('.') == std::string::npos &&
        !archive::has_wildcards(arc)) {
        if (exists(arc + ".qza") && !is_folder(arc + ".qza"))
            arc += ".qza";
        else if (exists(arc + ".zip") && !is_folder(arc + ".zip"))
            arc += ".zip";
        else if (!exists(arc) || explicit_files)
            arc += ".qza";
    }
    if (record_.append_date) {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        arc = insert_before_extension(arc, format_archive_date(*record_.append_date, tm, month_names_));
    }
    const char c = record_.command.empty() ? '\0' : record_.command[0];
    if ((c == 'A' || c == 'F' || c == 'U' || c == 'M') && !default_folder.empty() &&
        fs::path(arc).parent_path().empty())
        arc = (fs::path(default_folder) / arc).string();
    std::error_code ec;
    const fs::path absolute = fs::absolute(arc, ec);
    if (!ec)
        arc = absolute.lexically_normal().string();
    if (!record_.command.empty() && record_.files.empty() && !record_.list_file_given) {
        record_.files.push_back("*");
        record_.files_defaulted = true;
    }
}

std::string format_archive_date(std::string_view format, const std::tm& when,
                                const std::vector<std::string>& month_names)
{
    if (format.empty())
        format = "yyyymmddhhnnss";
    std::string out;
    bool hour_seen = false;
    for (std::size_t i = 0; i < format.size();) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(format[i])));
        std::size_t run = 1;
        while (i + run < format.size() &&
               std::toupper(static_cast<unsigned char>(format[i + run])) == c)
            ++run;
        int value = -1;
        switch (c) {
        case 'Y': value = when.tm_year + 1900; break;
        case 'M': value = hour_seen ? when.tm_min : when.tm_mon + 1; break;
        case 'D': value = when.tm_mday; break;
        case 'H': value = when.tm_hour; hour_seen = true; break;
        case 'N': value = when.tm_min; break;
        case 'S': value = when.tm_sec; break;
        default: break;
        }
        if (value < 0) {
            out.append(format.substr(i, run));
        } else if (c == 'M' && !hour_seen && run == 3 && month_names.size() == 12) {
            out += month_names[static_cast<std::size_t>(when.tm_mon)];
        } else {
            char digits[8];
            std::snprintf(digits, sizeof digits, "%04d", value % 10000);
            const std::string padded = digits;
            if (run <= 4) {
                out += padded.substr(4 - run);
            } else {
                out.append(run - 4, '0');
                out += padded;
            }
        }
        i += run;
    }
    return out;
}

std::string insert_before_extension(const std::string& arc_name, const std::string& text)
{
    const std::size_t slash = arc_name.find_last_of("/\\");
    const std::size_t dot = arc_name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return arc_name + text;
    return arc_name.substr(0, dot) + text + arc_name.substr(dot);
}

std::vector<fs::path> collect_archives(const std::string& arc_name, int recurse,
                                      const std::function<bool(const fs::path&)>& other_format)
{
    auto is_archive = [&](const fs::path& p) {
        return recognise_archive(p) != ArchiveFormat::kNone || (other_format && other_format(p));
    };
    std::vector<fs::path> found;
    const fs::path name(arc_name);
    const std::string pattern = name.filename().string();
    std::error_code ec;
    if (archive::has_wildcards(pattern)) {
        const fs::path folder = name.parent_path().empty() ? fs::current_path() : name.parent_path();
        auto consider = [&](const fs::directory_entry& e) {
            if (e.is_regular_file(ec) && archive::wildcard_match(pattern, e.path().filename().string()) &&
                is_archive(e.path()))
                found.push_back(e.path());
        };
        if (recurse != 0) {
            for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
                consider(*it);
        } else {
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
                consider(*it);
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    fs::path actual = name;
    if (!fs::exists(actual, ec)) {
        // The name takes the case that the file system reports.
        const fs::path folder = name.parent_path();
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (archive::equal_ignore_case(it->path().filename().string(), pattern)) {
                actual = it->path();
                break;
            }
    }
    const fs::file_status status = fs::status(actual, ec);
    if (fs::is_regular_file(status) && is_archive(actual))
        found.push_back(actual);
    else if (!ec && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status))
        found.push_back(actual);     // a device or FIFO: opening it reports 1030, without waiting
    return found;
}

}  // namespace archiver::command
