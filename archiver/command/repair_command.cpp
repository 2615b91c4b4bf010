#include "archiver/command/repair_command.h"

#include <filesystem>
#include <system_error>

#include "archiver/archive/archive.h"
#include "archiver/archive/repair.h"
#include "archiver/zip/zip_archive.h"
#include "archiver/zip/zip_repair.h"

namespace archiver::command {

namespace fs = std::filesystem;
using archive::ErrorLevel;
namespace msg = archive::msg;

namespace {

// The repair's log and questions, spelt with the string table and put to the front end.
class FrontEndRepairHost : public archive::RepairHost {
public:
    FrontEndRepairHost(FrontEnd& host, const StringTable& strings) : host_(host), strings_(strings) {}

    void log(int id, std::initializer_list<std::string_view> args) override
    {
        host_.add_repair_log(id == 0 ? std::string() : strings_.format(id, args));
    }
    archive::SuspiciousAnswer ask_suspicious_header(const std::string& name) override
    {
        switch (host_.ask_suspicious_header(name)) {
        case HeaderAnswer::kAccept: return archive::SuspiciousAnswer::kAccept;
        case HeaderAnswer::kAcceptAll: return archive::SuspiciousAnswer::kAcceptAll;
        case HeaderAnswer::kReject: break;
        }
        return archive::SuspiciousAnswer::kReject;
    }
    // Rebuilding only writes another file, so without a person it goes ahead.
    bool ask_rebuild() override { return host_.ask_repair_question(msg::kRepairRebuild, true); }
    // Without a person the entries' own solid flags decide.
    bool ask_mark_solid(bool entries_solid) override
    {
        return host_.ask_repair_question(msg::kRepairMarkSolid, entries_solid);
    }

private:
    FrontEnd& host_;
    const StringTable& strings_;
};

// The folder proposed for the outputs: a file argument naming an existing folder, else the
// current folder.
fs::path proposed_folder(const CommandRecord& record)
{
    std::error_code ec;
    if (!record.files_defaulted)
        for (const std::string& f : record.files)
            if (fs::is_directory(f, ec))
                return fs::absolute(f, ec);
    return fs::current_path(ec);
}

// A ZIP archive: what libzip still reads goes into `_reconst.zip` in `folder`.
void repair_zip_archive(const CommandRecord& record, FrontEnd& host, const StringTable& strings,
                        const std::string& oem_code_page, const archive::Secret& password,
                        const fs::path& path, const fs::path& folder)
{
    const std::string arc = path.filename().string();
    const fs::path output = folder / "_reconst.zip";
    std::error_code ec;
    if (fs::exists(fs::symlink_status(output, ec)) &&
        (record.overwrite == 2 || (!record.yes && record.overwrite != 1 && !host.ask_overwrite(output.string()))))
        return;
    host.add_repair_log(strings.format(msg::kRepairBuilding, {output.string()}));
    const zip::ZipRepairResult result = zip::repair_zip(
        host, path, output, oem_code_page, password,
        [&](const std::string& name) { host.add_repair_log(strings.format(msg::kRepairFound, {name})); });
    if (!result.directory_read) {
        zip::report_zip(host, zip::kZipFormatError, arc, msg::kZipCannotRepair, {arc});
        host.report_detail(result.reason);
    } else if (result.recovered == 0) {
        host.add_repair_log(strings.text(msg::kRepairNothing));
        zip::report_zip(host, zip::kZipWarning, arc, msg::kRepairNothing);
    }
    if (result.lost != 0)
        zip::report_zip(host, zip::kZipSevereError, arc, msg::kZipRepairLost, {std::to_string(result.lost)});
}

}  // namespace

void run_repair_command(const CommandRecord& record, FrontEnd& host, const StringTable& strings,
                        const std::string& oem_code_page, const archive::Secret& password)
{
    const fs::path archive_path(record.arc_name);
    std::error_code ec;
    if (!fs::exists(archive_path, ec)) {
        archive::report_and_raise(host, ErrorLevel::kWarning, record.arc_name, msg::kNoArchives);
        return;
    }
    FrontEndRepairHost repair(host, strings);
    repair.log(msg::kRepairDetecting, {});
    // The contents decide before the extension: a ZIP archive under another name is one.
    const archive::RepairFormat format =
        zip::is_zip_archive(archive_path) && !archive::Archive::is_archive(archive_path)
            ? archive::RepairFormat::kZip
            : archive::repair_format(archive_path);
    switch (format) {
    case archive::RepairFormat::kQza:
        repair.log(msg::kRepairFormatLine, {"QZA"});
        break;
    case archive::RepairFormat::kZip: {
        repair.log(msg::kRepairFormatLine, {"ZIP"});
        const std::optional<std::string> folder = host.ask_repair_folder(proposed_folder(record).string());
        if (!folder)
            archive::error_exit(ErrorLevel::kCancelled);
        repair_zip_archive(record, host, strings, oem_code_page, password, archive_path, *folder);
        repair.log(0, {});
        repair.log(msg::kRepairDone, {});
        return;
    }
    case archive::RepairFormat::kOther:
        archive::report_and_raise(host, ErrorLevel::kFatal, {}, msg::kRepairOnlyQza);
        return;
    }
    const std::optional<std::string> folder = host.ask_repair_folder(proposed_folder(record).string());
    if (!folder)
        archive::error_exit(ErrorLevel::kCancelled);
    archive::RepairSettings s;
    s.archive = archive_path;
    s.folder = *folder;
    s.oem_code_page = oem_code_page;
    s.overwrite = record.yes || record.overwrite == 1 ? 1 : record.overwrite;
    try {
        archive::repair_archive(host, repair, s);
    } catch (const archive::ErrorExit&) {
        repair.log(0, {});
        repair.log(msg::kRepairFailed, {});
        throw;
    }
    repair.log(0, {});
    repair.log(msg::kRepairDone, {});
}

}  // namespace archiver::command
