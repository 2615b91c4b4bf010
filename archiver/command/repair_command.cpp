#include "archiver/command/repair_command.h"

#include <filesystem>
#include <system_error>

#include "archiver/archive/repair.h"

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

}  // namespace

void run_repair_command(const CommandRecord& record, FrontEnd& host, const StringTable& strings,
                        const std::string& oem_code_page)
{
    const fs::path archive_path(record.arc_name);
    std::error_code ec;
    if (!fs::exists(archive_path, ec)) {
        archive::report_and_raise(host, ErrorLevel::kWarning, record.arc_name, msg::kNoArchives);
        return;
    }
    FrontEndRepairHost repair(host, strings);
    repair.log(msg::kRepairDetecting, {});
    switch (archive::repair_format(archive_path)) {
    case archive::RepairFormat::kQza:
        repair.log(msg::kRepairFormatLine, {"QZA"});
        break;
    case archive::RepairFormat::kZip:
        repair.log(msg::kRepairFormatLine, {"ZIP"});
        archive::report_and_raise(host, ErrorLevel::kUsage, archive_path.filename().string(), msg::kZipNotSupported);
        return;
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
