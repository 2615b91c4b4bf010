// Which format an archive name stands for. Reading commands go by the file's contents; the
// adding commands (A, F, U, M) go by the name when the file is new: ".qza" makes a QZA
// archive, ".zip" a ZIP archive, any other name the default profile's format (UseQZA). An
// existing QZA or ZIP archive keeps its own format whatever its name says, so that a file is
// never rewritten in a format it is not in.
#pragma once

#include <filesystem>

namespace archiver::command {

enum class ArchiveFormat {
    kNone,       // no archive (missing, unreadable, or contents no format recognises)
    kQza,
    kZip,
    kOther,      // recognised, by a format that can only be read (509 when adding to it)
};

ArchiveFormat recognise_archive(const std::filesystem::path& path);

ArchiveFormat format_for_adding(const std::filesystem::path& arc_name, bool use_qza);

}  // namespace archiver::command
