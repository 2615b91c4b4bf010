#include "client/exchange/file_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/temporary_file.h"

namespace client::exchange {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

struct FolderHandle {
    int fd;
    ~FolderHandle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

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
        return QStringLiteral("немає файлу");
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    const QFileInfo target(destination);
    if (!target.dir().exists())
        return QStringLiteral("немає папки ") + target.path();
    const QString existing = findFileNoCase(target.path(), target.fileName());
    // A read-only target is refused, as the reporting database's home platform refuses it; the caller
    // that must replace one (the instruction document) lifts the attribute first.
    if (!existing.isEmpty() && !(QFileInfo(existing).permissions() & QFileDevice::WriteOwner))
        return QStringLiteral("файл лише для читання");
    const FolderHandle folder{::open(QFile::encodeName(target.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    const int dir_fd = folder.fd;
    if (dir_fd < 0)
        return systemReason(errno);
    // The copy appears under its name only when complete: a flash drive pulled or a process
    // killed mid-copy leaves the old file and no temporary beside it (on FAT the temporary is
    // named after the process and the next copy into the folder removes it).
    const std::string name = QFile::encodeName(QFileInfo(existing.isEmpty() ? destination : existing).fileName()).toStdString();
    platform::TemporaryFile out;
    if (const int err = out.create(dir_fd, platform::temporary_stem(name)); err != 0)
        return systemReason(err);
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            return in.errorString();
        if (n == 0)
            break;
        for (qint64 done = 0; done < n;) {
            const ssize_t w = ::write(out.fd(), buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return systemReason(w < 0 ? errno : ENOSPC);   // a full medium: what the system said
            done += w;
        }
    }
    struct stat old{};
    const mode_t mode = !existing.isEmpty() && ::stat(QFile::encodeName(existing).constData(), &old) == 0
                            ? old.st_mode & 07777
                            : 0666 & ~platform::current_umask();
    if (::fchmod(out.fd(), mode) != 0 || ::fsync(out.fd()) != 0)
        return systemReason(errno);
    if (const int err = out.publish(dir_fd, name); err != 0)
        return systemReason(err);
    if (const int err = out.close(); err != 0)
        return systemReason(err);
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
