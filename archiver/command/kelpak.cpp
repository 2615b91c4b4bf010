#include "archiver/command/kelpak.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>
#include <system_error>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archiver/archive/archive.h"
#include "archiver/archive/data_channel.h"
#include "archiver/archive/extract.h"
#include "archiver/archive/file.h"
#include "archiver/archive/names.h"
#include "archiver/command/archive_format.h"
#include "archiver/command/command_record.h"
#include "archiver/command/console_host.h"
#include "archiver/command/repair_command.h"
#include "archiver/command/settings.h"
#include "archiver/command/string_table.h"
#include "archiver/command/update_command.h"
#include "archiver/engine/unpack.h"
#include "archiver/formats/module_session.h"
#include "archiver/formats/module_table.h"
#include "archiver/zip/zip_extract.h"
#include "platform/data_folder.h"

namespace archiver::command {

namespace fs = std::filesystem;
using archive::ErrorLevel;
using archive::report_and_raise;
namespace msg = archive::msg;

namespace {

bool is_password_switch(std::string_view token)
{
    return token.size() > 2 && token[0] == '-' && (token[1] == 'p' || token[1] == 'P');
}

// volatile: stores to memory that is about to be freed may not be dropped.
void wipe_bytes(char* p, std::size_t n)
{
    volatile char* v = p;
    for (std::size_t i = 0; i < n; ++i)
        v[i] = '\0';
}


bool iequal_ascii(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

void print_usage(const StringTable& strings)
{
    std::printf("%s\n\n", strings.format(msg::kVersion, {kKelpakVersion}).c_str());
    for (int id = msg::kUsageFirst; id <= msg::kUsageLast; ++id) {
        const std::string line = strings.text(id);
        if (line[0] != '#')
            std::printf("%s\n", line.c_str());
    }
}

enum class Known { kImplemented, kUpdate, kRepair, kUnknown };

Known classify(const std::string& command)
{
    if (command == "X" || command == "E" || command == "T" || command == "CW" || command == "L" ||
        command == "V")
        return Known::kImplemented;
    if (is_update_command(command))
        return Known::kUpdate;
    if (command == "R")
        return Known::kRepair;
    return Known::kUnknown;
}

std::string dos_date_time(std::uint32_t dos_time)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u", ((dos_time >> 25) & 0x7F) + 1980,
                  (dos_time >> 21) & 0x0F, (dos_time >> 16) & 0x1F, (dos_time >> 11) & 0x1F,
                  (dos_time >> 5) & 0x3F);
    return buf;
}

std::string attribute_text(const archive::FileHeader& h)
{
    if (h.host_os == archive::kHostUnix) {
        const unsigned m = h.attributes;
        std::string s = h.is_folder() ? "d" : "-";
        const char* letters = "rwxrwxrwx";
        for (int i = 0; i < 9; ++i)
            s.push_back((m & (0400u >> i)) != 0 ? letters[i] : '-');
        return s;
    }
    std::string s = ".....";
    const unsigned a = h.attributes;
    if (a & 0x01) s[0] = 'R';
    if (a & 0x02) s[1] = 'H';
    if (a & 0x04) s[2] = 'S';
    if (a & 0x10) s[3] = 'D';
    if (a & 0x20) s[4] = 'A';
    return s;
}

std::string pad(const std::string& text, std::size_t width, bool left)
{
    const std::size_t w = display_width(text);
    const std::string fill(w < width ? width - w : 0, ' ');
    return left ? text + fill : fill + text;
}

unsigned ratio(std::uint64_t packed, std::uint64_t size)
{
    return size == 0 ? 0u : static_cast<unsigned>(std::min<std::uint64_t>(packed * 100 / size, 999));
}

class Runner {
public:
    Runner(const StringTable& strings, FrontEnd& host, CommandRecord& record,
           const Settings& settings, formats::ModuleTable& modules)
        : strings_(strings), host_(host), record_(record),
          oem_cp_(settings.get_string("General", "OemCodePage", archive::kDefaultOemCodePage)),
          modules_(modules)
    {
    }

    void set_password(const archive::Secret& password) { password_ = password; }

