#include "archiver/formats/module_session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <system_error>

#include "archiver/archive/names.h"
#include "archiver/engine/crc32.h"

namespace archiver::formats {

namespace fs = std::filesystem;
using archive::ErrorLevel;
using archive::report_and_raise;
namespace msg = archive::msg;

namespace {

thread_local Session* g_session = nullptr;
bool g_probe_child = false;

// Runs `fn` on the current session; an error exit (or any exception) is kept for later and
// `fallback` returned, so nothing unwinds through the module's frames.
template <class R, class Fn>
R guarded(R fallback, Fn&& fn)
{
    Session* s = g_probe_child ? nullptr : g_session;
    if (s == nullptr || s->pending)
        return fallback;
    try {
        return fn(*s);
    } catch (const archive::ErrorExit& e) {
        s->pending = e;
    } catch (const std::bad_alloc&) {
        s->host.report(s->archive_name, msg::kNoMemory);
        s->pending = archive::ErrorExit{ErrorLevel::kFatal};
    } catch (...) {
        s->pending = archive::ErrorExit{ErrorLevel::kFatal};
    }
    return fallback;
}

std::string text_of(const char* text, std::size_t limit = 4096)
{
    return text == nullptr ? std::string() : std::string(text, strnlen(text, limit));
}

std::string slashes_to_backslashes(std::string name)
{
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

int cb_is_selected(const char* name)
{
    return guarded(0, [&](Session& s) {
        return s.extractor != nullptr && s.extractor->matches_masks(slashes_to_backslashes(text_of(name))) ? 1 : 0;
    });
}

int cb_create_path(const char* file_name)
{
    return guarded(0, [&](Session& s) {
        return s.extractor != nullptr &&
                       s.extractor->make_foreign_folders(s.archive_name, slashes_to_backslashes(text_of(file_name)))
                   ? 1
                   : 0;
    });
}

std::uint32_t cb_crc32(std::uint32_t crc, const void* data, std::size_t count)
{
    return data == nullptr ? crc : engine::crc32_update(crc, data, count);
}

int replace_letter(archive::ReplaceAnswer a, Session& s)
{
    switch (a) {
    case archive::ReplaceAnswer::kYes:
    case archive::ReplaceAnswer::kYesToAll:
        return 'Y';
    case archive::ReplaceAnswer::kCancel:
        s.host.request_cancel();
        return 'C';
    default:
        return 'N';     // a new name cannot be handed back to the module: no
    }
}

int cb_ask_replace(const char* file_name, std::uint64_t size, std::uint32_t dos_time)
{
    return guarded(static_cast<int>('C'), [&](Session& s) {
        if (s.extractor == nullptr)
            return static_cast<int>('N');
        return replace_letter(s.extractor->ask_foreign_replace(s.archive_name, slashes_to_backslashes(text_of(file_name)),
                                                               size, dos_time),
                              s);
    });
}

int cb_ask_overwrite(const char* file_name)
{
    return cb_ask_replace(file_name, 0, 0);
}

int cb_check_cancel()
{
    Session* s = g_probe_child ? nullptr : g_session;
    if (s != nullptr && s->pending)
        return 1;
    guarded(0, [](Session& session) {
        session.host.check_cancel();
        return 0;
    });
    return s != nullptr && s->pending ? 1 : 0;
}

void cb_cancel()
{
    guarded(0, [](Session& s) {
        s.host.request_cancel();
        return 0;
    });
}

void cb_show_status(int kind, const char* name)
{
    guarded(0, [&](Session& s) {
        const int id = kind == KELPAK_STATUS_TESTING    ? msg::kOpTesting
                       : kind == KELPAK_STATUS_SKIPPING ? msg::kOpSkipping
                                                        : msg::kOpExtracting;
        s.host.show_status(id, text_of(name));
        return 0;
    });
}

void cb_entry_progress(std::uint64_t done, std::uint64_t total)
{
    guarded(0, [&](Session& s) {
        s.host.show_progress(done, total);
        return 0;
    });
}

void cb_total_progress(std::uint64_t done, std::uint64_t total)
{
    guarded(0, [&](Session& s) {
        s.host.show_overall(done, total);
        return 0;
    });
}

void cb_report(std::int32_t code, const char* text)
{
    const int err = errno;
    guarded(0, [&](Session& s) {
        struct Mapping {
            int id;
            ErrorLevel level;
        };
        static constexpr Mapping kCodes[] = {
            {msg::kCrcFailed, ErrorLevel::kCrc},         {msg::kCannotOpen, ErrorLevel::kOpen},
            {msg::kNotFirstVolume, ErrorLevel::kWarning}, {msg::kCommentBroken, ErrorLevel::kWarning},
            {msg::kArchiveBroken, ErrorLevel::kWarning},  {msg::kNoMemory, ErrorLevel::kFatal},
            {msg::kReadError, ErrorLevel::kFatal},        {msg::kWriteError, ErrorLevel::kWrite},
            {msg::kUnknownMethod, ErrorLevel::kWarning},  {msg::kEncryptionUnsupported, ErrorLevel::kWarning},
            {msg::kCannotCreate, ErrorLevel::kWarning},   {msg::kCannotFind, ErrorLevel::kWarning},
            {msg::kCannotRun, ErrorLevel::kWarning},
        };
        const auto low = static_cast<std::size_t>(static_cast<std::uint32_t>(code) & 0xFFFFu);
        const std::string t = text_of(text);
        if (low < std::size(kCodes)) {
            const Mapping& m = kCodes[low];
            // A broken archive's text, when given, stands where the archive's name would.
            const bool named = !(m.id == msg::kArchiveBroken && !t.empty());
            report_and_raise(s.host, m.level, named ? s.archive_name : t, m.id, {t});
        } else {
            report_and_raise(s.host, ErrorLevel::kWarning, s.archive_name, msg::kModuleMessage, {t});
        }
        if ((static_cast<std::uint32_t>(code) & 0x80000000u) != 0 && err != 0)
            s.host.report_detail(std::strerror(err));
        return 0;
    });
}

const char* cb_name_part(const char* path)
{
    if (path == nullptr)
        return "";
    const char* part = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            part = p + 1;
    return part;
}

int cb_ask_volume(const char* file_name)
{
    // Nobody is asked for a volume yet (the QZA side reads no volumes either): the next one
    // is read when it is there.
    return guarded(0, [&](Session& s) {
        const std::string name = text_of(file_name);
        s.host.show_status(s.extractor != nullptr && s.extractor->is_testing() ? msg::kTesting : msg::kExtractingFrom,
                           cb_name_part(name.c_str()));
        std::error_code ec;
        return fs::is_regular_file(name, ec) ? 1 : 0;
    });
}

std::uint32_t cb_time_to_dos(std::int64_t seconds, int local)
{
    if (local != 0)
        return archive::unix_to_dos_time(seconds);
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    if (tm.tm_year < 80)
        return (1u << 21) | (1u << 16);
    return static_cast<std::uint32_t>(std::min(tm.tm_year - 80, 127)) << 25 |
           static_cast<std::uint32_t>(tm.tm_mon + 1) << 21 | static_cast<std::uint32_t>(tm.tm_mday) << 16 |
           static_cast<std::uint32_t>(tm.tm_hour) << 11 | static_cast<std::uint32_t>(tm.tm_min) << 5 |
           static_cast<std::uint32_t>(tm.tm_sec / 2);
}

const KelpakCallbacks kCallbacks = {
    sizeof(KelpakCallbacks), cb_is_selected, cb_create_path, cb_crc32, cb_ask_overwrite, cb_ask_replace,
    cb_check_cancel, cb_cancel, cb_show_status, cb_entry_progress, cb_total_progress, cb_report,
    cb_name_part, cb_ask_volume, cb_time_to_dos,
};

int rec_begin_entry(void* context, const KelpakListItem* item)
{
    auto* s = static_cast<Session*>(context);
    if (s != g_session || item == nullptr)
        return KELPAK_ENTRY_STOP;
    return guarded(static_cast<int>(KELPAK_ENTRY_STOP), [&](Session& session) -> int {
        archive::Extractor& ex = *session.extractor;
        const archive::FileHeader h = header_of(*item);
        const std::string name = name_of(*item);
        if ((item->flags & KELPAK_ITEM_LINK) != 0) {
            // A link could point anywhere; its target is never made from an archive.
            if (!ex.is_testing() && ex.matches_masks(name))
                report_and_raise(session.host, ErrorLevel::kWarning, session.archive_name, msg::kModuleLinkSkipped, {name});
            return KELPAK_ENTRY_SKIP;
        }
        if (!ex.begin_foreign(session.archive_name, h, name))
            return KELPAK_ENTRY_SKIP;
        if (h.is_folder()) {
            if (ex.is_testing())
                ex.count_tested();
            else
                ex.open_foreign(session.archive_name, h, name);
            return KELPAK_ENTRY_SKIP;
        }
        Session::Current c;
        c.header = h;
        c.name = name;
        c.has_crc = (item->flags & KELPAK_ITEM_HAS_CRC) != 0;
        c.size_known = item->unpacked_size != UINT64_MAX;
        if (!ex.is_testing()) {
            c.output = ex.open_foreign(session.archive_name, h, name);
            if (!c.output)
                return KELPAK_ENTRY_SKIP;
        }
        session.current = std::move(c);
        return KELPAK_ENTRY_DATA;
    });
}

int rec_write_data(void* context, const void* data, std::size_t count)
{
    auto* s = static_cast<Session*>(context);
    if (s != g_session || !s->current)
        return 0;
    return guarded(0, [&](Session& session) {
        Session::Current& c = *session.current;
        if (count == 0)
            return 1;
        if (data == nullptr)
            return 0;
        c.crc = engine::crc32_update(c.crc, data, count);
        c.count += count;
        if (c.output && !c.output->file.write(data, count)) {
            const int err = errno;
            session.host.report(session.archive_name, msg::kWriteError);
            session.host.report_detail(std::strerror(err));
            archive::error_exit(ErrorLevel::kWrite);
        }
        session.host.show_progress(c.count, c.size_known ? c.header.unpacked_size : c.count);
        session.host.check_cancel();
        return 1;
    });
}

void rec_end_entry(void* context, int ok)
{
    auto* s = static_cast<Session*>(context);
    if (s != g_session || !s->current)
        return;
    guarded(0, [&](Session& session) {
        Session::Current c = std::move(*session.current);
        session.current.reset();
        bool good = ok != 0;
        if (good && ((c.size_known && c.count != c.header.unpacked_size) || (c.has_crc && ~c.crc != c.header.file_crc))) {
            good = false;
            report_and_raise(session.host, ErrorLevel::kCrc, session.archive_name, msg::kCrcFailed, {c.name});
        } else if (!good) {
            session.host.raise(ErrorLevel::kCrc);    // the module said why
        }
        if (c.output)
            session.extractor->finish_foreign(session.archive_name, *c.output, c.header, good);
        else
            session.extractor->count_tested();
        return 0;
    });
}

// Opens the archive in this process for the operation that follows (it answered in a child).
bool open_here(Module& m, const fs::path& archive)
{
    const std::vector<std::uint8_t> head = read_head(archive);
    return m.open(archive.c_str(), head.data(), head.size()) != 0;
}

}  // namespace

const KelpakCallbacks* callback_table()
{
    return &kCallbacks;
}

void enter_probe_child()
{
    g_probe_child = true;
}

Session::Session(archive::CommandHost& h, std::string name, archive::Extractor* ex)
    : host(h), archive_name(std::move(name)), extractor(ex), previous_(g_session)
{
    g_session = this;
}

Session::~Session()
{
    g_session = previous_;
}

void Session::finish()
{
    current.reset();       // an output the module never ended is deleted, not kept
    if (pending) {
        const archive::ErrorExit e = *pending;
        pending.reset();
        throw e;
    }
}

archive::FileHeader header_of(const KelpakListItem& item)
{
    archive::FileHeader h;
    h.flags = archive::kLongBlock | ((item.flags & KELPAK_ITEM_FOLDER) != 0 ? archive::kFileFolder : 0) |
              ((item.flags & KELPAK_ITEM_ENCRYPTED) != 0 ? archive::kFileEncrypted : 0);
    h.host_os = archive::kHostUnix;
    h.attributes = item.mode & 0777u;
    h.file_time = archive::unix_to_dos_time(item.mtime);
    h.unpacked_size = item.unpacked_size == UINT64_MAX ? 0 : item.unpacked_size;
    h.packed_size = item.packed_size;
    h.file_crc = item.crc32;
    return h;
}

std::string name_of(const KelpakListItem& item)
{
    return slashes_to_backslashes(std::string(item.name, strnlen(item.name, sizeof item.name)));
}

bool list_members(Module& m, const fs::path& archive, archive::CommandHost& host,
                  const std::function<void(const KelpakListItem&)>& row)
{
    Session session(host, archive.filename().string());
    if (!open_here(m, archive)) {
        session.finish();
        return false;
    }
    if (m.get_list_item != nullptr) {
        for (;;) {
            KelpakListItem item{};
            item.size = sizeof item;
            if (m.get_list_item(&item) <= 0 || session.pending)
                break;
            row(item);
        }
    }
    if (m.close != nullptr)
        m.close();
    session.finish();
    return true;
}

void extract_members(Module& m, const fs::path& archive, archive::Extractor& extractor, archive::CommandHost& host)
{
    const std::string shown = archive.filename().string();
    Session session(host, shown, &extractor);
    if (m.extract == nullptr) {
        report_and_raise(host, ErrorLevel::kWarning, shown, msg::kModuleCannotExtract, {m.file_name()});
        return;
    }
    if (!open_here(m, archive)) {
        report_and_raise(host, ErrorLevel::kFatal, shown, msg::kUnknownFormat);
        return;
    }
    KelpakExtract record{};
    record.size = sizeof record;
    const std::string name = archive.string();
    record.archive = name.c_str();
    record.testing = extractor.is_testing() ? 1 : 0;
    record.context = &session;
    record.begin_entry = rec_begin_entry;
    record.write_data = rec_write_data;
    record.end_entry = rec_end_entry;
    m.extract(&record);
    if (m.close != nullptr)
        m.close();
    session.finish();
}

std::optional<std::string> module_comment(Module& m, const fs::path& archive, archive::CommandHost& host)
{
    if (m.get_comment == nullptr)
        return std::nullopt;
    Session session(host, archive.filename().string());
    std::vector<char> buffer(32768, '\0');
    const int given = m.get_comment(archive.c_str(), buffer.data(), buffer.size());
    buffer.back() = '\0';
    session.finish();
    if (given == 0)
        return std::nullopt;
    return std::string(buffer.data());
}

}  // namespace archiver::formats
