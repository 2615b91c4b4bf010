#include "archiver/formats/module_table.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <system_error>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archiver/archive/file.h"
#include "archiver/archive/names.h"
#include "archiver/formats/module_session.h"

namespace archiver::formats {

namespace fs = std::filesystem;
using archive::ErrorLevel;
namespace msg = archive::msg;

namespace {

constexpr std::size_t kHeadSize = 128 * 1024;

std::string extension_of(const fs::path& path)
{
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

template <class Fn>
Fn symbol(void* library, const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(library, name));
}

}  // namespace

Module::~Module()
{
    if (library_ != nullptr)
        ::dlclose(library_);
}

std::vector<std::uint8_t> read_head(const fs::path& archive)
{
    archive::File file;
    if (file.open_read(archive) != archive::File::OpenResult::kOk)
        return {};
    std::vector<std::uint8_t> head(kHeadSize);
    const std::int64_t n = file.read_at(0, head.data(), head.size());
    head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return head;
}

ProbeResult probe_open(const Module& m, const fs::path& archive, const std::vector<std::uint8_t>& head,
                       std::chrono::milliseconds limit)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    if (pid == 0) {
        // Only the module's answer leaves the child: nothing is reported or flushed here.
        ::close(fds[0]);
        enter_probe_child();
        const int answer = m.open(archive.c_str(), head.data(), head.size());
        const ssize_t written = ::write(fds[1], &answer, sizeof answer);
        ::_exit(written == static_cast<ssize_t>(sizeof answer) ? 0 : 1);
    }
    ::close(fds[1]);
    ProbeResult result;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int ready = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (ready >= 0 || errno != EINTR)
            break;
    }
    if (ready > 0) {
        int answer = 0;
        if (::read(fds[0], &answer, sizeof answer) == static_cast<ssize_t>(sizeof answer)) {
            result.kind = ProbeResult::Kind::kAnswered;
            result.value = answer;
        }
    } else {
        result.kind = ProbeResult::Kind::kHung;
        ::kill(pid, SIGKILL);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return result;
}

ModuleTable::ModuleTable(fs::path folder, DescriptionCache& cache, archive::CommandHost& host)
    : folder_(std::move(folder)), cache_(cache), host_(host)
{
}

ModuleTable::~ModuleTable() = default;

void ModuleTable::drop(Module& m, int id, const std::string& detail)
{
    m.dropped_ = true;
    archive::report_and_raise(host_, ErrorLevel::kWarning, {}, id, {m.file_name()});
    if (!detail.empty())
        host_.report_detail(detail);
    if (m.library_ != nullptr) {
        ::dlclose(m.library_);
        m.library_ = nullptr;
    }
}

bool ModuleTable::bind(Module& m)
{
    // RTLD_LOCAL: two modules may well use the same names for their own functions.
    m.library_ = ::dlopen(m.path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m.library_ == nullptr) {
        const char* why = ::dlerror();
        drop(m, msg::kModuleCannotLoad, why != nullptr ? why : "");
        return false;
    }
    const auto prepare = symbol<KelpakPrepareFn>(m.library_, "Prepare");
    m.open = symbol<KelpakOpenFn>(m.library_, "Open");
    if (prepare == nullptr || m.open == nullptr) {
        drop(m, msg::kModuleIncomplete);
        return false;
    }
    m.close = symbol<KelpakCloseFn>(m.library_, "Close");
    m.get_list_item = symbol<KelpakGetListItemFn>(m.library_, "GetListItem");
    m.extract = symbol<KelpakExtractFn>(m.library_, "Extract");
    m.get_comment = symbol<KelpakGetCommentFn>(m.library_, "GetComment");
    KelpakFormatInfo info{};
    info.size = KELPAK_INFO_SIZE;
    int ready = 0;
    {
        Session session(host_, m.file_name());
        ready = prepare(callback_table(), &info);
        session.finish();
    }
    if (ready == 0) {
        drop(m, msg::kModulePrepareFailed);
        return false;
    }
    m.description_ = FormatDescription(info);
    return true;
}

void ModuleTable::load()
{
    if (loaded_)
        return;
    loaded_ = true;
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_regular_file(type_ec) && archive::equal_ignore_case(it->path().extension().string(), ".fmt"))
            files.push_back(it->path());
    }
    // The folder listing's order is the file system's; by name it is the same on every run.
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        auto m = std::make_unique<Module>(path);
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0)
            continue;
        const std::string ident =
            module_ident(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
        const std::string name = m->file_name();
        std::optional<FormatDescription> cached;
        if (const std::optional<DescriptionCache::Entry> entry = cache_.find(name); entry && entry->ident == ident)
            if (const std::optional<std::vector<std::uint8_t>> bytes = from_hex(entry->info))
                cached = FormatDescription::from_bytes(*bytes);
        if (cached) {
            m->description_ = *cached;
        } else {
            if (!bind(*m))
                continue;
            const auto bytes = m->description_.bytes();
            cache_.store(name, {to_hex(bytes), ident});
        }
        modules_.push_back(std::move(m));
    }
}

std::vector<const Module*> ModuleTable::modules()
{
    load();
    std::vector<const Module*> kept;
    for (const auto& m : modules_)
        if (!m->dropped_)
            kept.push_back(m.get());
    return kept;
}

bool ModuleTable::ask(Module& m, const fs::path& archive, const std::vector<std::uint8_t>& head)
{
    if (m.dropped_ || (!m.is_loaded() && !bind(m)))
        return false;
    const ProbeResult r = probe_open(m, archive, head, probe_limit_);
    if (r.kind != ProbeResult::Kind::kAnswered) {
        drop(m, msg::kModuleCrashed, archive.filename().string());
        return false;
    }
    m.list_flag_ = (r.value & 2) != 0;
    return r.value != 0;
}

Module* ModuleTable::recognise(const fs::path& archive)
{
    if (const auto it = recognised_.find(archive); it != recognised_.end())
        return it->second;
    load();
    Module* found = nullptr;
    const std::vector<std::uint8_t> head = read_head(archive);
    if (!modules_.empty() && !head.empty()) {
        std::set<Module*> asked;
        const std::string ext = extension_of(archive);
        for (const auto& m : modules_) {
            if (!ext.empty() && !m->dropped_ && m->description_.matches_extension(ext)) {
                asked.insert(m.get());
                if (ask(*m, archive, head)) {
                    found = m.get();
                    break;
                }
            }
        }
        for (std::size_t offset = 0; found == nullptr && offset < head.size(); ++offset) {
            for (const auto& m : modules_) {
                if (m->dropped_ || asked.contains(m.get()) || !m->description_.matches_at(head, offset))
                    continue;
                asked.insert(m.get());
                if (ask(*m, archive, head)) {
                    found = m.get();
                    break;
                }
            }
            if (asked.size() == modules_.size())
                break;
        }
    }
    recognised_[archive] = found;
    return found;
}

}  // namespace archiver::formats