    void run(const std::vector<fs::path>& archives)
    {
        const std::string& c = record_.command;
        if (c == "X" || c == "E" || c == "T") {
            extract(archives);
        } else if (c == "L" || c == "V") {
            for (const fs::path& a : archives) {
                if (recognise_archive(a) == ArchiveFormat::kZip)
                    list_zip(a, c == "V");
                else
                    list(a, c == "V");
            }
        } else if (c == "CW") {
            write_comment(archives);
        }
    }

private:
    void extract(const std::vector<fs::path>& archives)
    {
        archive::ExtractionSettings s;
        s.command = record_.command[0];
        s.path_prefix = record_.arc_path;
        s.update = record_.update;
        s.freshen = record_.freshen;
        s.overwrite = record_.overwrite == 1   ? archive::OverwriteMode::kAlways
                      : record_.overwrite == 2 ? archive::OverwriteMode::kNever
                                               : archive::OverwriteMode::kAsk;
        s.yes_to_all = record_.yes;
        s.clear_archive_attribute = record_.clear_archive_attr;
        s.keep_broken = record_.keep_broken;
        s.keep_modes = record_.keep_modes;
        s.name_case = record_.name_case == 1   ? archive::NameCase::kLower
                      : record_.name_case == 2 ? archive::NameCase::kUpper
                                               : archive::NameCase::kKeep;
        const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        if (record_.newer_period)
            s.newer_than = now - *record_.newer_period;
        if (record_.older_period)
            s.older_than = now - *record_.older_period;
        s.masks = record_.files;
        s.exclusions = record_.exclusions;
        std::error_code ec;
        if (!record_.dest_path.empty())
            s.destination = fs::absolute(record_.dest_path, ec);
        s.oem_code_page = oem_cp_;
        s.password = password_;
        s.restore_security = record_.nt_security;
        std::vector<fs::path> others, zips;
        for (const fs::path& a : archives)
            (recognise_archive(a) == ArchiveFormat::kZip ? zips : others).push_back(a);
        if (!others.empty() || zips.empty()) {
            archive::Extractor extractor(host_, s);
            extractor.set_foreign_reader([this](const fs::path& path, archive::Extractor& ex) {
                formats::Module* m = module_for(path);
                if (m == nullptr)
                    return false;
                formats::extract_members(*m, path, ex, host_);
                return true;
            });
            extractor.extract(others);
        }
        if (!zips.empty()) {
            zip::ZipExtractor extractor(host_, s);
            extractor.extract(zips);
        }
    }

    void list_zip(const fs::path& path, bool technical)
    {
        const std::optional<zip::ZipListing> listing = zip::list_zip(host_, path, oem_cp_);
        if (!listing)
            return;
        std::printf("%s\n", strings_.format(msg::kListArchive, {path.string()}).c_str());
        if (!listing->comment.empty()) {
            const archive::OemConverter names(oem_cp_);
            std::printf("%s\n%s\n", strings_.text(msg::kListComment).c_str(),
                        archive::is_valid_utf8(listing->comment) ? listing->comment.c_str()
                                                                 : names.to_utf8(listing->comment).c_str());
        }
        ListingTable table(strings_, technical);
        const EntryFilter listed(record_);
        for (const zip::ZipEntry& e : listing->entries) {
            if (!listed(e.name))
                continue;
            archive::FileHeader h;
            h.flags = archive::kLongBlock | (e.is_folder ? archive::kFileFolder : 0) |
                      (e.is_encrypted() ? archive::kFileEncrypted : 0);
            h.host_os = static_cast<std::uint8_t>(e.host_os);
            h.attributes = e.attributes;
            h.file_time = e.dos_time;
            h.unpacked_size = e.size;
            h.packed_size = e.packed_size;
            h.file_crc = e.crc;
            std::vector<std::string> cells = entry_cells(h, technical);
            if (technical) {
                // ZIP's own method; ZIP has no solid streams and no dictionary sizes.
                const std::size_t method_cell = 6;
                cells[method_cell] = zip_method_text(e.method);
                cells[method_cell + 1] = strings_.text(msg::kListNo);
                cells[method_cell + 2] = "-";
            }
            table.row(h, cells, shown_name(e.name) + (e.is_encrypted() ? " *" : ""), true);
        }
        table.finish();
    }

    static std::string zip_method_text(std::uint16_t method)
    {
        switch (method) {
        case 0: return "store";
        case 8: return "defl";
        case 9: return "def64";
        case 12: return "bzip2";
        case 14: return "lzma";
        case 93: return "zstd";
        case 95: return "xz";
        default: {
            char text[16];
            std::snprintf(text, sizeof text, "z%u", static_cast<unsigned>(method));
            return text;
        }
        }
    }


