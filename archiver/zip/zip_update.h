// Creation and update of ZIP archives (A, U, F, M, D, and C for the comment) through libzip. The files come from
// the same ScanTree as for QZA (masks, -r, -x, -ep, -ap, -tn/-to), and the same rules decide
// what is added, replaced, kept and dropped (-u, -f, -as). Names are stored in UTF-8 with the
// general-purpose flag bit 11, modes as Unix external attributes, times as DOS times; methods
// 1..5 deflate at levels 1, 3, 6, 8 and 9, method 0 stores. With a password new entries are
// encrypted with AES-256. -z (or C's typed text) replaces the archive comment.
//
// libzip writes the new archive to a temporary file beside it and renames it into place only
// when it is complete, so a failure, a full disk or a cancel leaves the old archive as it was.
#pragma once

#include <filesystem>

#include "archiver/archive/command_host.h"
#include "archiver/archive/create.h"

namespace archiver::zip {

// The deflate level of one of the archiver's methods 1..5 (0 stores).
int deflate_level_of_method(int method);

void run_zip_update(archive::CommandHost& host, const archive::AddSettings& settings,
                    const std::filesystem::path& archive);

}  // namespace archiver::zip
