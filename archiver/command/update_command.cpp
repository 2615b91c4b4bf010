#include "archiver/command/update_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include <unistd.h>

#include "archiver/archive/archive.h"
#include "archiver/archive/create.h"
#include "archiver/command/archive_format.h"
#include "archiver/zip/zip_update.h"
#include "platform/data_folder.h"
#include "platform/removable_media.h"

namespace archiver::command {

namespace fs = std::filesystem;
using archive::ErrorLevel;
namespace msg = archive::msg;

bool is_recovery_command(const std::string& c)
{
    return c.size() >= 2 && c.compare(0, 2, "RR") == 0 && c.find_first_not_of("0123456789", 2) == std::string::npos;
}

bool is_update_command(const std::string& c)
{
    return c == "A" || c == "U" || c == "F" || c == "M" || c == "D" || c == "C" || c == "K" ||
           (!c.empty() && c[0] == 'S') || is_recovery_command(c);
}

std::optional<fs::path> find_sfx_module(const std::string& given, const fs::path& program_dir,
                                        archive::CommandHost& host)
{
    const std::string name = given.empty() || given == "*" ? std::string(kDefaultSfxModule) : given;
    std::error_code ec;
    fs::path path = name;
    if (!fs::is_regular_file(path, ec))
        path = platform::data_file(program_dir, fs::path(name).filename().string());
    if (!fs::is_regular_file(path, ec)) {
        archive::report_and_raise(host, ErrorLevel::kOpen, {}, msg::kCannotFind, {name});
        return std::nullopt;
    }
    if (!archive::archive_findable_behind(path)) {
        archive::report_and_raise(host, ErrorLevel::kFatal, {}, msg::kSfxModuleTooLarge, {path.string()});
        return std::nullopt;
    }
    return fs::absolute(path, ec);
}

std::optional<archive::Secret> command_password(CommandRecord& record, FrontEnd& host)
{
    if (record.password) {
        archive::Secret s(*record.password);
        std::fill(record.password->begin(), record.password->end(), '\0');
        record.password->clear();
        return s;
    }
    if (!record.ask_password)
        return archive::Secret();
    if (!host.can_ask_password()) {
        archive::report_and_raise(host, ErrorLevel::kUsage, {}, msg::kCannotAskPassword);
        return std::nullopt;
    }
    std::optional<archive::Secret> password = host.ask_password();
    if (!password)
        host.raise(ErrorLevel::kCancelled);      // the person closed the question
    return password;
}

fs::path temp_folder_for(const CommandRecord& record, const Settings& settings)
{
    if (!record.temp_folder.empty())
        return record.temp_folder;
    const fs::path configured = settings.get_string("Paths", "TempFolder");
    if (configured.empty())
        return {};
    const bool removable_only = settings.get_int("Paths", "TempRemovableOnly", 1) != 0;
    const fs::path arc_folder = fs::path(record.arc_name).parent_path();
    if (removable_only && !platform::is_on_removable_media(arc_folder.empty() ? fs::path(".") : arc_folder))
        return {};
    std::error_code ec;
    if (fs::is_directory(configured, ec) && ::access(configured.c_str(), W_OK | X_OK) == 0)
        return configured;
    const fs::path system = fs::temp_directory_path(ec);
    return ec ? fs::path() : system;
}

void run_update_command(CommandRecord& record, archive::CommandHost& host,
                        const archive::Secret& password, const Settings& settings,
                        const fs::path& program_dir, const std::optional<std::string>& typed_comment)
{
    archive::AddSettings s;
    fs::path arc_name = record.arc_name;
    const bool is_add = record.command == "A" || record.command == "U" || record.command == "F" ||
                        record.command == "M";
    if (record.command[0] == 'S' && !is_recovery_command(record.command)) {
        const std::optional<fs::path> module = find_sfx_module(record.command_token.substr(1), program_dir, host);
        if (!module)
            return;
        s.sfx_module = *module;
        s.overwrite_sfx = record.yes || record.overwrite == 1;
    } else if (record.sfx_module && is_add) {
        // The archive becomes a program: its name takes the extension "exe", and a new one
        // starts with the module (an existing one keeps its own).
        arc_name.replace_extension(".exe");
        const std::optional<fs::path> module = find_sfx_module(*record.sfx_module, program_dir, host);
        if (!module)
            return;
        s.sfx_module = *module;
    }
    s.command = record.command[0];
    s.recovery_sectors = is_add ? record.recovery : std::nullopt;
    if (is_recovery_command(record.command)) {
        // RR<n>: the archive rewritten with a record of n sectors (automatic without n).
        s.command = 'P';
        s.recovery_sectors = record.command.size() > 2
                                 ? static_cast<unsigned>(std::min<unsigned long>(
                                       std::strtoul(record.command.c_str() + 2, nullptr, 10), 65535))
                                 : 0u;
    }
    s.save_security = record.nt_security;
    s.save_streams = record.nt_streams;
    s.method = record.method;
    s.dictionary_kb = record.dictionary_kb;
    s.solid = record.solid != SolidMode::kNone;
    s.solid_count = record.solid == SolidMode::kGroups ? record.solid_group : 0;
    s.solid_by_extension = record.solid == SolidMode::kByExtension;
    s.solid_per_volume = record.solid == SolidMode::kPerVolume;
    // -vd alone sizes the volumes by the free space, as -v does: erase a disk, fill it, ask
    // for the next.
    s.make_volumes = is_add && (record.volume_size != 0 || record.volume_auto || record.volume_erase);
    s.volumes.size = record.volume_size;
    s.volumes.automatic = record.volume_size == 0;
    s.volumes.erase = record.volume_erase;
    s.volumes.overwrite = record.yes || record.overwrite == 1;
    s.volumes.never_overwrite = record.overwrite == 2;
    s.volumes.newest_time = record.archive_time == 2;
    if (s.make_volumes) {
        const fs::path folder = arc_name.parent_path();
        s.volumes.removable = platform::is_on_removable_media(folder.empty() ? fs::path(".") : folder);
    }
    s.no_sort = record.no_sort;
    s.multimedia = record.multimedia;
    s.scan.arguments = record.files;
    s.scan.exclusions = record.exclusions;
    s.scan.recurse = record.recurse;
    s.scan.path_mode = record.exclude_paths == 1   ? archive::PathMode::kNameOnly
                       : record.exclude_paths == 2 ? archive::PathMode::kWithoutBase
                                                   : archive::PathMode::kFull;
    s.scan.path_prefix = record.arc_path;
    s.scan.name_case = record.name_case;
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    if (record.newer_period)
        s.scan.newer_than = now - *record.newer_period;
    if (record.older_period)
        s.scan.older_than = now - *record.older_period;
    s.update = record.update || record.command == "U";
    s.freshen = record.freshen || record.command == "F";
    s.synchronize = record.synchronize;
    s.move_files = record.delete_files || record.command == "M";
    s.archive_attr_only = record.archive_attr_only;
    s.clear_archive_attr = record.clear_archive_attr;
    s.password = password;
    if (!record.comment_file.empty())
        s.comment_file = fs::path(record.comment_file);
    s.comment_text = typed_comment;
    s.comment_from_input = record.command == "C" && record.comment_file.empty() && !typed_comment;
    s.archive_time = record.archive_time;
    s.temp_folder = temp_folder_for(record, settings);
    s.program_dir = program_dir;
    s.oem_code_page = settings.get_string("General", "OemCodePage", archive::kDefaultOemCodePage);
    if (s.command == 'D' && record.files_defaulted) {
        archive::report_and_raise(host, ErrorLevel::kUsage, {}, msg::kNeedFileArgument, {"D"});
        return;
    }
    switch (format_for_adding(arc_name, record.use_qza)) {
    case ArchiveFormat::kOther:
        archive::report_and_raise(host, ErrorLevel::kWarning, {}, msg::kCanOnlyAddToQzaOrZip);
        return;
    case ArchiveFormat::kZip:
        // A ZIP archive has no lock, no recovery record and no self-extracting module here.
        if (s.command == 'K' || s.command == 'P' || s.command == 'S') {
            archive::report_and_raise(host, ErrorLevel::kUsage, arc_name.filename().string(), msg::kNotForZip,
                                      {record.command});
            return;
        }
        zip::run_zip_update(host, s, arc_name);
        return;
    case ArchiveFormat::kQza:
    case ArchiveFormat::kNone:
        archive::run_update(host, s, arc_name);
        return;
    }
}

}  // namespace archiver::command