    // The format module that reads `path`, none for a QZA archive or one no module takes.
    formats::Module* module_for(const fs::path& path)
    {
        if (recognise_archive(path) != ArchiveFormat::kNone)
            return nullptr;
        return modules_.recognise(path);
    }

    void list_module(formats::Module& m, const fs::path& path, bool technical)
    {
        std::printf("%s\n", strings_.format(msg::kListArchive, {path.string()}).c_str());
        if (const std::optional<std::string> comment = formats::module_comment(m, path, host_))
            std::printf("%s\n%s\n", strings_.text(msg::kListComment).c_str(), printable(*comment).c_str());
        ListingTable table(strings_, technical);
        const EntryFilter listed(record_);
        formats::list_members(m, path, host_, [&](const KelpakListItem& item) {
            const archive::FileHeader h = formats::header_of(item);
            const std::string name = formats::name_of(item);
            if (!listed(name))
                return;
            const bool is_link = (item.flags & KELPAK_ITEM_LINK) != 0;
            std::vector<std::string> cells = entry_cells(h, technical);
            if (technical) {
                // What a module knows: its method's name, a CRC only when it has one.
                const std::size_t crc_cell = 5, method_cell = 6;
                const auto* method = reinterpret_cast<const char*>(item.method);
                cells[method_cell] = printable(std::string(method, strnlen(method, sizeof item.method)));
                if ((item.flags & KELPAK_ITEM_HAS_CRC) == 0)
                    cells[crc_cell].clear();
                cells[method_cell + 1].clear();
                cells[method_cell + 2].clear();
            }
            table.row(h, cells, shown_name(name) + (is_link ? " @" : ""), !is_link);
        });
        table.finish();
    }

    void list(const fs::path& path, bool technical)
    {
        if (formats::Module* m = module_for(path)) {
            list_module(*m, path, technical);
            return;
        }
        const archive::OemConverter names(oem_cp_);
        archive::Archive arc(host_, names);
        if (!arc.open(path, true))
            return;
        std::printf("%s\n", strings_.format(msg::kListArchive, {path.string()}).c_str());
        if (technical)
            print_archive_flags(arc);
        if (arc.comment_header())
            print_comment(arc, names);

        ListingTable table(strings_, technical);
        const EntryFilter listed(record_);
        while (const auto type = arc.read_block()) {
            if (*type != archive::kFileBlock)
                continue;
            const archive::FileHeader& h = arc.file_header();
            const std::string name = archive::entry_name(h, names);
            if (!listed(name))
                continue;
            table.row(h, entry_cells(h, technical), shown_name(name) + (h.is_encrypted() ? " *" : ""), true);
        }
        table.finish();
    }

    // "/" between folders, control characters shown as "?".
    static std::string shown_name(std::string name)
    {
        std::replace(name.begin(), name.end(), '\\', '/');
        return printable(name);
    }

    // The archive's properties on one line (solid, volume, locked, ...), for V.
    void print_archive_flags(const archive::Archive& arc)
    {
        std::string flags;
        auto flag = [&](bool on, const std::string& text) {
            if (!on)
                return;
            if (!flags.empty())
                flags += ", ";
            flags += text;
        };
        flag(arc.is_legacy(), strings_.text(msg::kListLegacy));
        flag(arc.is_solid(), strings_.text(msg::kListSolidArchive));
        flag(arc.is_volume(), strings_.text(msg::kListVolume));
        flag(arc.is_locked(), strings_.text(msg::kListLocked));
        flag(arc.has_recovery(), strings_.text(msg::kListRecovery));
        flag(arc.sfx_size() != 0, strings_.format(msg::kListSfx, {std::to_string(arc.sfx_size())}));
        if (!flags.empty())
            std::printf("%s %s\n", strings_.text(msg::kListFlags).c_str(), flags.c_str());
    }

    void print_comment(archive::Archive& arc, const archive::OemConverter& names)
    {
        archive::DataChannel channel(host_);
        engine::Unpack unpack(channel);
        unpack.init_window(nullptr);
        // A comment holds the bytes of the file it came from: one written on this
        // platform is UTF-8 already, one from the other platform is in the OEM code page
        // (whose text with letters is hardly ever valid UTF-8).
        if (const auto text = archive::unpack_comment(arc, channel, unpack, host_)) {
            const std::string raw(text->begin(), text->end());
            std::printf("%s\n%s\n", strings_.text(msg::kListComment).c_str(),
                        archive::is_valid_utf8(raw) ? raw.c_str() : names.to_utf8(raw).c_str());
        }
    }

