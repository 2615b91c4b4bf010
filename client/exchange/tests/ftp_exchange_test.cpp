// The FTP exchange end to end against a real server: connecting, data requests and their
// numbering, the answer archive offered once and loaded with the real archiver, the values
// sent, and the names a hostile server may list.
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QVariant>

#include "client/exchange/tests/ftp_fixture.h"
#include "tools/zvitdb/demo_database.h"

namespace client::exchange {
namespace {

using client::base::mrNo;
using client::base::mrYes;
using testing::FtpFixture;
using testing::kWorkstation;
using testing::readAll;
using testing::writeAll;

const QString kCodesMissing = QStringLiteral(
    "Не заповнено поле \"Код організації\" або \"Код стану\" або \"Код періоду\". Вони заповняються у вікні "
    "\"Настройки\". Для того щоб їх заповнити, треба зателефонувати за номером вказаному у Інструкції.");
const QString kRequestDir = QStringLiteral("Otpravka/IN/") + kWorkstation;
const QString kAnswerDir = QStringLiteral("Otpravka/qza/") + kWorkstation;

using FtpExchangeTest = FtpFixture;

TEST_F(FtpExchangeTest, ConnectsWithTheSettingsReadAtEachConnect)
{
    // A wrong password in the settings file wins over the defaults file, and is never shown.
    writeSettings("FTP_Password=not-it-77\n");
    runAndWait([&] { exchange->connectToServer(); });
    EXPECT_FALSE(exchange->isConnected());
    EXPECT_FALSE(exchange->isPolling());
    EXPECT_EQ(messages.texts(), QStringList{kNoConnectionText});

    // Read again at the next press: the defaults file's login now applies.
    writeSettings({});
    connectNow();
    EXPECT_TRUE(exchange->isPolling());
    EXPECT_EQ(messages.texts().last(), QStringLiteral("Встановлено зв'язок з сервером."));
    for (const QString& t : messages.texts())
        EXPECT_FALSE(t.contains(QStringLiteral("not-it-77")) || t.contains(testing::kFtpPassword));
}

// The settings dialog's address mask pads each group with zeros; "010" must not read as octal 8.
TEST_F(FtpExchangeTest, AZeroPaddedAddressIsReadAsPlainNumbers)
{
    ASSERT_TRUE(writeAll(state.ini_path, "FTP_IP_Server=127.000.0.001\nFTP_Port=" + QByteArray::number(server.port) + "\n"));
    EXPECT_EQ(endpointFromSettings(state).host, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(writeAll(state.ini_path, "FTP_IP_Server=010.001.0.005\n"));
    EXPECT_EQ(endpointFromSettings(state).host, QStringLiteral("10.1.0.5"));
    EXPECT_EQ(endpointFromSettings(state).port, 21);
}

TEST_F(FtpExchangeTest, ServerDownOrTlsRequiredWithoutTlsIsNoConnection)
{
    writeSettings("FTP_TLS=1\n");
    runAndWait([&] { exchange->connectToServer(); });
    EXPECT_FALSE(exchange->isConnected());

    writeSettings({});
    server.stop();
    runAndWait([&] { exchange->connectToServer(); });
    EXPECT_FALSE(exchange->isConnected());
    EXPECT_EQ(messages.texts(), (QStringList{kNoConnectionText, kNoConnectionText}));
}

TEST_F(FtpExchangeTest, RequestsAreNumberedFromOneAndUploaded)
{
    connectNow();
    runAndWait([&] { exchange->requestData(); });
    runAndWait([&] { exchange->requestData(); });
    const QByteArray expected = "Kod_Obj=123\r\nKod_Stan=4\r\nKod_Danper=27\r\n";
    EXPECT_EQ(readAll(serverPath(kRequestDir + QStringLiteral("/001.ftp"))), expected);
    EXPECT_EQ(readAll(serverPath(kRequestDir + QStringLiteral("/002.ftp"))), expected);
    EXPECT_EQ(readAll(ftp + QStringLiteral("/Otpravka/002.ftp")), expected);
    EXPECT_TRUE(anyTextContains(QStringLiteral("Відправлення заявки завершилося. Номер заявки 002. Чекайте відповіді.")));
    EXPECT_EQ(wait.shown, 2);
}

TEST_F(FtpExchangeTest, AFailedRequestUploadDeletesTheLocalRequest)
{
    // A file where the workstation's folder should be: the folder cannot be made, the upload fails.
    ASSERT_TRUE(putOnServer(kRequestDir, "not a folder"));
    connectNow();
    runAndWait([&] { exchange->requestData(); });
    EXPECT_EQ(messages.texts().last(), kRequestUploadFailedText);
    EXPECT_FALSE(QFileInfo::exists(ftp + QStringLiteral("/Otpravka/001.ftp")));
    EXPECT_EQ(wait.shown, 0);
}

TEST_F(FtpExchangeTest, AnEmptyCodeBlocksBothCommands)
{
    connectNow();
    state.settings.FTP_KOD_STAN.clear();
    exchange->requestData();
    exchange->sendData();
    EXPECT_EQ(messages.texts().mid(1), (QStringList{kCodesMissing, kCodesMissing}));
    EXPECT_FALSE(QFileInfo::exists(serverPath(QStringLiteral("Otpravka"))));
    EXPECT_FALSE(QFileInfo::exists(serverPath(QStringLiteral("Priyom"))));
}

TEST_F(FtpExchangeTest, AnAnswerIsOfferedOnceAndNoKeepsIt)
{
    ASSERT_TRUE(putOnServer(kAnswerDir + QStringLiteral("/007.qza"), "archive bytes"));
    connectNow();
    exchange->setPollIntervalMs(3600000);   // the test ticks by hand
    // Listed, but not yet settled on the server: not taken at this tick.
    pollNow();
    EXPECT_FALSE(QFileInfo::exists(ftp + QStringLiteral("/Otpravka/007.qza")));

    exchange->setAnswerSettleMs(0);
    messages.script(client::base::mrOk);
    messages.script(mrNo);
    pollNow();
    const QStringList texts = messages.texts();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[1], QStringLiteral("Отримані дані по заявці №007 на прийом даних."));
    EXPECT_TRUE(texts[2].startsWith(QStringLiteral("Ви бажаєте ці дані внести до бази даних?")));
    EXPECT_EQ(readAll(ftp + QStringLiteral("/Otpravka/007.qza")), QByteArray("archive bytes"));
    EXPECT_FALSE(QFileInfo::exists(db + QStringLiteral("/007.qza")));

    pollNow();
    EXPECT_EQ(messages.texts().size(), 3);   // not offered again
    EXPECT_EQ(program_ends, 0);
}

// The organisation's database as the server answers it: the demo tables, with the values and
// the organisation's code changed, so the test sees which files came in.
std::map<QString, QByteArray> answerTables(const QString& scratch)
{
    EXPECT_TRUE(QDir().mkpath(scratch));
    tools::zvitdb::makeDemoDatabase(scratch);
    {
        client::data::TDM answer(scratch, QLocale(QLocale::Ukrainian, QLocale::Ukraine));
        answer.run(QStringLiteral("update ZNACHENIE set ZNACHENIE = 4242"));
        answer.run(QStringLiteral("update SORG set SOFT_NAME = '777' where SYS_NAME = 'Kod_Obj'"));
    }
    std::map<QString, QByteArray> files;
    for (const QString& name : {QStringLiteral("ZNACHENIE.DB"), QStringLiteral("SORG.DB")})
        files[name] = readAll(scratch + QLatin1Char('/') + name);
    return files;
}

QStringList filesIn(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    names.sort(Qt::CaseInsensitive);
    return names;
}

// The request's wait ends when its answer arrives; "Yes" copies the archive into the DB folder,
// the real archiver unpacks it aside and its tables replace the current ones, then the program
// ends.
TEST_F(FtpExchangeTest, YesInstallsTheAnswersTables)
{
    const std::map<QString, QByteArray> tables = answerTables(root + QStringLiteral("/answer"));
    const QString archive = root + QStringLiteral("/001.qza");
    testing::makeArchive(archive, tables, root + QStringLiteral("/scratch"));
    ASSERT_TRUE(QFileInfo::exists(archive));
    QStringList expected_files = filesIn(db);
    expected_files << QStringLiteral("001.qza");
    expected_files.sort(Qt::CaseInsensitive);
    connectNow();
    exchange->setAnswerSettleMs(0);
    exchange->setPollIntervalMs(50);
    wait.bound_ms = 60000;
    ASSERT_TRUE(putOnServer(kAnswerDir + QStringLiteral("/001.qza"), readAll(archive)));
    messages.script(client::base::mrOk);   // the request sent
    messages.script(client::base::mrOk);   // the answer announced
    messages.script(mrYes);
    runAndWait([&] { exchange->requestData(); });
    EXPECT_EQ(wait.closed, 1);
    EXPECT_EQ(program_ends, 1);
    EXPECT_EQ(messages.texts().last(),
              QStringLiteral("Копіювання даних завершилося. Для того щоб користуватися новими даними, потрібно перезапустити програму."));
    EXPECT_EQ(readAll(db + QStringLiteral("/ZNACHENIE.DB")), tables.at(QStringLiteral("ZNACHENIE.DB")));
    EXPECT_EQ(readAll(db + QStringLiteral("/SORG.DB")), tables.at(QStringLiteral("SORG.DB")));
    EXPECT_EQ(dm->run(QStringLiteral("select min(ZNACHENIE), max(ZNACHENIE) from ZNACHENIE")).rows.front(),
              (std::vector<QVariant>{4242.0, 4242.0}));
    EXPECT_EQ(filesIn(db), expected_files);   // nothing of the unpacking is left behind
    EXPECT_TRUE(QDir(db).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_FALSE(dm->isReleased());
    EXPECT_FALSE(exchange->isPolling());
}

// An answer was unpacked straight over the DB folder: a damaged ZNACHENIE.DB replaced the
// values, and a script or a work table it carried landed beside the tables. Only the sound
// reporting tables come in now; the refused one is named and the current one stays.
TEST_F(FtpExchangeTest, AnAnswerBringsOnlySoundTables)
{
    std::map<QString, QByteArray> files = answerTables(root + QStringLiteral("/answer"));
    // The file header stays, so it still reads as SQLite; everything behind it is noise.
    QByteArray& damaged = files[QStringLiteral("ZNACHENIE.DB")];
    for (qsizetype i = 100; i < damaged.size(); ++i)
        damaged[i] = static_cast<char>((i * 131) ^ 0x5a);
    files[QStringLiteral("evil.sh")] = "#!/bin/sh\nrm -rf ~\n";
    files[QStringLiteral("Temp.DB")] = files.at(QStringLiteral("SORG.DB"));
    files[QStringLiteral("SaveInt.frf")] = "layout from the server";
    const QString archive = root + QStringLiteral("/002.qza");
    testing::makeArchive(archive, files, root + QStringLiteral("/scratch"));
    const QByteArray values = readAll(db + QStringLiteral("/ZNACHENIE.DB"));
    const QByteArray layout = readAll(db + QStringLiteral("/SaveInt.frf"));
    QStringList expected_files = filesIn(db);
    expected_files << QStringLiteral("002.qza");
    expected_files.sort(Qt::CaseInsensitive);

    ASSERT_TRUE(putOnServer(kAnswerDir + QStringLiteral("/002.qza"), readAll(archive)));
    connectNow();
    exchange->setPollIntervalMs(3600000);
    exchange->setAnswerSettleMs(0);
    messages.script(client::base::mrOk);
    messages.script(mrYes);
    pollNow();
    EXPECT_EQ(program_ends, 1);
    EXPECT_EQ(readAll(db + QStringLiteral("/ZNACHENIE.DB")), values);
    EXPECT_EQ(readAll(db + QStringLiteral("/SORG.DB")), files.at(QStringLiteral("SORG.DB")));   // the rest came in
    EXPECT_EQ(readAll(db + QStringLiteral("/SaveInt.frf")), layout);
    EXPECT_EQ(filesIn(db), expected_files);
    EXPECT_TRUE(QDir(db).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(dm->run(QStringLiteral("select SOFT_NAME from SORG where SYS_NAME = 'Kod_Obj'")).rows.front().front().toString(),
              QStringLiteral("777"));

    const QString told = messages.texts().last();
    EXPECT_EQ(messages.shown().back().type, client::base::DialogType::Warning);
    EXPECT_TRUE(told.startsWith(QStringLiteral("Копіювання даних завершилося."))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("ZNACHENIE.DB: "))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral(", поточний файл залишено"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("SORG.DB")));
}

// Names that would leave the local folder or read as a switch are told once and never used.
TEST_F(FtpExchangeTest, HostileNamesAreSkippedAndToldOnce)
{
    ASSERT_TRUE(putOnServer(kAnswerDir + QStringLiteral("/005.qza"), "good"));
    ASSERT_TRUE(putOnServer(kAnswerDir + QStringLiteral("/.extra_names.json"),
                            R"(["..\\..\\x.qza", "/tmp/x.qza", "-x.qza", "bad\nname.qza", "../up.qza"])"));
    const bool had_tmp_x = QFileInfo::exists(QStringLiteral("/tmp/x.qza"));
    connectNow();
    exchange->setPollIntervalMs(3600000);
    exchange->setAnswerSettleMs(0);
    pollNow();
    pollNow();
    const QStringList texts = messages.texts();
    ASSERT_EQ(texts.size(), 4) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts[1].contains(QStringLiteral("«-x.qza»")));
    // The server's text-mode listing turns the line break into a line end: the two halves are
    // plain names of files that are not there, so nothing is downloaded or offered for them.
    EXPECT_TRUE(texts[1].contains(QStringLiteral("«/tmp/x.qza»")));
    EXPECT_EQ(texts[2], QStringLiteral("Отримані дані по заявці №005 на прийом даних."));
    EXPECT_EQ(QDir(ftp + QStringLiteral("/Otpravka")).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("005.qza")});
    EXPECT_EQ(QDir(root).entryList(QDir::Files), QStringList());
    EXPECT_EQ(QFileInfo::exists(QStringLiteral("/tmp/x.qza")), had_tmp_x);
}

TEST_F(FtpExchangeTest, SendsThePackedValues)
{
    SKIP_UNLESS_KELPAK_PACKS();
    connectNow();
    runAndWait([&] { exchange->sendData(); });
    const QString sent = serverPath(QStringLiteral("Priyom/") + kWorkstation + QStringLiteral("/123_4_27.qza"));
    ASSERT_TRUE(QFileInfo::exists(sent)) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(readAll(sent), readAll(db + QStringLiteral("/123_4_27.qza")));
    EXPECT_EQ(messages.texts().last(), QStringLiteral("Відправлення даних завершилося."));
    EXPECT_FALSE(dm->isReleased());

    ASSERT_TRUE(QFile::remove(sent));
    ASSERT_TRUE(QDir(serverPath(QStringLiteral("Priyom/") + kWorkstation)).removeRecursively());
    ASSERT_TRUE(putOnServer(QStringLiteral("Priyom/") + kWorkstation, "not a folder"));
    runAndWait([&] { exchange->sendData(); });
    EXPECT_EQ(messages.texts().last(), kDataUploadFailedText);
}

}  // namespace
}  // namespace client::exchange
