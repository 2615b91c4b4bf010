#include "client/exchange/archiver_invocation.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "client/exchange/tests/exchange_test_support.h"

namespace client::exchange {
namespace {

using namespace client::exchange::testing;

client::base::ClientSettings settingsFor(const QString& db)
{
    client::base::ClientSettings s;
    s.DB_Dir = db;
    s.Kelpak_Dir = kelpakDir();
    s.FTP_KOD_OBJ = QStringLiteral("123");
    s.FTP_KOD_STAN = QStringLiteral("4");
    s.FTP_KOD_DANPER = QStringLiteral("27");
    return s;
}

class ArchiverRuns : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        // Blanks and a leading dash in the folder: each must stay inside one argument.
        db = tmp_.path() + QStringLiteral("/DB folder -y");
        ASSERT_TRUE(QDir().mkpath(db));
        settings = settingsFor(db);
    }
    QTemporaryDir tmp_;
    QString db;
    client::base::ClientSettings settings;
};

TEST_F(ArchiverRuns, CommandLinesKeepEveryPathWhole)
{
    const ArchiverCommand pack = packValuesCommand(settings);
    EXPECT_EQ(pack.program, kelpakDir() + QStringLiteral("/Kelpak"));
    EXPECT_EQ(pack.arguments, (QStringList{QStringLiteral("a"), QStringLiteral("-ibck"), QStringLiteral("-ep"),
                                           db + QStringLiteral("/123_4_27.qza"), db + QStringLiteral("/Znachenie.*")}));
    // A name from a medium follows the DB folder's absolute path, so "-y x.qza" stays a file name.
    const ArchiverCommand unpack = unpackArchiveCommand(settings, QStringLiteral("-r upd.qza"));
    EXPECT_EQ(unpack.arguments, (QStringList{QStringLiteral("x"), QStringLiteral("-ibck"), QStringLiteral("-y"),
                                             db + QStringLiteral("/-r upd.qza"), QStringLiteral("*.*"), db}));
    // A relative DB folder is made absolute before it reaches the archiver.
    client::base::ClientSettings relative = settings;
    relative.DB_Dir = QStringLiteral("-db");
    EXPECT_TRUE(QFileInfo(unpackArchiveCommand(relative, QStringLiteral("u.qza")).arguments.last()).isAbsolute());
}

TEST_F(ArchiverRuns, PacksTheValueTablesUnderBareNamesAndAFreshArchiveEachTime)
{
    SKIP_UNLESS_KELPAK_PACKS();
    ASSERT_TRUE(writeAll(db + QStringLiteral("/ZNACHENIE.DB"), QByteArray(5000, 'v')));
    ASSERT_TRUE(writeAll(db + QStringLiteral("/znachenie.px"), "index"));
    ASSERT_TRUE(writeAll(db + QStringLiteral("/SORG.DB"), "not packed"));
    ASSERT_TRUE(writeAll(db + QStringLiteral("/older.QZA"), "stale archive"));

    PackResult first = packValues(settings);
    EXPECT_TRUE(first.is_made);
    EXPECT_EQ(first.archive_path, db + QStringLiteral("/123_4_27.qza"));
    EXPECT_FALSE(first.run.hasProblem()) << archiverProblemText(first.run).toStdString();
    EXPECT_EQ(archiveEntries(first.archive_path), (QStringList{QStringLiteral("ZNACHENIE.DB"), QStringLiteral("znachenie.px")}));
    EXPECT_FALSE(QFileInfo::exists(db + QStringLiteral("/older.QZA")));

    // The second run must not update the first archive: the index file is gone now.
    ASSERT_TRUE(QFile::remove(db + QStringLiteral("/znachenie.px")));
    PackResult second = packValues(settings);
    EXPECT_TRUE(second.is_made);
    EXPECT_EQ(archiveEntries(second.archive_path), QStringList{QStringLiteral("ZNACHENIE.DB")});
}