    // Columns: size, packed, ratio, date and time, then (V) attributes, CRC, method, solid
    // and dictionary, and the name last, so a long name never shifts the figures.
    struct ListColumns {
        ListColumns(const StringTable& strings, bool technical)
            : widths{12, 12, 5, 16},
              heads{strings.text(msg::kListSize), strings.text(msg::kListPacked), strings.text(msg::kListRatio),
                    strings.text(msg::kListDate) + " " + strings.text(msg::kListTime)}
        {
            if (technical) {
                widths.insert(widths.end(), {10, 8, 6, 4, 6});
                for (int id : {msg::kListAttributes, msg::kListCrc, msg::kListMethod, msg::kListSolid,
                               msg::kListDictionary})
                    heads.push_back(strings.text(id));
            }
        }
        std::string row(const std::vector<std::string>& cells, const std::string& name) const
        {
            std::string out;
            for (std::size_t i = 0; i < cells.size(); ++i) {
                const bool left = i == 3 || i == 4;         // date and attributes read left to right
                out += pad(cells[i], static_cast<std::size_t>(widths[i]), left);
                out += "  ";
            }
            out += name;
            return out;
        }
        std::vector<int> widths;
        std::vector<std::string> heads;
    };

    std::vector<std::string> entry_cells(const archive::FileHeader& h, bool technical) const
    {
        std::vector<std::string> cells;
        if (h.is_folder())
            cells = {strings_.text(msg::kListFolder), "", ""};
        else
            cells = {std::to_string(h.unpacked_size), std::to_string(h.packed_size),
                     std::to_string(ratio(h.packed_size, h.unpacked_size)) + "%"};
        cells.push_back(dos_date_time(h.file_time));
        if (technical) {
            char crc[16];
            std::snprintf(crc, sizeof crc, "%08X", h.file_crc);
            std::string method = "m";
            method.push_back(h.method >= 0x30 && h.method <= 0x39 ? static_cast<char>(h.method) : '?');
            if (h.unpack_version <= archive::kLastOldMethodVersion)
                method += "o";
            cells.push_back(attribute_text(h));
            cells.push_back(crc);
            cells.push_back(method);
            cells.push_back(strings_.text(h.is_solid() ? msg::kListYes : msg::kListNo));
            cells.push_back(h.is_folder() ? "-" : std::to_string(h.dictionary_kb()) + "K");
        }
        return cells;
    }

    // A listing's table: the heading, one row per entry, the totals of the files counted.
    class ListingTable {
    public:
        ListingTable(const StringTable& strings, bool technical)
            : strings_(strings), columns_(strings, technical), technical_(technical), rule_(technical ? 100 : 64, '-')
        {
            std::printf("%s\n", columns_.row(columns_.heads, strings_.text(msg::kListName)).c_str());
            std::printf("%s\n", rule_.c_str());
        }
        void row(const archive::FileHeader& h, const std::vector<std::string>& cells, const std::string& name,
                 bool is_counted)
        {
            if (is_counted && !h.is_folder()) {
                total_size_ += h.unpacked_size;
                total_packed_ += h.packed_size;
                ++count_;
            }
            std::printf("%s\n", columns_.row(cells, name).c_str());
        }
        void finish()
        {
            std::printf("%s\n", rule_.c_str());
            std::vector<std::string> totals = {std::to_string(total_size_), std::to_string(total_packed_),
                                               std::to_string(ratio(total_packed_, total_size_)) + "%", ""};
            if (technical_)
                totals.insert(totals.end(), 5, "");
            std::printf("%s\n",
                        columns_.row(totals, strings_.format(msg::kListFileCount, {std::to_string(count_)})).c_str());
        }

    private:
        const StringTable& strings_;
        const ListColumns columns_;
        const bool technical_;
        const std::string rule_;
        std::uint64_t total_size_ = 0, total_packed_ = 0, count_ = 0;
    };

