// One extraction command (X, E or T of every entry, yes to every question) run the way the
// command layer runs it: the error exit caught, and the extractor (with any output it left
// unfinished) gone before the result is looked at.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "archiver/archive/create.h"
#include "archiver/testing/recording_host.h"

namespace archiver::testing {

struct ExtractRun {
    RecordingHost host;
    std::uint64_t extracted = 0;
};

// One command that writes an archive (A, U, D, ...), its error exit caught and raised on `host`
// as the command layer does.
void run_update_caught(archive::CommandHost& host, const archive::AddSettings& settings,
                       const std::filesystem::path& archive);

ExtractRun run_extract(char command, const std::filesystem::path& archive, const std::filesystem::path& dest,
                       const std::string& password = {}, bool restore_security = false);

}  // namespace archiver::testing
