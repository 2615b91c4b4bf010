// The writing side below the updater, for tests of its parts: a new archive's output in a
// temporary file of a folder (deleted with it) and the compressor's channel onto it.
#pragma once

#include <filesystem>
#include <optional>

#include "archiver/archive/archive_output.h"
#include "archiver/archive/command_host.h"
#include "archiver/archive/file.h"
#include "archiver/archive/pack_channel.h"

namespace archiver::testing {

struct TempOutput {
    TempOutput(archive::CommandHost& host, const std::filesystem::path& folder)
    {
        is_open = dir.open(folder) && file.create_unique(dir, "__qza_");
        if (!is_open)
            return;
        out.emplace(host, file, "a.qza");
        channel.emplace(host, *out);
    }

    bool is_open = false;
    archive::Folder dir;
    archive::File file;
    std::optional<archive::ArchiveOutput> out;
    std::optional<archive::PackChannel> channel;
};

}  // namespace archiver::testing
