// Installing what a received archive brings without letting it write into the DB folder: the
// archive is unpacked into a staging folder of its own inside the DB folder, and only the files
// the command admits are moved over their namesakes, each table checked first. Whatever else
// the archive holds (a work table, a script, a backup of the client's own) is deleted with the
// staging folder. The structure update and the FTP answer both go this way.
#pragma once

#include <functional>

#include <QFileInfo>
#include <QString>

#include "client/base/client_settings.h"
#include "client/exchange/archiver_invocation.h"
#include "client/exchange/file_copy.h"

namespace client::exchange {

// "ZNACHENIE.DB" holds the table ZNACHENIE.
QString tableNameOf(const QString& file_name);
// A table file: "*.db" in any case.
bool isTableFile(const QString& file_name);
// The file of one of the reporting database's tables (any case); the work table is none.
bool isReportingTableFile(const QString& file_name);

// Whether the delivered table `source` may replace `destination`: it opens as SQLite, its check
// says "ok" and it holds the table its name names. A damaged one is named in `report`, with the
// note that the current file stays.
bool isSoundTable(const QString& source, const QString& destination, CopyReport& report);

// Moves a staged file over its namesake of `db_dir` (the name on disk when it differs only in
// case). Both lie on one file system, so the file is replaced whole or not at all.
bool moveInto(const QString& source, const QString& db_dir, CopyReport& report);

// Moves every file of `staging_dir` that `admits` accepts into `db_dir`; a table file only when
// it is sound.
void moveAdmittedFiles(const QString& staging_dir, const QString& db_dir,
                       const std::function<bool(const QFileInfo&)>& admits, CopyReport& report);

// Unpacks `archive_name`, an archive of the DB folder, into a new staging folder inside the DB
// folder, waiting for the archiver; then calls `install` with the staging folder and removes
// it with whatever is left in it. A staging folder that cannot be made is reported as an
// archiver that did not start, and `install` is not called.
ArchiverRun unpackStaged(const client::base::ClientSettings& settings, const QString& archive_name,
                         const IdleCallback& idle, const std::function<void(const QString& staging_dir)>& install);

// The completion text: `done` alone when nothing failed, else followed by the archiver's
// problem and the failed files (the first ones, and how many more).
QString completionText(const QString& done, const CopyReport& report, const QString& archiver_problem = {});

}  // namespace client::exchange
