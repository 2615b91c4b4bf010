#include "client/exchange/file_copy.h"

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

}  // namespace
}  // namespace client::exchange
