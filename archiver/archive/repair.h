// Repair of a damaged QZA archive, which itself is never changed. Stage 1 rebuilds damaged
// sectors from the recovery record into `_recover.qza`: each sector whose check fails is
// XORed with its parity slot (whole, by a growing prefix, by a growing suffix) until the
// check matches. Stage 2, when there is no record or sectors stayed bad, rebuilds the block
// structure into `_reconst.qza` from every file header a scan of the file still finds.
//
// The damaged file is outside input throughout: reads that fail count as zeros, every size
// is checked against the file before it is used, a record that does not fit is no record,
// and the scan resumes after an accepted entry's data, so no byte is copied twice even when
// headers overlap. Outputs are written under a temporary name and appear only when complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "archiver/archive/command_host.h"
#include "archiver/archive/names.h"

namespace archiver::archive {

inline constexpr const char* kRecoveredName = "_recover.qza";
inline constexpr const char* kRebuiltName = "_reconst.qza";
inline constexpr std::size_t kScanWindowSize = 31000;
inline constexpr std::size_t kScanOverlap = 1000;
// The record's search reads 8,192 bytes at a time. Windows start 8,166 bytes apart, so every
// 26-byte header lies wholly inside one of them (8,168 apart, the 24-byte overlap missed a header
// starting 8,167 bytes into a window: too late for it, too early for the next).
inline constexpr std::size_t kSearchWindowSize = 8192;
inline constexpr std::size_t kSearchStep = kSearchWindowSize - 26;

enum class RepairFormat { kQza, kZip, kOther };
// By its marker, else by its extension.
RepairFormat repair_format(const std::filesystem::path& path);

enum class SuspiciousAnswer { kAccept, kAcceptAll, kReject };

// What a repair asks and shows; the command layer answers through its front end.
class RepairHost {
public:
    virtual ~RepairHost() = default;
    // A line of the repair log: text `id` with `args`; id 0 is an empty line.
    virtual void log(int id, std::initializer_list<std::string_view> args = {}) = 0;
    // REPAIRSUSPDLG for a found header whose check does not match.
    virtual SuspiciousAnswer ask_suspicious_header(const std::string& name) = 0;
    // 629: rebuild the structure after sectors stayed bad?
    virtual bool ask_rebuild() = 0;
    // 627: the main header is lost; mark the rebuilt archive solid? `entries_solid` tells
    // whether a found entry continues a solid stream.
    virtual bool ask_mark_solid(bool entries_solid) = 0;
};

struct RepairSettings {
    std::filesystem::path archive;
    std::filesystem::path folder;        // where the outputs go
    std::string oem_code_page = kDefaultOemCodePage;
    int overwrite = 0;                   // 0 ask, 1 -o+ or -y, 2 -o-
};

struct RepairResult {
    bool recovered = false;              // _recover.qza written
    bool rebuilt = false;                // _reconst.qza written
    unsigned sectors_bad = 0;            // stayed bad after stage 1
    unsigned sectors_repaired = 0;
    unsigned files_found = 0;            // stage 2
};

RepairResult repair_archive(CommandHost& host, RepairHost& repair, const RepairSettings& settings);

}  // namespace archiver::archive
