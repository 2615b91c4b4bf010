// A module at work on one archive: the callback table the modules get in Prepare, and the
// listing and extraction that run through it. The callbacks are plain C functions; they find
// the operation in progress in a thread-local session (the command runs on one thread), and
// none of them lets an exception unwind through the module: an error exit met inside one (a
// cancel, a write error) is kept, the module is told to stop, and the exit is taken once the
// module has returned.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "archiver/archive/command_host.h"
#include "archiver/archive/extract.h"
#include "archiver/formats/kelpak_format.h"
#include "archiver/formats/module_table.h"

namespace archiver::formats {

const KelpakCallbacks* callback_table();

// One module operation: while it lives, the callbacks report to `host` about `archive_name`.
class Session {
public:
    Session(archive::CommandHost& host, std::string archive_name, archive::Extractor* extractor = nullptr);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Takes the error exit a callback met, if any.
    void finish();

    archive::CommandHost& host;
    const std::string archive_name;
    archive::Extractor* const extractor;
    std::optional<archive::ErrorExit> pending;

    // The entry whose data is being handed over.
    struct Current {
        archive::FileHeader header;
        std::string name;
        bool has_crc = false;
        bool size_known = false;
        std::uint32_t crc = 0xFFFFFFFFu;
        std::uint64_t count = 0;
        std::unique_ptr<archive::Extractor::ForeignOutput> output;   // none when testing
    };
    std::optional<Current> current;

private:
    Session* previous_;
};

// A child process that asks a module: the callbacks do nothing there.
void enter_probe_child();

// The entry as a QZA header would describe it: host 3, its mode, its DOS time, its sizes.
archive::FileHeader header_of(const KelpakListItem& item);
std::string name_of(const KelpakListItem& item);

// Lists the archive's members one by one; false when the module could not open it.
bool list_members(Module& m, const std::filesystem::path& archive, archive::CommandHost& host,
                  const std::function<void(const KelpakListItem&)>& row);
// Extracts or tests the archive's selected members through `extractor`.
void extract_members(Module& m, const std::filesystem::path& archive, archive::Extractor& extractor,
                     archive::CommandHost& host);
// The archive comment, none when the module gives none.
std::optional<std::string> module_comment(Module& m, const std::filesystem::path& archive,
                                          archive::CommandHost& host);

}  // namespace archiver::formats
