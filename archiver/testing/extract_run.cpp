#include "archiver/testing/extract_run.h"

#include "archiver/archive/extract.h"

namespace archiver::testing {

void run_update_caught(archive::CommandHost& host, const archive::AddSettings& settings,
                       const std::filesystem::path& archive)
{
    try {
        archive::run_update(host, settings, archive);
    } catch (const archive::ErrorExit& e) {
        host.raise(e.level);
    }
}

ExtractRun run_extract(char command, const std::filesystem::path& archive, const std::filesystem::path& dest,
                       const std::string& password, bool restore_security)
{
    ExtractRun r;
    archive::ExtractionSettings s;
    s.command = command;
    s.destination = dest;
    s.masks = {"*"};
    s.yes_to_all = true;
    s.password = archive::Secret(password);
    s.restore_security = restore_security;
    archive::Extractor ex(r.host, s);
    try {
        ex.extract({archive});
    } catch (const archive::ErrorExit& e) {
        r.host.raise(e.level);
    }
    r.extracted = ex.extracted_count();
    return r;
}

}  // namespace archiver::testing
