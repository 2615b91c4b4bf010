// FtpClient against a real server: the login, its failures, uploads of awkward sizes, folders
// made level by level, listings, downloads that leave nothing behind when they fail, and
// required TLS against a server without it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "client/exchange/ftp_client.h"
#include "client/exchange/tests/exchange_test_support.h"
#include "client/exchange/tests/ftp_test_server.h"

namespace client::exchange {
namespace {

using testing::FtpTestServer;
using testing::readAll;
using testing::writeAll;

const QString kUser = QStringLiteral("buh");
const QString kPassword = QStringLiteral("s3cret-Pa55");

class FtpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_UNLESS_FTP_SERVER();
        ASSERT_TRUE(tmp_.isValid());
        root = tmp_.filePath(QStringLiteral("server"));
        local = tmp_.filePath(QStringLiteral("local"));
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(QDir().mkpath(local));
        ASSERT_TRUE(server.start(root, kUser, kPassword)) << server.error.toStdString();
    }
    FtpEndpoint endpoint(const QString& password = kPassword) const
    {
        FtpEndpoint e;
        e.host = QStringLiteral("127.0.0.1");
        e.port = server.port;
        e.user = kUser;
        e.password = password;
        return e;
    }

    QTemporaryDir tmp_;
    QString root, local;
    FtpTestServer server;
};

TEST_F(FtpClientTest, ConnectsAndRefusesAWrongPasswordWithoutShowingIt)
{
    FtpClient good(endpoint());
    EXPECT_TRUE(good.connect().is_ok);

    FtpClient bad(endpoint(QStringLiteral("wrong-Pa55")));
    const FtpResult r = bad.connect();
    EXPECT_FALSE(r.is_ok);
    EXPECT_FALSE(r.error.contains(QStringLiteral("wrong-Pa55"))) << r.error.toStdString();
    EXPECT_FALSE(bad.urlOf(QStringLiteral("a/b"), false).contains(kUser));
}

TEST_F(FtpClientTest, ServerDownFailsSoon)
{
    FtpEndpoint e = endpoint();
    server.stop();   // its port now refuses connections
    FtpClient client(e);
    EXPECT_FALSE(client.connect().is_ok);
}

TEST_F(FtpClientTest, RequiredTlsFailsAgainstAServerWithoutIt)
{
    FtpEndpoint e = endpoint();
    e.is_tls_required = true;
    FtpClient client(e);
    const FtpResult r = client.connect();
    EXPECT_FALSE(r.is_ok);
    EXPECT_FALSE(r.error.isEmpty());
    // The same server in the clear answers, so it was the TLS rule that refused.
    e.is_tls_required = false;
    EXPECT_TRUE(FtpClient(e).connect().is_ok);
}

// Uploads end after the last block whatever its size: empty, one byte, exact multiples of
// 1024 and one past them arrive whole, in folders made one level at a time on the first go
// and again when they exist.
TEST_F(FtpClientTest, UploadsEveryByteIntoFoldersMadeLevelByLevel)
{
    FtpClient client(endpoint());
    for (int size : {0, 1, 1024, 4096, 4097, 300000}) {
        SCOPED_TRACE(size);
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131 + size) & 0xFF);
        const QString file = QDir(local).filePath(QStringLiteral("f%1.bin").arg(size));
        ASSERT_TRUE(writeAll(file, bytes));
        EXPECT_TRUE(client.makeDirectories(QStringLiteral("Otpravka/IN/12345")).is_ok);
        qint64 last_done = -1;
        const FtpResult r = client.upload(file, QStringLiteral("Otpravka/IN/12345/f%1.bin").arg(size),
                                          [&](qint64 done, qint64) {
                                              last_done = done;
                                              return true;
                                          });
        ASSERT_TRUE(r.is_ok) << r.error.toStdString();
        EXPECT_EQ(readAll(root + QStringLiteral("/Otpravka/IN/12345/f%1.bin").arg(size)), bytes);
        EXPECT_EQ(last_done, size);
    }
    // Server paths use "/": no file with backslashes in its name at the root.
    EXPECT_EQ(QDir(root).entryList(QDir::Files), QStringList());
}

TEST_F(FtpClientTest, UploadIntoAMissingFolderFails)
{
    const QString file = QDir(local).filePath(QStringLiteral("001.ftp"));
    ASSERT_TRUE(writeAll(file, "Kod_Obj=1\r\n"));
    EXPECT_FALSE(FtpClient(endpoint()).upload(file, QStringLiteral("Nowhere/001.ftp")).is_ok);
}

TEST_F(FtpClientTest, ListsAndDownloadsWithoutLeavingAPartialFile)
{
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Otpravka/qza/7")));
    ASSERT_TRUE(writeAll(root + QStringLiteral("/Otpravka/qza/7/007.qza"), QByteArray(5000, 'q')));
    ASSERT_TRUE(writeAll(root + QStringLiteral("/Otpravka/qza/7/008.QZA"), "x"));
    FtpClient client(endpoint());
    const FtpListing listing = client.list(QStringLiteral("Otpravka/qza/7"));
    ASSERT_TRUE(listing.result.is_ok) << listing.result.error.toStdString();
    QStringList names = listing.names;
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("007.qza"), QStringLiteral("008.QZA")}));
    EXPECT_FALSE(client.list(QStringLiteral("Otpravka/qza/8")).result.is_ok);

    const QString target = QDir(local).filePath(QStringLiteral("007.qza"));
    ASSERT_TRUE(client.download(QStringLiteral("Otpravka/qza/7/007.qza"), target).is_ok);
    EXPECT_EQ(readAll(target), QByteArray(5000, 'q'));
    // Refused when the local copy exists; a missing server file leaves nothing at all.
    EXPECT_FALSE(client.download(QStringLiteral("Otpravka/qza/7/007.qza"), target).is_ok);
    EXPECT_FALSE(client.download(QStringLiteral("Otpravka/qza/7/009.qza"), QDir(local).filePath(QStringLiteral("009.qza"))).is_ok);
    EXPECT_EQ(QDir(local).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("007.qza")});
}

TEST_F(FtpClientTest, ActiveModeTransfersToo)
{
    FtpEndpoint e = endpoint();
    e.is_active_mode = true;
    FtpClient client(e);
    const QString file = QDir(local).filePath(QStringLiteral("a.bin"));
    ASSERT_TRUE(writeAll(file, QByteArray(2048, 'a')));
    ASSERT_TRUE(client.makeDirectories(QStringLiteral("Priyom/1")).is_ok);
    const FtpResult r = client.upload(file, QStringLiteral("Priyom/1/a.bin"));
    ASSERT_TRUE(r.is_ok) << r.error.toStdString();
    EXPECT_EQ(readAll(root + QStringLiteral("/Priyom/1/a.bin")), QByteArray(2048, 'a'));
}

}  // namespace
}  // namespace client::exchange
