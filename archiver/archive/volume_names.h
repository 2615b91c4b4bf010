// The names of a multi-volume set. Each volume's name is made from the one before: the first
// volume keeps the archive's name (arc.qza, or arc.exe behind a module), the next ones count
// up the extension (arc.q00, arc.q01, ..., arc.q99, arc.r00). A name without an extension,
// with an empty one or with "exe" continues as if it ended in ".qza", so "arc", "arc." and
// "arc.exe" are all followed by "arc.q00".
#pragma once

#include <filesystem>
#include <string>

namespace archiver::archive {

// The name of the volume after `volume` (only its file name part changes).
std::filesystem::path next_volume_name(const std::filesystem::path& volume);

// The extension rule alone, on a file name without its folder.
std::string next_volume_file_name(const std::string& file_name);

}  // namespace archiver::archive
