// Selection requests and answers: the request file, its upload and numbering, answers polled
// from the server and announced once, and what the request window's tree and list show.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "client/exchange/exchange_error.h"
#include "client/exchange/ftp_requests.h"
#include "client/exchange/tests/ftp_fixture.h"

namespace client::exchange {
namespace {

using testing::kWorkstation;
using testing::readAll;
using testing::writeAll;

class FtpRequestsTest : public testing::FtpFixture {
protected:
    // An answer file as the server writes it: code page 1251, CR LF.
    void writeAnswer(const QString& name, const KeyValues& lines)
    {
        ASSERT_TRUE(QDir().mkpath(requests->inFolder()));
        ASSERT_TRUE(writeKeyValueFile(QDir(requests->inFolder()).filePath(name), lines));
    }
};

TEST_F(FtpRequestsTest, OnlyFilledFieldsAreWrittenAndTheRequestIsUploaded)
{
    connectNow();
    SelectionRequest r;
    r.Short_Name_Obj = QStringLiteral("Школа");
    sendAndWait(r);
    r.Nomer_Obj = QStringLiteral("5");
    r.Nomer_Korpus = QStringLiteral("Б");
    sendAndWait(r);
    const QString remote = serverPath(QStringLiteral("Zamov/IN/") + kWorkstation);
    EXPECT_EQ(readAll(remote + QStringLiteral("/001.ftp")), toCp1251(QStringLiteral("Short_Name_Obj=Школа\r\n")));
    EXPECT_EQ(readAll(remote + QStringLiteral("/002.ftp")),
              toCp1251(QStringLiteral("Short_Name_Obj=Школа\r\nNomer_Obj=5\r\nNomer_Korpus=Б\r\n")));
    EXPECT_EQ(messages.texts().last(), QStringLiteral("Відправлення заявки завершилося"));
    EXPECT_TRUE(requests->isPolling());
    EXPECT_EQ(requests->requestNames(), (QStringList{QStringLiteral("001"), QStringLiteral("002")}));
    const QList<CaptionValue> rows = requests->requestRows(QStringLiteral("002"));
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows[0].caption, QStringLiteral("Назва підприємства"));
    EXPECT_EQ(rows[0].value, QStringLiteral("Школа"));
    EXPECT_EQ(rows[5].value, QStringLiteral("Б"));
    EXPECT_EQ(rows[6].value, QString());
}

TEST_F(FtpRequestsTest, AFailedUploadDeletesTheRequest)
{
    ASSERT_TRUE(putOnServer(QStringLiteral("Zamov/IN/") + kWorkstation, "not a folder"));
    connectNow();
    SelectionRequest r;
    r.Short_Name_Obj = QStringLiteral("X");
    sendAndWait(r);
    EXPECT_EQ(messages.texts().last(), kRequestUploadFailedText);
    EXPECT_TRUE(requests->requestNames().isEmpty());
}

TEST_F(FtpRequestsTest, AnswersAreDownloadedAndAnnouncedOnce)
{
    const QString out = QStringLiteral("Zamov/Out/") + kWorkstation;
    ASSERT_TRUE(putOnServer(out + QStringLiteral("/001.ftp"), toCp1251(QStringLiteral("Count_Predpr=0\r\n"))));
    ASSERT_TRUE(putOnServer(out + QStringLiteral("/readme.txt"), "not an answer"));
    ASSERT_TRUE(putOnServer(out + QStringLiteral("/.extra_names.json"), R"(["..\\evil.ftp"])"));
    connectNow();
    QStringList received;
    QObject::connect(requests.get(), &FtpRequests::answerReceived, [&](const QString& n) { received << n; });
    pollRequests();
    pollRequests();
    EXPECT_EQ(received, QStringList{QStringLiteral("001.ftp")});
    const QStringList texts = messages.texts();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_TRUE(texts[1].contains(QStringLiteral("«..\\evil.ftp»")));
    EXPECT_EQ(texts[2], QStringLiteral("Отримана відповідь на заявку 001.ftp."));
    EXPECT_EQ(requests->answerNames(), QStringList{QStringLiteral("001")});
    EXPECT_TRUE(requests->organisations(QStringLiteral("001")).isEmpty());
}

TEST_F(FtpRequestsTest, AnAnswerListsItsOrganisationsAndTheirFields)
{
    KeyValues lines = {{QStringLiteral("Count_Predpr"), QStringLiteral("3")}};
    for (int k = 1; k <= 3; ++k)
        for (const AnswerField& f : kAnswerFields)
            lines.append({QString::number(k) + QString::fromUtf16(f.suffix),
                          QStringLiteral("v%1 ").arg(k) + QString::fromUtf16(f.caption)});
    writeAnswer(QStringLiteral("004.ftp"), lines);
    EXPECT_EQ(requests->organisations(QStringLiteral("004")),
              (QStringList{QStringLiteral("v1 Назва №v1 Номер"), QStringLiteral("v2 Назва №v2 Номер"),
                           QStringLiteral("v3 Назва №v3 Номер")}));
    const QList<CaptionValue> rows = requests->organisationRows(QStringLiteral("004"), 3);
    ASSERT_EQ(rows.size(), 23);
    for (int i = 0; i < 23; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].caption, QString::fromUtf16(kAnswerFields[static_cast<std::size_t>(i)].caption));
        EXPECT_EQ(rows[i].value, QStringLiteral("v3 ") + rows[i].caption);
    }
    // The server's spelling of the seventh suffix is what the file holds.
    EXPECT_TRUE(readAll(QDir(requests->inFolder()).filePath(QStringLiteral("004.ftp")))
                    .contains(toCp1251(QStringLiteral("3@Орган госп управлыння (ЗКГНГ)=v3 Орган госп управління (ЗКГНГ)"))));

    writeAnswer(QStringLiteral("005.ftp"), {{QStringLiteral("Count_Predpr"), QStringLiteral("три")}});
    writeAnswer(QStringLiteral("006.ftp"), {{QStringLiteral("1@Назва"), QStringLiteral("x")}});
    EXPECT_THROW(requests->organisations(QStringLiteral("005")), ExchangeError);
    EXPECT_THROW(requests->organisations(QStringLiteral("006")), ExchangeError);
}

}  // namespace
}  // namespace client::exchange
