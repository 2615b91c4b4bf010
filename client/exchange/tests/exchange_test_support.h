// Shared pieces of the exchange tests: the real Kelpak, a way to make archives with it (or,
// until its "a" command exists, with the test writer of stored entries), its listing parsed into
// entry names, and small file helpers.
#pragma once

#include <map>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "archiver/testing/archive_writer.h"

namespace client::exchange::testing {

inline QString kelpakDir() { return QStringLiteral(ZVIT_BIN_DIR); }
inline QString kelpakPath() { return kelpakDir() + QStringLiteral("/Kelpak"); }

struct Ran {
    int exit_code = -1;
    QString output;
};
inline Ran runKelpak(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(kelpakPath(), args, QIODevice::ReadOnly);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// Whether this Kelpak has the "a" command yet; it says "命令“A”尚不可用" (usage level) until then.
inline bool kelpakCanPack()
{
    static const bool can = [] {
        const QString probe = QDir::tempPath() + QStringLiteral("/kelpak-a-probe-%1").arg(QCoreApplication::applicationPid());
        QDir().mkpath(probe);
        const Ran r = runKelpak({QStringLiteral("a"), QStringLiteral("-ibck"), probe + QStringLiteral("/p.qza"),
                                 probe + QStringLiteral("/none.*")});
        QDir(probe).removeRecursively();
        return !(r.exit_code == 7 && r.output.contains(QStringLiteral("尚不可用")));
    }();
    return can;
}
#define SKIP_UNLESS_KELPAK_PACKS()                                                                   \
    do {                                                                                            \
        if (!::client::exchange::testing::kelpakCanPack())                                          \
            GTEST_SKIP() << "Kelpak reports its command \"a\" as not yet available";               \
    } while (0)

// Entry names of an archive from "Kelpak l": the name is the last column of each row between the
// two rules.
inline QStringList archiveEntries(const QString& archive)
{
    const Ran r = runKelpak({QStringLiteral("l"), archive});
    QStringList names;
    static const QRegularExpression row(QStringLiteral("^\\s*\\d+\\s+\\d+\\s+\\d+%\\s+\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d  (.+)$"));
    for (const QString& line : r.output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch())
            names << m.captured(1).trimmed();
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An archive holding `files` (name -> contents) under their bare names: made by Kelpak when it
// packs, else written with stored entries.
inline void makeArchive(const QString& archive, const std::map<QString, QByteArray>& files, const QString& scratch)
{
    if (kelpakCanPack()) {
        QDir().mkpath(scratch);
        QStringList args = {QStringLiteral("a"), QStringLiteral("-ibck"), QStringLiteral("-ep"), archive};
        for (const auto& [name, bytes] : files) {
            writeAll(scratch + QLatin1Char('/') + name, bytes);
            args << scratch + QLatin1Char('/') + name;
        }
        runKelpak(args);
        return;
    }
    archiver::testing::ArchiveWriter writer;
    for (const auto& [name, bytes] : files) {
        archiver::testing::TestEntry e;
        e.name = name.toStdString();
        e.data.assign(bytes.begin(), bytes.end());
        writer.add(e);
    }
    writer.write(archive.toStdString());
}

}  // namespace client::exchange::testing
