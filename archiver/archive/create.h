// Creation and update of QZA archives (commands A, U, F, M) and the commands that rewrite one
// (D delete, C comment, K lock, RR recovery record as 'P', S self-extracting). With a module
// (-sfx on a new archive, S on an existing one) the module's bytes come first, and S writes the
// archive under the name with the extension "exe" (in place when it already has a module). The files found by ScanTree and the blocks of an existing
// archive become one ordered list of work items; the new archive is written to a temporary
// file "__qza_XXXXXX" in the archive's own folder and put in place by a single rename once it
// is complete and synced, so at every moment either the old or the new archive exists whole,
// and a failure, a full disk or a cancel leaves the old one untouched and no temporary file.
// A damaged archive is never rewritten. New files of a solid archive continue its stream:
// the old entries are decoded into the compressor's window (their CRCs checked, the adopted
// tables checked); when an entry is replaced or dropped the kept ones are recompressed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/archive/command_host.h"
#include "archiver/archive/names.h"
#include "archiver/archive/scan_tree.h"
#include "archiver/archive/secret.h"
#include "archiver/archive/volume_writer.h"

namespace archiver::archive {

inline constexpr std::size_t kMaxCommentSize = 62000;

struct AddSettings {
    char command = 'A';                  // A, U, F, M; D, C, K, P (RR), S rewrite
    int method = 3;                      // 0 store, 1..5
    unsigned dictionary_kb = 1024;       // 64..1024; anything else is 1024
    bool solid = false;                  // -s (any solid mode)
    unsigned solid_count = 0;            // -s<n>: a new stream every n files
    bool solid_by_extension = false;     // -se
    bool no_sort = false;                // -ds
    int multimedia = 0;                  // 0 off, 1 -mm, 2 -mmf
    ScanSettings scan;                   // arguments, -x, -r, -ep, -ap, -tn/-to
    bool update = false;                 // -u
    bool freshen = false;                // -f
    bool synchronize = false;            // -as
    bool move_files = false;             // M or -df
    bool archive_attr_only = false;      // -ao
    bool clear_archive_attr = false;     // -ac
    Secret password;                     // -p
    std::optional<std::filesystem::path> comment_file;   // -z
    bool comment_from_input = false;     // C without -z: the text comes from standard input
    std::optional<std::string> comment_text;   // C without -z, typed in the comment window
    int archive_time = 0;                // 1 -tk, 2 -tl
    std::optional<unsigned> recovery_sectors;   // -rr[n], RR<n>: 0 automatic
    std::filesystem::path sfx_module;    // -sfx on a new archive, S: the module file; empty none
    bool overwrite_sfx = false;          // S: -y or -o+ replace an existing .exe without asking
    std::filesystem::path temp_folder;   // -w
    std::filesystem::path program_dir;   // qzafiles.lst lives here (or in the installed data folder)
    std::string oem_code_page = kDefaultOemCodePage;
    bool save_security = false;          // -ow: owner, group and ACL
    bool save_streams = false;           // -os: the user. extended attributes
    bool make_volumes = false;           // -v (a size, or the free space): a multi-volume set
    VolumeSettings volumes;
    bool solid_per_volume = false;       // -sv: a new solid stream in every volume
};

// Runs one command on `archive` (absolute path). Reports to the host; fatal errors leave by
// ErrorExit after everything created has been removed.
void run_update(CommandHost& host, const AddSettings& settings, const std::filesystem::path& archive);

// The new archive comment the command gives: the -z file (501 and none when it cannot be
// read), the text typed in the comment window, or standard input for C without -z; at most
// kMaxCommentSize bytes. None: the archive keeps the comment it has.
std::optional<std::vector<std::uint8_t>> new_comment_text(CommandHost& host, const AddSettings& settings,
                                                          std::string_view display);

// The files and folders a move (M, -df) added, deleted in reverse scan order once the archive
// holding them is in place: an empty folder is removed, a file that cannot be deleted gives 514.
void delete_moved_files(CommandHost& host, std::string_view display,
                        const std::vector<std::filesystem::path>& added_paths);

// The compressed form of an archive comment (at most kMaxCommentSize bytes of `text`) as a
// CommentBlock; empty for an empty text.
std::vector<std::uint8_t> pack_comment_block(const std::vector<std::uint8_t>& text);

}  // namespace archiver::archive
