// The request and answer files, request numbers, and which listed names are taken.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "client/exchange/ftp_files.h"
#include "client/exchange/tests/exchange_test_support.h"

namespace client::exchange {
namespace {

using testing::readAll;
using testing::writeAll;

TEST(RequestNumber, LowestFreeFromOneWithThreeDigits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(nextRequestNumber(dir.path()), QStringLiteral("001"));
    writeAll(dir.filePath(QStringLiteral("001.ftp")), "");
    writeAll(dir.filePath(QStringLiteral("003.FTP")), "");   // any case counts
    EXPECT_EQ(nextRequestNumber(dir.path()), QStringLiteral("002"));
    EXPECT_EQ(requestNumberText(999), QStringLiteral("999"));
    EXPECT_EQ(requestNumberText(1000), QStringLiteral("1000"));
}

TEST(KeyValueFile, Cp1251WithCrLfBothWays)
{
    const KeyValues lines = {{QStringLiteral("Short_Name_Obj"), QStringLiteral("Школа №5 «Ґанок» і Є")},
                             {QStringLiteral("Kod_ZKPO"), QStringLiteral("01234567")}};
    const QByteArray bytes = encodeKeyValues(lines);
    // "Ш" is 0xD8, "Ґ" 0xA5, "і" 0xB3, "Є" 0xAA, "«" 0xAB in code page 1251.
    EXPECT_EQ(bytes, QByteArray("Short_Name_Obj=\xD8\xEA\xEE\xEB\xE0 \xB9" "5 \xAB\xA5\xE0\xED\xEE\xEA\xBB \xB3 \xAA\r\n"
                                "Kod_ZKPO=01234567\r\n"));
    EXPECT_EQ(decodeKeyValues(bytes), lines);
    // A character the code page lacks becomes "?", and the rest survives.
    EXPECT_EQ(encodeKeyValues({{QStringLiteral("a"), QStringLiteral("x\u4e2dy")}}), QByteArray("a=x?y\r\n"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("001.ftp"));
    ASSERT_TRUE(writeKeyValueFile(path, lines));
    EXPECT_EQ(readAll(path), bytes);
    EXPECT_EQ(valueOf(readKeyValueFile(path), QStringLiteral("Kod_ZKPO")), QStringLiteral("01234567"));
    // Exact names only; a value may hold "=".
    const KeyValues tricky = decodeKeyValues("kod_zkpo=1\nKod_ZKPO=a=b\n");
    EXPECT_EQ(valueOf(tricky, QStringLiteral("Kod_ZKPO")), QStringLiteral("a=b"));
    EXPECT_EQ(valueOf(tricky, QStringLiteral("Count_Predpr")), QString());
}

TEST(ListedNames, OnlyPlainFileNamesWithTheExtensionAndNoLocalCopy)
{
    QTemporaryDir dir;
    writeAll(dir.filePath(QStringLiteral("001.qza")), "");
    const QStringList listed = {QStringLiteral("001.QZA"),       QStringLiteral("002.qza"),     QStringLiteral("readme.txt"),
                                QStringLiteral("..\\..\\x.qza"), QStringLiteral("/tmp/x.qza"),  QStringLiteral("-x.qza"),
                                QStringLiteral("bad\nname.qza"), QStringLiteral("..qza"),       QStringLiteral(".qza"),
                                QStringLiteral("a\rb.qza"),      QStringLiteral("c:x.qza"),     QStringLiteral("003.Qza")};
    const IncomingNames names = incomingNames(listed, QStringLiteral(".qza"), dir.path());
    EXPECT_EQ(names.fresh, (QStringList{QStringLiteral("002.qza"), QStringLiteral("003.Qza")}));
    EXPECT_EQ(names.rejected.size(), 8);
    EXPECT_EQ(printableName(QStringLiteral("bad\nname")), QStringLiteral("bad\\x0aname"));

    RejectedNames told;
    EXPECT_EQ(told.takeNew(names.rejected).size(), 8);
    EXPECT_TRUE(told.takeNew(names.rejected).isEmpty());
}

}  // namespace
}  // namespace client::exchange