    // The entries a listing shows: those the file arguments select and no -x excludes.
    class EntryFilter {
    public:
        explicit EntryFilter(const CommandRecord& record)
        {
            for (const std::string& m : record.files)
                masks_.push_back(archive::make_mask(m));
            for (const std::string& m : record.exclusions)
                exclusions_.push_back(archive::make_mask(m));
        }
        bool operator()(const std::string& entry) const
        {
            for (const archive::EntryMask& m : exclusions_)
                if (archive::mask_matches(m, entry))
                    return false;
            for (const archive::EntryMask& m : masks_)
                if (archive::mask_matches(m, entry))
                    return true;
            return masks_.empty();
        }

    private:
        std::vector<archive::EntryMask> masks_, exclusions_;
    };

    void write_comment(const std::vector<fs::path>& archives)
    {
        if (record_.files_defaulted || record_.files.empty()) {
            report_and_raise(host_, ErrorLevel::kUsage, {}, msg::kNeedFileArgument, {"CW"});
            return;
        }
        const fs::path target = fs::absolute(record_.files.front());
        const archive::OemConverter names(oem_cp_);
        for (const fs::path& path : archives) {
            const std::string display = path.filename().string();
            const std::optional<std::vector<std::uint8_t>> text = archive_comment(path, names);
            if (!text)
                continue;                    // no comment: nothing happens
            std::error_code ec;
            if (fs::exists(fs::symlink_status(target, ec))) {
                if (record_.overwrite == 2)
                    continue;
                if (!record_.yes && record_.overwrite != 1 && !host_.ask_overwrite(target.string()))
                    continue;
                if (fs::is_directory(target, ec)) {
                    report_and_raise(host_, ErrorLevel::kOpen, display, msg::kCannotCreate, {target.string()});
                    continue;
                }
            }
            archive::File out;
            const fs::path folder = target.parent_path();
            archive::Folder folder_handle;
            if (!folder_handle.open(folder) ||
                !out.create_unique(folder_handle, archive::temporary_stem(target.filename().string()))) {
                report_and_raise(host_, ErrorLevel::kOpen, display, msg::kCannotCreate, {target.string()});
                continue;
            }
            if (!out.write(text->data(), text->size())) {
                host_.report(display, msg::kWriteError);
                archive::error_exit(ErrorLevel::kWrite);
            }
            out.set_mode(0666u & ~static_cast<unsigned>(current_umask()));
            if (!out.close() || !out.rename_in_folder(target.filename().string())) {
                out.remove_closed();
                report_and_raise(host_, ErrorLevel::kWrite, display, msg::kCannotCreate, {target.string()});
            }
        }
    }

    // The archive comment as stored (QZA: unpacked); none when there is none or it is broken.
    std::optional<std::vector<std::uint8_t>> archive_comment(const fs::path& path, const archive::OemConverter& names)
    {
        if (recognise_archive(path) == ArchiveFormat::kZip) {
            const std::optional<zip::ZipListing> listing = zip::list_zip(host_, path, oem_cp_);
            if (!listing || listing->comment.empty())
                return std::nullopt;
            return std::vector<std::uint8_t>(listing->comment.begin(), listing->comment.end());
        }
        archive::Archive arc(host_, names);
        if (!arc.open(path, true))
            return std::nullopt;
        archive::DataChannel channel(host_);
        engine::Unpack unpack(channel);
        unpack.init_window(nullptr);
        return archive::unpack_comment(arc, channel, unpack, host_);
    }

    static unsigned current_umask()
    {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
    }

    const StringTable& strings_;
    FrontEnd& host_;
    CommandRecord& record_;
    std::string oem_cp_;
    archive::Secret password_;
    formats::ModuleTable& modules_;
};

// What one command works with: the error list (the front end), the record parsed from the
// command line and the environment, and the password it runs with. Everything that carries the
// command out -- extractor, updater, the archives and files they open -- lives inside the scope
// of a CommandContext, so when the context ends, normally or by an error exit, each output left
// unfinished has been deleted by its File's destructor, however many there were; the
// destructor here wipes what is left of the password.
struct CommandContext {
    CommandContext(FrontEnd& front_end, bool is_background) : host(front_end), background(is_background) {}
    ~CommandContext()
    {
        if (record.password)
            wipe_bytes(record.password->data(), record.password->size());
    }
    CommandContext(const CommandContext&) = delete;
    CommandContext& operator=(const CommandContext&) = delete;

