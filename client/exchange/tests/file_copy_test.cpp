#include "client/exchange/file_copy.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "client/exchange/tests/exchange_test_support.h"

namespace client::exchange {
namespace {

using client::exchange::testing::readAll;
using client::exchange::testing::writeAll;

TEST(FileCopy, MasksIgnoreCase)
{
    EXPECT_TRUE(matchesMask(QStringLiteral("ZNACHENIE.DB"), QStringLiteral("Znachenie.*")));
    EXPECT_TRUE(matchesMask(QStringLiteral("sorg.db"), QStringLiteral("*.DB")));
    EXPECT_TRUE(matchesMask(QStringLiteral("Form.Px"), QStringLiteral("*.PX")));
    EXPECT_FALSE(matchesMask(QStringLiteral("SORG.DB-journal"), QStringLiteral("*.db")));
    EXPECT_FALSE(matchesMask(QStringLiteral("a.doc.bak"), QStringLiteral("*.doc")));
}

TEST(FileCopy, ReplacesTheFileWhoseNameDiffersInCaseAndReportsFailures)
{
    QTemporaryDir tmp;
    const QString from = tmp.path() + QStringLiteral("/from"), to = tmp.path() + QStringLiteral("/to");
    ASSERT_TRUE(QDir().mkpath(from) && QDir().mkpath(to));
    writeAll(from + QStringLiteral("/SORG.DB"), "new");
    writeAll(from + QStringLiteral("/s_form.db"), "forms");
    writeAll(from + QStringLiteral("/notes.txt"), "not matched");
    QDir().mkpath(from + QStringLiteral("/folder.db"));   // a folder is never copied
    writeAll(to + QStringLiteral("/sorg.db"), "old");
    QDir().mkpath(to + QStringLiteral("/s_form.db"));     // a folder in the way: that copy fails

    CopyReport report;
    copyFilesByMask(from, to, QStringLiteral("*.DB"), report);
    EXPECT_EQ(report.copied_count, 1);
    EXPECT_EQ(readAll(to + QStringLiteral("/sorg.db")), "new");
    EXPECT_EQ(QDir(to).entryList(QDir::Files).size(), 1);   // no second SORG beside the first
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].source, from + QStringLiteral("/s_form.db"));

    CopyReport missing;
    EXPECT_FALSE(copyInto(from + QStringLiteral("/absent.db"), to + QStringLiteral("/absent.db"), missing));
    EXPECT_EQ(missing.lines(), QStringList{from + QStringLiteral("/absent.db -> ") + to + QStringLiteral("/absent.db: немає файлу")});
}

TEST(FileCopy, AReadOnlyTargetIsRefusedAndKept)
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + QStringLiteral("/a.doc"), dst = tmp.path() + QStringLiteral("/b.doc");
    writeAll(src, "new");
    writeAll(dst, "old");
    QFile::setPermissions(dst, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    EXPECT_FALSE(copyFile(src, dst).isEmpty());
    EXPECT_EQ(readAll(dst), "old");
}

// A medium that runs full during a copy used to be reported as "Unknown error"; the reason now
// is what the system said. A child process with a file size limit stands for the full medium
// (the write fails with EFBIG, as it fails with ENOSPC on a full one), and the old target stays.
TEST(FileCopy, AFailedWriteSaysWhatTheSystemSaid)
{
    QTemporaryDir tmp;
    const QString source = tmp.path() + QStringLiteral("/ZNACHENIE.DB"), target = tmp.path() + QStringLiteral("/to.DB");
    ASSERT_TRUE(writeAll(source, QByteArray(1 << 20, 'v')));
    ASSERT_TRUE(writeAll(target, "old"));
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("ZVIT_NAMED_TEMPORARIES", "1", 1);   // a named temporary, to see it go
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000};   // mid-chunk: a short write, then the error
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const QByteArray reason = copyFile(source, target).toUtf8();
        const ssize_t written = ::write(channel[1], reason.constData(), static_cast<size_t>(reason.size()));
        ::_exit(written == reason.size() ? 0 : 1);
    }
    ::close(channel[1]);
    QByteArray reason;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        reason.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(reason.toStdString(), std::string(std::strerror(EFBIG)));
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase),
              (QStringList{QStringLiteral("to.DB"), QStringLiteral("ZNACHENIE.DB")}));
}

// A copy onto a flash drive (FAT: no unnamed files) that was killed left its temporary beside
// the tables, and nothing removed it. Temporaries carry the process id there, and the next
// copy into the folder removes those of processes that are gone; the copy itself shows only
// under its name, and only when complete.
TEST(FileCopy, TheNextCopyRemovesAKilledCopysTemporary)
{
    QTemporaryDir tmp;
    const QString source = tmp.path() + QStringLiteral("/src.DB");
    const QString media = tmp.path() + QStringLiteral("/media");
    ASSERT_TRUE(QDir().mkpath(media));
    ASSERT_TRUE(writeAll(source, "values"));
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const QString stale = QStringLiteral(".ZNACHENIE.DB.kelpak-%1-0a1b2c").arg(gone);
    ASSERT_TRUE(writeAll(media + QLatin1Char('/') + stale, "half"));
    ::setenv("ZVIT_NAMED_TEMPORARIES", "1", 1);
    const QString reason = copyFile(source, media + QStringLiteral("/ZNACHENIE.DB"));
    ::unsetenv("ZVIT_NAMED_TEMPORARIES");
    EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
    EXPECT_EQ(QDir(media).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ZNACHENIE.DB")});
    EXPECT_EQ(readAll(media + QStringLiteral("/ZNACHENIE.DB")), "values");
}

}  // namespace
}  // namespace client::exchange
