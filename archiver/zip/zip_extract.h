// Extraction and testing of ZIP archives (X, E, T) through libzip. Entries are selected by the
// same masks, exclusions and time window as QZA entries, go to disk through the same
// OutputPlacer (sanitised components under the destination, no following of links that lead
// out, a temporary file renamed over the target only when its CRC was good), and ask the same
// questions through the CommandHost. Stored Unix modes are restored less the umask.
//
// A symbolic-link entry becomes a link only when its target is relative and, taken from the
// entry's folder, stays inside the destination; any other link entry is skipped with 1106,
// so no later entry can be written through it to a place outside.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archiver/archive/command_host.h"
#include "archiver/archive/extract.h"
#include "archiver/archive/names.h"
#include "archiver/archive/output_placer.h"
#include "archiver/zip/zip_archive.h"

namespace archiver::zip {

class ZipExtractor {
public:
    ZipExtractor(archive::CommandHost& host, const archive::ExtractionSettings& settings);

    // Runs over the archives in turn; 835 when nothing was extracted (or tested).
    void extract(const std::vector<std::filesystem::path>& archives);
    std::uint64_t extracted_count() const { return extracted_; }

private:
    void extract_archive(const std::filesystem::path& path);
    bool is_selected(const ZipEntry& e) const;
    void process_entry(struct ::zip* za, const ZipEntry& e, const std::string& arc);
    // Reads the entry's data into `out` (none: test); false after a report.
    bool read_entry(struct ::zip* za, const ZipEntry& e, const std::string& arc, archive::File* out,
                    std::string* text);
    void extract_link(struct ::zip* za, const ZipEntry& e, const std::string& arc);
    // Where a file or link entry goes: its components, the folder holding it, the target
    // (and whether it may be replaced); none when it is not to be written.
    struct Placement {
        std::vector<std::string> parts;
        archive::Folder dir;
        archive::OutputPlacer::OutputTarget target;
    };
    std::optional<Placement> placement(const ZipEntry& e, const std::string& arc);

    archive::CommandHost& host_;
    archive::ExtractionSettings settings_;
    archive::OemConverter oem_;
    archive::OutputPlacer placer_;
    std::vector<archive::EntryMask> masks_, exclusions_;
    std::uint64_t extracted_ = 0;
    std::uint64_t overall_done_ = 0, overall_total_ = 0;   // bytes of the archives before this one, of all
    std::uint64_t archive_done_ = 0;                        // packed bytes of this archive's entries done
    bool stop_archive_ = false;
    std::string last_archive_;
};

// The entries and the comment of a ZIP archive for a listing; none after a report (the
// archive cannot be read).
struct ZipListing {
    std::vector<ZipEntry> entries;
    std::string comment;              // the bytes as stored; empty when there is none
};
std::optional<ZipListing> list_zip(archive::CommandHost& host, const std::filesystem::path& path,
                                   const std::string& oem_code_page);

}  // namespace archiver::zip
