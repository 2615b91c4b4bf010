#include "archiver/command/settings.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archiver/archive/worker_pool.h"
#include "platform/temporary_file.h"

namespace archiver::command {

namespace fs = std::filesystem;

namespace {

bool iequal(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

std::string trim(const std::string& s)
{
    const std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

constexpr int kProfileCount = 5;
constexpr int kProfileSearchLimit = 100;

}  // namespace

bool IniFile::load(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    sections_.clear();
    std::string line;
    Section* current = nullptr;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line = trim(line.substr(3));
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            const std::string name = trim(line.substr(1, line.size() - 2));
            current = find(name);
            if (current == nullptr) {
                sections_.push_back({name, {}});
                current = &sections_.back();
            }
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || current == nullptr)
            continue;
        current->values.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
    return true;
}

bool IniFile::save(const fs::path& path) const
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::string text;
    for (const Section& s : sections_) {
        text += '[' + s.name + "]\n";
        for (const auto& [k, v] : s.values)
            text += k + '=' + v + '\n';
        text += '\n';
    }
    const int dir_fd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0)
        return false;
    // A killed save leaves the old file and no temporary beside it.
    platform::TemporaryFile temp;
    bool saved = temp.create(dir_fd, platform::temporary_stem(path.filename().string())) == 0;
    for (std::size_t done = 0; saved && done < text.size();) {
        const ssize_t n = ::write(temp.fd(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        saved = n > 0;
        done += saved ? static_cast<std::size_t>(n) : 0;
    }
    saved = saved && ::fchmod(temp.fd(), 0666 & ~platform::current_umask()) == 0 &&
            temp.publish(dir_fd, path.filename().string()) == 0 && temp.close() == 0;
    ::close(dir_fd);
    return saved;
}

IniFile::Section* IniFile::find(const std::string& section)
{
    for (Section& s : sections_)
        if (iequal(s.name, section))
            return &s;
    return nullptr;
}

const IniFile::Section* IniFile::find(const std::string& section) const
{
    for (const Section& s : sections_)
        if (iequal(s.name, section))
            return &s;
    return nullptr;
}

std::optional<std::string> IniFile::get(const std::string& section, const std::string& key) const
{
    if (const Section* s = find(section))
        for (const auto& [k, v] : s->values)
            if (iequal(k, key))
                return v;
    return std::nullopt;
}

void IniFile::set(const std::string& section, const std::string& key, const std::string& value)
{
    Section* s = find(section);
    if (s == nullptr) {
        sections_.push_back({section, {}});
        s = &sections_.back();
    }
    for (auto& [k, v] : s->values)
        if (iequal(k, key)) {
            v = value;
            return;
        }
    s->values.emplace_back(key, value);
}

bool IniFile::has_section_prefix(const std::string& prefix) const
{
    for (const Section& s : sections_)
        if (s.name.size() >= prefix.size() && iequal(s.name.substr(0, prefix.size()), prefix))
            return true;
    return false;
}

fs::path Settings::config_dir()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/')
        return fs::path(xdg) / "Kelpak";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return fs::path(home) / ".config" / "Kelpak";
    return fs::temp_directory_path() / "Kelpak";
}

Settings Settings::load(const std::vector<std::string>& profile_names)
{
    Settings s;
    s.path_ = config_dir() / "Kelpak.ini";
    s.ini_.load(s.path_);
    if (!s.ini_.has_section_prefix("Profiles\\")) {
        auto name = [&](int i) {
            return i < static_cast<int>(profile_names.size()) ? profile_names[i] : std::string();
        };
        const int use_qza = s.get_int("Compression", "UseQZA", 1);
        const int dict_shift = s.get_int("Compression", "Dictionary", 4);
        const unsigned dict_kb = dict_shift >= 0 && dict_shift <= 4 ? 64u << dict_shift : 1024u;
        struct Row {
            int use_qza, method, dict, solid, mm, rr, shared;
            long long volume;
        };
        const Row rows[kProfileCount] = {
            {use_qza, 3, static_cast<int>(dict_kb), s.get_int("Compression", "Solid", 0),
             s.get_int("Compression", "Multimedia", 0), s.get_int("Compression", "Recovery", 0),
             s.get_int("Compression", "OpenShared", 0), 0},
            {1, 5, 1024, 1, 1, 0, 0, 0},
            {1, 3, 1024, 0, 0, 1, 1, 0},
            {1, 5, 1024, 1, 1, 1, 0, 1457664},
            {0, 5, 1024, 0, 0, 0, 0, 0},
        };
        for (int i = 0; i < kProfileCount; ++i) {
            const std::string sec = "Profiles\\" + std::to_string(i);
            const Row& r = rows[i];
            s.ini_.set(sec, "Name", name(i));
            s.ini_.set(sec, "Default", i == 0 ? "1" : "0");
            s.ini_.set(sec, "ImmExec", "0");
            s.ini_.set(sec, "UseQZA", std::to_string(r.use_qza));
            s.ini_.set(sec, "Method", std::to_string(r.method));
            s.ini_.set(sec, "Dictionary", std::to_string(r.dict));
            s.ini_.set(sec, "Solid", std::to_string(r.solid));
            s.ini_.set(sec, "Multimedia", std::to_string(r.mm));
            s.ini_.set(sec, "Recovery", std::to_string(r.rr));
            s.ini_.set(sec, "OpenShared", std::to_string(r.shared));
            s.ini_.set(sec, "VolumeSize", std::to_string(r.volume));
        }
        // A settings folder that cannot be written leaves the profiles in memory only.
        s.ini_.save(s.path_);
    }
    return s;
}

int Settings::get_int(const std::string& section, const std::string& key, int fallback) const
{
    const std::optional<std::string> v = ini_.get(section, key);
    if (!v || v->empty())
        return fallback;
    char* end = nullptr;
    const long n = std::strtol(v->c_str(), &end, 10);
    return end != nullptr && *end == '\0' ? static_cast<int>(n) : fallback;
}

std::string Settings::get_string(const std::string& section, const std::string& key,
                                 const std::string& fallback) const
{
    return ini_.get(section, key).value_or(fallback);
}

std::optional<Profile> Settings::profile(int index) const
{
    const std::string sec = "Profiles\\" + std::to_string(index);
    if (!ini_.get(sec, "Name"))
        return std::nullopt;
    Profile p;
    p.name = get_string(sec, "Name");
    p.is_default = get_int(sec, "Default", 0) == 1;
    p.imm_exec = get_int(sec, "ImmExec", 0) != 0;
    p.use_qza = get_int(sec, "UseQZA", 1) != 0;
    p.method = get_int(sec, "Method", 3);
    if (p.method < 0 || p.method > 5)
        p.method = 3;
    p.dictionary_kb = static_cast<unsigned>(get_int(sec, "Dictionary", 1024));
    p.solid = get_int(sec, "Solid", 0) != 0;
    p.multimedia = get_int(sec, "Multimedia", 0) != 0;
    p.recovery = get_int(sec, "Recovery", 0) != 0;
    p.open_shared = get_int(sec, "OpenShared", 0) != 0;
    p.volume_size = static_cast<std::uint64_t>(std::max(0, get_int(sec, "VolumeSize", 0)));
    return p;
}

std::optional<Profile> Settings::default_profile() const
{
    for (int i = 0; i < kProfileSearchLimit; ++i)
        if (std::optional<Profile> p = profile(i); p && p->is_default)
            return p;
    return std::nullopt;
}

std::optional<Profile> Settings::profile_named(const std::string& name) const
{
    for (int i = 0; i < kProfileSearchLimit; ++i)
        if (std::optional<Profile> p = profile(i); p && p->name == name)
            return p;
    return std::nullopt;
}

unsigned Settings::threads(unsigned switch_value) const
{
    const int configured = get_int("General", "Threads", 0);
    const unsigned wanted = switch_value != 0 ? switch_value
                            : configured > 0  ? static_cast<unsigned>(configured)
                                              : 0u;
    return archive::effective_threads(wanted);
}

std::optional<formats::DescriptionCache::Entry> ModuleDescriptionCache::find(const std::string& module_file)
{
    IniFile ini;
    ini.load(path_);
    const std::string section = "Formats\\" + module_file;
    const std::optional<std::string> info = ini.get(section, "Info");
    const std::optional<std::string> ident = ini.get(section, "Ident");
    if (!info || !ident)
        return std::nullopt;
    return Entry{*info, *ident};
}

void ModuleDescriptionCache::store(const std::string& module_file, const Entry& entry)
{
    IniFile ini;
    ini.load(path_);
    const std::string section = "Formats\\" + module_file;
    ini.set(section, "Info", entry.info);
    ini.set(section, "Ident", entry.ident);
    ini.save(path_);
}

}  // namespace archiver::command