    FrontEnd& host;
    const bool background;           // -ibck
    CommandRecord record;
};

std::vector<std::string> environment_tokens()
{
    const char* env = std::getenv("QZA");
    if (env != nullptr && std::strlen(env) < kMaxEnvironmentLength)
        return tokenize(env);
    return {};
}

// The switches looked at before anything else: help and version end the program at once, and
// background mode decides how the console behaves from the start.
struct EarlySwitches {
    enum class Action { kRun, kUsage, kVersion };
    Action action = Action::kRun;
    bool background = false;
};

EarlySwitches scan_early_switches(const std::vector<std::string>& args, const std::vector<std::string>& env_tokens)
{
    EarlySwitches early;
    for (const std::vector<std::string>* list : {&args, &env_tokens})
        for (const std::string& t : *list) {
            if (t == "--")
                break;
            if (iequal_ascii(t, "-?") || iequal_ascii(t, "--help")) {
                early.action = EarlySwitches::Action::kUsage;
                return early;
            }
            if (iequal_ascii(t, "--version")) {
                early.action = EarlySwitches::Action::kVersion;
                return early;
            }
            if (iequal_ascii(t, "-ibck"))
                early.background = true;
        }
    if (args.empty())
        early.action = EarlySwitches::Action::kUsage;
    return early;
}

FrontEndOptions front_end_options(const Settings& settings, bool background)
{
    FrontEndOptions options;
    options.background = background;
    options.sound = settings.get_int("General", "Sound", 1) != 0;
    options.log = settings.get_int("General", "Log", 0) != 0;
    options.log_path = Settings::config_dir() / "qza.log";
    options.limit_log = settings.get_int("General", "LimitLog", 0) != 0;
    options.log_size_kb = static_cast<std::uint64_t>(std::max(1, settings.get_int("General", "LogSize", 1000)));
    options.priority = settings.get_int("General", "Priority", 1);
    return options;
}

// Background work yields to everything else (idle priority); otherwise General\Priority
// says: 0 idle, 1 normal, 2 above normal. Raising the priority needs a right most users lack;
// without it the request fails and the command runs at normal priority.
void set_priority(const FrontEndOptions& options)
{
    const int nice = options.background ? nice_of_priority(0) : nice_of_priority(options.priority);
    if (nice != 0)
        ::setpriority(PRIO_PROCESS, 0, nice);
}

// Parses the command line and carries the command out; every refusal is reported to the host.
void run_command(CommandContext& ctx, const StringTable& strings, const Settings& settings,
                 std::vector<std::string>& args, std::vector<std::string>& env_tokens,
                 const fs::path& program_dir)
{
    FrontEnd& host = ctx.host;
    CommandRecord& record = ctx.record;
    const std::string oem_code_page = settings.get_string("General", "OemCodePage", archive::kDefaultOemCodePage);
    CommandLineParser parser(record, host, oem_code_page);
    std::vector<std::string> months;
    for (int id = msg::kFirstMonth; id < msg::kFirstMonth + 12; ++id)
        months.push_back(strings.text(id));
    parser.set_month_names(std::move(months));
    if (const std::optional<Profile> profile = settings.default_profile())
        parser.apply_profile(*profile);
    parser.set_profile_lookup([&settings](const std::string& name) { return settings.profile_named(name); });

    parser.parse(args);
    wipe_password_switches(args);
    parser.finish(settings.get_string("Compression", "DefFolder"));
    if (record.command.empty()) {
        // A lone name (an archive to open in the window shell, or a command without its
        // archive) cannot be carried out here: bad usage, not success.
        print_usage(strings);
        if (!record.arc_name.empty())
            host.raise(ErrorLevel::kUsage);
        return;
    }
    const Known known = classify(record.command);
    if (known == Known::kUnknown) {
        report_and_raise(host, ErrorLevel::kUsage, {}, msg::kUnknownCommand, {record.command});
        return;
    }
    // Format modules are looked at only for an archive that is not QZA: a QZA command never
    // loads one.
    ModuleDescriptionCache module_cache(settings.path());
    formats::ModuleTable modules(program_dir / "Formats", module_cache, host);
    std::vector<fs::path> archives;
    if (known == Known::kImplemented)
        archives = collect_archives(record.arc_name, record.recurse,
                                    [&modules](const fs::path& p) { return modules.recognise(p) != nullptr; });
    parser.parse(env_tokens, /*from_environment=*/true);
    wipe_password_switches(env_tokens);
    for (const std::string& s : parser.later_switches())
        report_and_raise(host, ErrorLevel::kWarning, {}, msg::kSwitchNotYet, {s});
    host.begin_command(record.command, archives.size());
    const std::optional<archive::Secret> password = command_password(record, host);
    if (!password)
        return;
    std::optional<std::string> typed_comment;
    if (known == Known::kUpdate && record.command == "C" && record.comment_file.empty()) {
        const CommentAnswer comment = host.ask_comment();
        if (comment.source == CommentAnswer::Source::kCancelled)
            archive::error_exit(ErrorLevel::kCancelled);
        if (comment.source == CommentAnswer::Source::kTyped)
            typed_comment = comment.text;
    }
    if (known == Known::kUpdate && record.command == "C" && record.comment_file.empty() &&
        !typed_comment && ::isatty(STDIN_FILENO) == 1) {
        // The comment comes from standard input: on a terminal say so (or it looks hung),
        // and in background mode, which never waits for a person, refuse.
        if (ctx.background) {
            report_and_raise(host, ErrorLevel::kUsage, {}, msg::kCannotReadComment);
            return;
        }
        std::fprintf(stderr, "%s\n", strings.text(msg::kEnterComment).c_str());
    }
    if (known == Known::kUpdate) {
        run_update_command(record, host, *password, settings, program_dir, typed_comment);
        return;
    }
    if (known == Known::kRepair) {
        run_repair_command(record, host, strings, oem_code_page, *password);
        return;
    }
    if (archives.empty()) {
        // Not found is reported even with -y (which still lets an extraction create its
        // destination): a missing archive is not a success.
        report_and_raise(host, ErrorLevel::kWarning, record.arc_name, msg::kNoArchives);
        if (!record.yes)
            return;
    }
    Runner runner(strings, host, record, settings, modules);
    runner.set_password(*password);
    runner.run(archives);
}

}  // namespace

