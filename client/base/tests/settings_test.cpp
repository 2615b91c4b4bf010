#include "client/base/client_settings.h"

#include <utility>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace client::base;

namespace {

QString write(const QTemporaryDir& dir, const QByteArray& content)
{
    const QString path = QDir(dir.path()).filePath(QString::fromLatin1(kSettingsFileName));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

QByteArray read(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

}  // namespace

TEST(SettingsFile, KeysByExactNameEmptyRemovesOthersStay)
{
    QTemporaryDir dir;
    const QString path = write(dir, "Dir=C:\\Ormena\r\n; note=kept\r\nDB_Dir=/srv/db=old\r\ndb_dir=lower\r\nLocPeriod=01.10.2026\r\n");
    SettingsFile f;
    ASSERT_TRUE(f.load(path));
    EXPECT_EQ(f.value(QStringLiteral("DB_Dir")), QStringLiteral("/srv/db=old"));   // up to the first "=" only
    EXPECT_EQ(f.value(QStringLiteral("db_dir")), QStringLiteral("lower"));         // names are exact
    EXPECT_EQ(f.value(QStringLiteral("FTP_KOD_OBJ")), QString());
    f.setValue(QStringLiteral("DB_Dir"), QStringLiteral("/srv/new"));
    f.setValue(QStringLiteral("Dir"), QString());
    f.setValue(QStringLiteral("FTP_KOD_OBJ"), QStringLiteral("1205"));
    ASSERT_TRUE(f.save(path));
    EXPECT_EQ(read(path), QByteArray("; note=kept\r\nDB_Dir=/srv/new\r\ndb_dir=lower\r\nLocPeriod=01.10.2026\r\nFTP_KOD_OBJ=1205\r\n"));
    EXPECT_FALSE(SettingsFile().load(QDir(dir.path()).filePath(QStringLiteral("missing.ini"))));
}

TEST(ClientSettings, ReadsItsValuesMissingOnesEmpty)
{
    QTemporaryDir dir;
    SettingsFile f;
    ASSERT_TRUE(f.load(write(dir, "DB_Dir=/d/db\nKelpak_Dir=/d/k\nFTP_IP_Server=  1.  2.3.  4\nFTP_KOD_STAN=1\n")));
    const ClientSettings s = ClientSettings::read(f);
    EXPECT_EQ(s.Dir, QString());
    EXPECT_EQ(s.DB_Dir, QStringLiteral("/d/db"));
    EXPECT_EQ(s.Kelpak_Dir, QStringLiteral("/d/k"));
    EXPECT_EQ(s.FTP_KOD_STAN, QStringLiteral("1"));
    EXPECT_EQ(s.FTP_IP_Server, QStringLiteral("1.2.3.4"));
    EXPECT_FALSE(s.DigitGrouping);
    for (const auto& [line, grouped] : {std::pair{"DigitGrouping=1\n", true}, {"DigitGrouping=0\n", false}, {"DigitGrouping=yes\n", false}}) {
        ASSERT_TRUE(f.load(write(dir, line)));
        EXPECT_EQ(ClientSettings::read(f).DigitGrouping, grouped) << line;
    }
}

TEST(ClientSettings, SettingsFolderFromCommandLineThenEnvironment)
{
    const QString program = QStringLiteral("/opt/zvit/bin");
    EXPECT_EQ(settingsFolder({QStringLiteral("zvitprep")}, {}, program), program);
    EXPECT_EQ(settingsFolder({QStringLiteral("zvitprep")}, QStringLiteral("/env"), program), QStringLiteral("/env"));
    EXPECT_EQ(settingsFolder({QStringLiteral("zvitprep"), QStringLiteral("--ini-dir"), QStringLiteral("/cli")}, QStringLiteral("/env"), program),
              QStringLiteral("/cli"));
    EXPECT_EQ(settingsFolder({QStringLiteral("zvitprep"), QStringLiteral("--ini-dir=/cli2")}, {}, program), QStringLiteral("/cli2"));
}

TEST(ClientSettings, FtpLoginFallsBackToTheDefaultsFile)
{
    QTemporaryDir dir;
    SettingsFile settings, defaults;
    settings.load(write(dir, "FTP_User=own\n"));
    const QString defaults_path = QDir(dir.path()).filePath(QString::fromLatin1(kDefaultsFileName));
    QFile::copy(QStringLiteral(ZVIT_BIN_DIR "/") + QString::fromLatin1(kDefaultsFileName), defaults_path);
    ASSERT_TRUE(defaults.load(defaults_path));
    const FtpLogin login = ftpLogin(settings, defaults);
    EXPECT_EQ(login.user, QStringLiteral("own"));
    EXPECT_EQ(login.password, QStringLiteral("mirdale"));
    EXPECT_EQ(ftpLogin(SettingsFile(), defaults).user, QStringLiteral("fpycrf"));
}

struct AddressCase {
    const char* text;
    bool is_valid;
};
class ServerAddress : public ::testing::TestWithParam<AddressCase> {};
TEST_P(ServerAddress, TakesAnyIpv4OrHostName)
{
    EXPECT_EQ(isValidServerAddress(QString::fromLatin1(GetParam().text)), GetParam().is_valid) << GetParam().text;
}
INSTANTIATE_TEST_SUITE_P(Cases, ServerAddress,
                         ::testing::Values(AddressCase{"", true}, AddressCase{"10.20.30.40", true},
                                           AddressCase{"192.168.1.1", true}, AddressCase{"255.255.255.255", true},
                                           AddressCase{"1.2.3.4", true}, AddressCase{"ftp.ormena.example.ua", true},
                                           AddressCase{"localhost", true}, AddressCase{"10.20.30", false},
                                           AddressCase{"256.1.1.1", false}, AddressCase{"1.2.3.4.5", false},
                                           AddressCase{"1..2.3", false}, AddressCase{"-bad.example", false},
                                           AddressCase{"a b", false}, AddressCase{"0001.2.3.4", false}));

TEST(ServerAddress, PaddedOldValuesLoseTheirBlanks)
{
    EXPECT_EQ(normalizeServerAddress(QStringLiteral("  1.  2.3.  4")), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(normalizeServerAddress(QStringLiteral("192.168.1.100")), QStringLiteral("192.168.1.100"));
    EXPECT_EQ(normalizeServerAddress(QStringLiteral("   .   . .   ")), QString());
}
