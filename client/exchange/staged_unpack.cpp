#include "client/exchange/staged_unpack.h"

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "client/data/schema.h"
#include "client/data/tdm.h"
#include "client/exchange/media.h"

namespace client::exchange {

QString tableNameOf(const QString& file_name) { return QFileInfo(file_name).completeBaseName(); }

bool isTableFile(const QString& file_name) { return file_name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive); }

bool isReportingTableFile(const QString& file_name)
{
    return isTableFile(file_name) && client::data::findTableDef(tableNameOf(file_name)) != nullptr;
}

// A file of random bytes over ZNACHENIE.DB would make every later read fail: a damaged table is
// refused and the current file stays.
bool isSoundTable(const QString& source, const QString& destination, CopyReport& report)
{
    const QString problem = client::data::tableFileProblem(source, tableNameOf(source));
    if (problem.isEmpty())
        return true;
    report.fail(source, destination, problem + QStringLiteral(", поточний файл залишено"));
    return false;
}

bool moveInto(const QString& source, const QString& db_dir, CopyReport& report)
{
    const QString name = QFileInfo(source).fileName();
    QString target = findFileNoCase(db_dir, name);
    if (target.isEmpty())
        target = joinPath(db_dir, name);
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(source).toStdString()),
                            std::filesystem::path(QFile::encodeName(target).toStdString()), error);
    if (error) {
        report.fail(source, target, QString::fromLocal8Bit(error.message().c_str()));
        return false;
    }
    ++report.copied_count;
    return true;
}

void moveAdmittedFiles(const QString& staging_dir, const QString& db_dir,
                       const std::function<bool(const QFileInfo&)>& admits, CopyReport& report)
{
    // Links are never followed: an archive's entry is a plain file or nothing.
    const QFileInfoList staged = QDir(staging_dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& file : staged) {
        if (!admits(file))
            continue;
        if (isTableFile(file.fileName()) && !isSoundTable(file.absoluteFilePath(), joinPath(db_dir, file.fileName()), report))
            continue;
        moveInto(file.absoluteFilePath(), db_dir, report);
    }
}

ArchiverRun unpackStaged(const client::base::ClientSettings& settings, const QString& archive_name,
                         const IdleCallback& idle, const std::function<void(const QString& staging_dir)>& install)
{
    // Inside the DB folder, so each move is a rename on one file system; removed on return.
    QTemporaryDir staging(joinPath(settings.DB_Dir, QStringLiteral(".unpack-XXXXXX")));
    if (!staging.isValid()) {
        ArchiverRun run;
        run.start_error = QStringLiteral("не вдалося створити тимчасову папку в ") + settings.DB_Dir;
        return run;
    }
    ArchiverRun run = unpackArchiveInto(settings, archive_name, staging.path(), idle);
    install(staging.path());
    return run;
}

QString completionText(const QString& done, const CopyReport& report, const QString& archiver_problem)
{
    if (report.isClean() && archiver_problem.isEmpty())
        return done;
    QString text = done;
    if (!archiver_problem.isEmpty())
        text += QStringLiteral("\n\n") + archiver_problem;
    if (!report.isClean()) {
        // A read-only medium fails every file: the box names the first ones and counts the rest.
        constexpr qsizetype kShownFailures = 15;
        QStringList lines = report.lines();
        const qsizetype hidden = lines.size() - kShownFailures;
        if (hidden > 0) {
            lines = lines.mid(0, kShownFailures);
            lines << QStringLiteral("... і ще %1").arg(hidden);
        }
        text += QStringLiteral("\n\nНе виконано (%1):\n").arg(report.failures.size()) + lines.join(QLatin1Char('\n'));
    }
    return text;
}

}  // namespace client::exchange
