// Starting the archiver Kelpak for the two jobs the client gives it: packing the value table
// ("a -ibck -ep") and unpacking a received archive over the DB folder ("x -ibck -y"). The program
// is started through QProcess with an argument list and no shell, so a blank or a quote in a
// folder or file name can never split an argument or turn a name into a switch; every name from a
// medium or a server is passed behind the DB folder's absolute path.
//
// The client judges the outcome by what it finds on disk; the exit code (the archiver's error
// level) and the archiver's last words are kept as well, so the user is told when it reported
// a problem.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>

#include "client/base/client_settings.h"

namespace client::exchange {

struct ArchiverCommand {
    QString program;         // Kelpak_Dir/Kelpak
    QStringList arguments;   // without quotation marks: QProcess hands each over whole
};

// Kelpak_Dir + "/Kelpak".
QString archiverProgram(const QString& kelpak_dir);
// FTP_KOD_OBJ_FTP_KOD_STAN_FTP_KOD_DANPER.qza, e.g. 123_4_27.qza.
QString outgoingArchiveName(const client::base::ClientSettings& settings);

// a -ibck -ep DB/<outgoing> DB/Znachenie.*
ArchiverCommand packValuesCommand(const client::base::ClientSettings& settings);
// x -ibck -y DB/<file_name> *.* DB (or `destination_dir` when one is given)
ArchiverCommand unpackArchiveCommand(const client::base::ClientSettings& settings, const QString& file_name,
                                     const QString& destination_dir = {});

struct ArchiverRun {
    bool is_started = false;
    bool is_finished = false;   // false for a run that was not waited for
    bool is_crashed = false;
    int exit_code = -1;         // the archiver's error level once finished
    QString start_error;        // why it could not be started
    QString output;             // the tail of what it printed (stdout and stderr together)

    // True when there is something to tell the user: not started, crashed, or an error level
    // other than 0.
    bool hasProblem() const;
};

// Called while the client waits for the archiver, about ten times a second, so a window can
// keep painting.
using IdleCallback = std::function<void()>;

// Starts the command. With `wait`, returns once the archiver has ended; otherwise it is started
// detached and the run reports only whether it started.
ArchiverRun runArchiver(const ArchiverCommand& command, bool wait, const IdleCallback& idle = {});

// The Ukrainian meaning of an error level ("помилка запису", ...).
QString errorLevelText(int level);
// The text for the user about a run with a problem; empty when there is none.
QString archiverProblemText(const ArchiverRun& run);

struct PackResult {
    QString archive_path;   // DB/<outgoing>
    bool is_made = false;   // the archive exists after the run
    ArchiverRun run;
};
// Pack values: every "*.qza" of the DB folder is deleted first (a failed delete is ignored), so
// the archive is made anew; then the archiver runs and is waited for.
PackResult packValues(const client::base::ClientSettings& settings, const IdleCallback& idle = {});

// Whether a received archive's name can be handed to the archiver: a bare file name, without
// "*" or "?" (the archiver expands those, and would unpack other archives of the DB folder).
bool isSafeArchiveName(const QString& file_name);

// Unpack archive: `file_name` is an archive in the DB folder, unpacked over it; an unsafe name is
// not started. The client's commands unpack through unpackArchiveInto instead (staged_unpack.h).
ArchiverRun unpackArchive(const client::base::ClientSettings& settings, const QString& file_name, bool wait,
                          const IdleCallback& idle = {});
// The same into another folder, waited for: the structure update unpacks into a staging folder
// and takes from it only what an update may bring.
ArchiverRun unpackArchiveInto(const client::base::ClientSettings& settings, const QString& file_name,
                              const QString& destination_dir, const IdleCallback& idle = {});

}  // namespace client::exchange
