#include "client/exchange/archiver_invocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "client/exchange/file_copy.h"
#include "client/exchange/media.h"

namespace client::exchange {
namespace {

constexpr qsizetype kOutputTailSize = 4096;

// The DB folder as an absolute path, so that what follows it can never read as a switch.
QString absoluteFolder(const QString& folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

void keepTail(QString& output, const QByteArray& more)
{
    output += QString::fromUtf8(more);
    if (output.size() > kOutputTailSize)
        output = output.right(kOutputTailSize);
}

ArchiverRun refusedArchiveName(const QString& file_name)
{
    ArchiverRun refused;
    refused.start_error = QStringLiteral("неприпустиме ім'я архіву ") + file_name;
    return refused;
}

}  // namespace

bool ArchiverRun::hasProblem() const
{
    if (!is_started || is_crashed)
        return true;
    return is_finished && exit_code != 0;
}

QString archiverProgram(const QString& kelpak_dir)
{
    return joinPath(kelpak_dir, QStringLiteral("Kelpak"));
}

QString outgoingArchiveName(const client::base::ClientSettings& settings)
{
    return settings.FTP_KOD_OBJ + QLatin1Char('_') + settings.FTP_KOD_STAN + QLatin1Char('_') + settings.FTP_KOD_DANPER +
           QStringLiteral(".qza");
}

ArchiverCommand packValuesCommand(const client::base::ClientSettings& settings)
{
    const QString db = absoluteFolder(settings.DB_Dir);
    return {archiverProgram(settings.Kelpak_Dir),
            {QStringLiteral("a"), QStringLiteral("-ibck"), QStringLiteral("-ep"),
             joinPath(db, outgoingArchiveName(settings)), joinPath(db, QStringLiteral("Znachenie.*"))}};
}

ArchiverCommand unpackArchiveCommand(const client::base::ClientSettings& settings, const QString& file_name,
                                     const QString& destination_dir)
{
    const QString db = absoluteFolder(settings.DB_Dir);
    const QString destination = destination_dir.isEmpty() ? db : absoluteFolder(destination_dir);
    return {archiverProgram(settings.Kelpak_Dir),
            {QStringLiteral("x"), QStringLiteral("-ibck"), QStringLiteral("-y"), joinPath(db, file_name),
             QStringLiteral("*.*"), destination}};
}

ArchiverRun runArchiver(const ArchiverCommand& command, bool wait, const IdleCallback& idle)
{
    ArchiverRun run;
    if (!QFileInfo(command.program).isFile()) {
        run.start_error = QStringLiteral("немає програми ") + command.program;
        return run;
    }
    if (!wait) {
        run.is_started = QProcess::startDetached(command.program, command.arguments);
        if (!run.is_started)
            run.start_error = QStringLiteral("не вдалося запустити ") + command.program;
        return run;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.program, command.arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        run.start_error = process.errorString();
        return run;
    }
    run.is_started = true;
    // No time limit: stopping the archiver halfway would leave a table half written. The
    // output is drained as it comes so a talkative run never blocks on a full pipe.
    while (!process.waitForFinished(100)) {
        keepTail(run.output, process.readAll());
        if (process.state() == QProcess::NotRunning)
            break;
        if (idle)
            idle();
    }
    keepTail(run.output, process.readAll());
    run.is_finished = true;
    run.is_crashed = process.exitStatus() == QProcess::CrashExit;
    run.exit_code = run.is_crashed ? -1 : process.exitCode();
    return run;
}

QString errorLevelText(int level)
{
    switch (level) {
    case 0: return QStringLiteral("успішно");
    case 1: return QStringLiteral("попередження");
    case 2: return QStringLiteral("критична помилка");
    case 3: return QStringLiteral("помилка контрольної суми (CRC)");
    case 4: return QStringLiteral("архів захищено від змін");
    case 5: return QStringLiteral("помилка запису");
    case 6: return QStringLiteral("помилка відкриття або створення файла");
    case 7: return QStringLiteral("неправильний командний рядок");
    case 255: return QStringLiteral("перервано користувачем");
    default: return QStringLiteral("невідома помилка");
    }
}

QString archiverProblemText(const ArchiverRun& run)
{
    if (!run.hasProblem())
        return {};
    if (!run.is_started)
        return QStringLiteral("Архіватор Kelpak не запущено: ") + run.start_error;
    if (run.is_crashed)
        return QStringLiteral("Архіватор Kelpak аварійно завершив роботу.");
    QString text = QStringLiteral("Архіватор Kelpak повідомив: %1 (код %2).").arg(errorLevelText(run.exit_code)).arg(run.exit_code);
    const QString said = run.output.trimmed();
    if (!said.isEmpty()) {
        QStringList lines = said.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        while (lines.size() > 5)
            lines.removeFirst();
        text += QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    }
    return text;
}

PackResult packValues(const client::base::ClientSettings& settings, const IdleCallback& idle)
{
    const QString db = absoluteFolder(settings.DB_Dir);
    for (const QString& old : filesMatching(db, QStringLiteral("*.qza")))
        QFile::remove(joinPath(db, old));
    PackResult result;
    result.archive_path = joinPath(db, outgoingArchiveName(settings));
    result.run = runArchiver(packValuesCommand(settings), true, idle);
    result.is_made = QFileInfo(result.archive_path).isFile();
    return result;
}

bool isSafeArchiveName(const QString& file_name)
{
    static const QString kUnsafe = QStringLiteral("*?/\\");
    if (file_name.isEmpty() || file_name == QLatin1String(".") || file_name == QLatin1String(".."))
        return false;
    for (const QChar c : file_name)
        if (kUnsafe.contains(c))
            return false;
    return true;
}

ArchiverRun unpackArchive(const client::base::ClientSettings& settings, const QString& file_name, bool wait,
                          const IdleCallback& idle)
{
    if (!isSafeArchiveName(file_name))
        return refusedArchiveName(file_name);
    return runArchiver(unpackArchiveCommand(settings, file_name), wait, idle);
}

ArchiverRun unpackArchiveInto(const client::base::ClientSettings& settings, const QString& file_name,
                              const QString& destination_dir, const IdleCallback& idle)
{
    if (!isSafeArchiveName(file_name))
        return refusedArchiveName(file_name);
    return runArchiver(unpackArchiveCommand(settings, file_name, destination_dir), true, idle);
}

}  // namespace client::exchange
