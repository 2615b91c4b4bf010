// One extraction command (X, E or T of every entry, yes to every question) run the way the
// command layer runs it: the error exit caught, created files left open deleted at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "archiver/archive/extract.h"
#include "archiver/archive/file.h"
#include "archiver/archive/tests/recording_host.h"

namespace archiver::testing {

struct ExtractRun {
    RecordingHost host;
    std::uint64_t extracted = 0;
};

inline ExtractRun run_extract(char command, const std::filesystem::path& archive,
                              const std::filesystem::path& dest, const std::string& password = {})
{
    ExtractRun r;
    archive::ExtractionSettings s;
    s.command = command;
    s.destination = dest;
    s.masks = {"*"};
    s.yes_to_all = true;
    s.password = archive::Secret(password);
    archive::Extractor ex(r.host, s);
    try {
        ex.extract({archive});
    } catch (const archive::ErrorExit& e) {
        r.host.raise(e.level);
    }
    archive::CreatedFiles::close_and_delete_all();
    r.extracted = ex.extracted_count();
    return r;
}

}  // namespace archiver::testing