TEST_F(ArchiverRuns, UnpackingReplacesTablesWithoutAQuestion)
{
    ASSERT_TRUE(writeAll(db + QStringLiteral("/SORG.DB"), "old organisation"));
    ASSERT_TRUE(writeAll(db + QStringLiteral("/S_FORM.DB"), "old forms"));
    makeArchive(db + QStringLiteral("/upd ate.qza"),
                {{QStringLiteral("SORG.DB"), QByteArray("new organisation")}, {QStringLiteral("s_form.db"), QByteArray(3000, 'f')}},
                tmp_.path() + QStringLiteral("/scratch"));
    int idle_calls = 0;
    const ArchiverRun run = unpackArchive(settings, QStringLiteral("upd ate.qza"), true, [&] { ++idle_calls; });
    EXPECT_TRUE(run.is_finished);
    EXPECT_EQ(run.exit_code, 0) << run.output.toStdString();
    EXPECT_FALSE(run.hasProblem());
    EXPECT_EQ(readAll(db + QStringLiteral("/SORG.DB")), "new organisation");
    // The entry in another case replaced the table: it does not stand beside it.
    EXPECT_EQ(QDir(db).entryList({QStringLiteral("s_form.db")}, QDir::Files).size(), 1);
    EXPECT_EQ(readAll(QDir(db).filePath(QDir(db).entryList({QStringLiteral("s_form.db")}, QDir::Files).value(0))),
              QByteArray(3000, 'f'));
}

TEST_F(ArchiverRuns, UnpackWithoutWaitingStillUnpacks)
{
    makeArchive(db + QStringLiteral("/in.qza"), {{QStringLiteral("KLASIFIK.DB"), QByteArray("classifiers")}},
                tmp_.path() + QStringLiteral("/scratch"));
    const ArchiverRun run = unpackArchive(settings, QStringLiteral("in.qza"), false);
    EXPECT_TRUE(run.is_started);
    EXPECT_FALSE(run.is_finished);
    QDeadlineTimer deadline(60000);   // the file appears complete or not at all
    while (readAll(db + QStringLiteral("/KLASIFIK.DB")) != "classifiers" && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(readAll(db + QStringLiteral("/KLASIFIK.DB")), "classifiers");
}

TEST_F(ArchiverRuns, ProblemsOfTheArchiverAreToldNotHidden)
{
    // A damaged archive: the archiver's error level comes back with its meaning.
    ASSERT_TRUE(writeAll(db + QStringLiteral("/bad.qza"), "this is not an archive at all"));
    const ArchiverRun bad = unpackArchive(settings, QStringLiteral("bad.qza"), true);
    EXPECT_TRUE(bad.is_finished);
    EXPECT_NE(bad.exit_code, 0);
    EXPECT_TRUE(bad.hasProblem());
    EXPECT_TRUE(archiverProblemText(bad).contains(QStringLiteral("(код %1)").arg(bad.exit_code)));

    // No archiver in the archiver folder: nothing started, and the outgoing archive is not there.
    client::base::ClientSettings missing = settings;
    missing.Kelpak_Dir = tmp_.path() + QStringLiteral("/nowhere");
    const PackResult pack = packValues(missing);
    EXPECT_FALSE(pack.run.is_started);
    EXPECT_FALSE(pack.is_made);
    EXPECT_TRUE(archiverProblemText(pack.run).startsWith(QStringLiteral("Архіватор Kelpak не запущено")));
    EXPECT_EQ(errorLevelText(5), QStringLiteral("помилка запису"));

    // A received name that the archiver would read as a mask or a path is not handed over.
    for (const char* name : {"*.qza", "a?.qza", "../up.qza", "sub/up.qza", ""}) {
        SCOPED_TRACE(name);
        const ArchiverRun refused = unpackArchive(settings, QString::fromLatin1(name), true);
        EXPECT_FALSE(refused.is_started);
        EXPECT_TRUE(refused.hasProblem());
    }
    EXPECT_TRUE(isSafeArchiveName(QStringLiteral("update 2027 (2).qza")));
}

}  // namespace
}  // namespace client::exchange
