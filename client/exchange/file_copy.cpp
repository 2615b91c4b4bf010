#include "client/exchange/file_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace client::exchange {

QStringList CopyReport::lines() const
{
    QStringList out;
    for (const CopyFailure& f : failures)
        out << f.source + QStringLiteral(" -> ") + f.destination + QStringLiteral(": ") + f.reason;
    return out;
}

bool matchesMask(const QString& name, const QString& mask)
{
    // "*" and "?" only; every other character stands for itself, a "/" too.
    QString pattern = QStringLiteral("\\A");
    for (const QChar c : mask) {
        if (c == QLatin1Char('*'))
            pattern += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            pattern += QLatin1Char('.');
        else
            pattern += QRegularExpression::escape(QString(c));
    }
    pattern += QStringLiteral("\\z");
    const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re.match(name).hasMatch();
}

QString findFileNoCase(const QString& dir, const QString& name)
{
    const QDir d(dir);
    if (QFileInfo(d.filePath(name)).isFile())
        return d.filePath(name);
    for (const QString& entry : d.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return d.filePath(entry);
    return {};
}

QStringList filesMatching(const QString& dir, const QString& mask)
{
    QStringList names;
    for (const QString& entry : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (matchesMask(entry, mask))
            names << entry;
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

QString copyFile(const QString& source, const QString& destination)
{
    QFile in(source);
    if (!QFileInfo(source).isFile())
        return QStringLiteral("немає файла");
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    const QFileInfo target(destination);
    if (!target.dir().exists())
        return QStringLiteral("немає папки ") + target.path();
    const QString existing = findFileNoCase(target.path(), target.fileName());
    QSaveFile out(existing.isEmpty() ? destination : existing);
    // A read-only target is refused, as the reporting database's home platform refuses it; the caller
    // that must replace one (the instruction document) lifts the attribute first.
    if (!existing.isEmpty() && !(QFileInfo(existing).permissions() & QFileDevice::WriteOwner))
        return QStringLiteral("файл лише для читання");
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            return in.errorString();
        if (n == 0)
            break;
        // A write that fills the medium comes back short without an error of Qt's own ("Unknown
        // error"); what the system said is in errno then.
        errno = 0;
        if (out.write(buffer, n) != n)
            return errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : out.errorString();
    }
    if (!out.commit())
        return out.errorString();
    return {};
}

bool copyInto(const QString& source, const QString& destination, CopyReport& report)
{
    const QString reason = copyFile(source, destination);
    if (!reason.isEmpty()) {
        report.fail(source, destination, reason);
        return false;
    }
    ++report.copied_count;
    return true;
}

void copyFilesByMask(const QString& source_dir, const QString& destination_dir, const QString& mask,
                     CopyReport& report)
{
    const QDir from(source_dir);
    const QDir to(destination_dir);
    for (const QString& name : filesMatching(source_dir, mask))
        copyInto(from.filePath(name), to.filePath(name), report);
}

}  // namespace client::exchange