void wipe_password_switches(int argc, char** argv)
{
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string_view token = argv[i];
        if (token == "--")
            break;
        if (is_password_switch(token))
            wipe_bytes(argv[i] + 2, token.size() - 2);
    }
}

void wipe_password_switches(std::vector<std::string>& tokens)
{
    for (std::string& token : tokens) {
        if (token == "--")
            break;
        if (is_password_switch(token))
            wipe_bytes(token.data() + 2, token.size() - 2);
    }
}

int run_kelpak(std::vector<std::string>& args, const fs::path& program_dir,
               const FrontEndFactory& make_front_end)
{
    install_cancel_handlers();
    StringTable strings;
    strings.load_language_file(platform::data_file(program_dir, "qzalng.ini"));

    std::vector<std::string> env_tokens = environment_tokens();
    const EarlySwitches early = scan_early_switches(args, env_tokens);
    if (early.action == EarlySwitches::Action::kUsage) {
        print_usage(strings);
        return 0;
    }
    if (early.action == EarlySwitches::Action::kVersion) {
        std::printf("%s\n", strings.format(msg::kVersion, {kKelpakVersion}).c_str());
        return 0;
    }

    const Settings settings = Settings::load({strings.text(msg::kDefaultProfile),
                                              strings.text(msg::kProfileMail),
                                              strings.text(msg::kProfileBackup),
                                              strings.text(msg::kProfileFloppy),
                                              strings.text(msg::kProfileZip)});
    const FrontEndOptions options = front_end_options(settings, early.background);
    const std::unique_ptr<FrontEnd> front_end =
        make_front_end ? make_front_end(strings, options) : make_console_front_end(strings, options);
    FrontEnd& host = *front_end;
    set_priority(options);
    const auto started = std::chrono::steady_clock::now();
    {
        CommandContext ctx(host, early.background);
        try {
            run_command(ctx, strings, settings, args, env_tokens, program_dir);
        } catch (const archive::ErrorExit& e) {
            host.raise(e.level);
        } catch (const std::bad_alloc&) {
            host.report({}, msg::kNoMemory);
            host.raise(ErrorLevel::kFatal);
        } catch (const std::exception& e) {
            host.report_detail(e.what());
            host.raise(ErrorLevel::kFatal);
        }
    }   // the command's clean-up: its unfinished outputs are gone, its password wiped
    // However the command ended, no token of the command line or QZA holds a password now.
    wipe_password_switches(args);
    wipe_password_switches(env_tokens);

    host.end_command(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
    return static_cast<int>(host.level());
}

}  // namespace archiver::command
