// The two FTP windows on the offscreen platform, found by their object names: the FTP window's
// buttons follow the connection, and the request window's tree, list and "Відправити" work on
// the files and the server as the user sees them.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include "client/exchange/tests/ftp_fixture.h"
#include "client/exchange/ui/tftp_main_form.h"
#include "client/exchange/ui/tftp_zapros_form.h"

namespace client::exchange {
namespace {

using testing::FtpFixture;

using FtpWindows = FtpFixture;

TEST_F(FtpWindows, TheFtpWindowsButtonsFollowTheConnection)
{
    int settings_opened = 0;
    TFTP_Main_Form form(*exchange, state, [&] { ++settings_opened; }, {});
    form.show();
    EXPECT_TRUE(form.connectButton()->isEnabled());
    EXPECT_FALSE(form.receiveButton()->isEnabled());
    EXPECT_FALSE(form.sendButton()->isEnabled());
    EXPECT_FALSE(form.requestsButton()->isVisible());
    EXPECT_EQ(form.progressBar()->value(), 0);

    // The request window's button comes with its setting, read each time the window shows.
    writeSettings("FTP_Zapros=1\n");
    form.hide();
    form.show();
    EXPECT_TRUE(form.requestsButton()->isVisible());
    EXPECT_TRUE(form.requestsButton()->isEnabled());

    form.connectButton()->click();
    ASSERT_TRUE(testing::waitUntil([&] { return exchange->isConnected() && !exchange->isBusy(); }));
    EXPECT_FALSE(form.connectButton()->isEnabled());
    EXPECT_TRUE(form.receiveButton()->isEnabled());
    EXPECT_TRUE(form.sendButton()->isEnabled());
    form.findChild<QPushButton*>(QStringLiteral("BitBtn_Nastroyki"))->click();
    EXPECT_EQ(settings_opened, 1);
}

class RequestWindow : public FtpFixture {
protected:
    void SetUp() override
    {
        FtpFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        form = std::make_unique<TFTP_Zapros_Form>(*requests, messages);
        ASSERT_TRUE(QDir().mkpath(requests->outFolder()));
        ASSERT_TRUE(QDir().mkpath(requests->inFolder()));
    }
    void TearDown() override { form.reset(); }
    QTreeWidgetItem* top(int i) const { return form->tree()->topLevelItem(i); }
    QStringList childTexts(QTreeWidgetItem* item) const
    {
        QStringList texts;
        for (int i = 0; i < item->childCount(); ++i)
            texts << item->child(i)->text(0);
        return texts;
    }
    void answer(const QString& name, const KeyValues& lines)
    {
        ASSERT_TRUE(writeKeyValueFile(QDir(requests->inFolder()).filePath(name), lines));
    }

    std::unique_ptr<TFTP_Zapros_Form> form;
};

TEST_F(RequestWindow, TheTreeLoadsEachLevelOnceAndTheListShowsTheSelection)
{
    ASSERT_TRUE(writeKeyValueFile(QDir(requests->outFolder()).filePath(QStringLiteral("001.ftp")),
                                  {{QStringLiteral("Short_Name_Obj"), QStringLiteral("Школа")},
                                   {QStringLiteral("Nachalo"), QStringLiteral("01.10.2026")}}));
    KeyValues lines = {{QStringLiteral("Count_Predpr"), QStringLiteral("3")}};
    for (int k = 1; k <= 3; ++k) {
        lines.append({QStringLiteral("%1@Назва").arg(k), QStringLiteral("Орг%1").arg(k)});
        lines.append({QStringLiteral("%1@Номер").arg(k), QString::number(10 * k)});
        lines.append({QStringLiteral("%1@Орган госп управлыння (ЗКГНГ)").arg(k), QStringLiteral("орган %1").arg(k)});
    }
    answer(QStringLiteral("002.ftp"), lines);
    answer(QStringLiteral("003.ftp"), {{QStringLiteral("Count_Predpr"), QStringLiteral("0")}});
    answer(QStringLiteral("004.ftp"), {{QStringLiteral("Count_Predpr"), QStringLiteral("x")}});
    form->show();
    EXPECT_TRUE(requests->isPolling());

    ASSERT_EQ(form->tree()->topLevelItemCount(), 2);
    EXPECT_EQ(top(0)->text(0), QStringLiteral("Заявки"));
    EXPECT_EQ(childTexts(top(0)), QStringList{QStringLiteral("TEMP")});
    top(0)->setExpanded(true);
    top(0)->setExpanded(false);
    // A request written now shows only after "Обновлення".
    ASSERT_TRUE(writeKeyValueFile(QDir(requests->outFolder()).filePath(QStringLiteral("005.ftp")), {}));
    top(0)->setExpanded(true);
    EXPECT_EQ(childTexts(top(0)), QStringList{QStringLiteral("001")});
    form->tree()->setCurrentItem(top(0)->child(0));
    ASSERT_EQ(form->list()->topLevelItemCount(), 7);
    EXPECT_EQ(form->list()->topLevelItem(0)->text(1), QStringLiteral("Школа"));
    EXPECT_EQ(form->list()->topLevelItem(6)->text(0), QStringLiteral("Період для ввода даних"));
    EXPECT_EQ(form->list()->topLevelItem(6)->text(1), QStringLiteral("01.10.2026"));
    auto* choose = form->findChild<QToolButton*>(QStringLiteral("ToolButton2"));
    EXPECT_FALSE(choose->isEnabled());

    top(1)->setExpanded(true);
    EXPECT_EQ(childTexts(top(1)), (QStringList{QStringLiteral("002"), QStringLiteral("003"), QStringLiteral("004")}));
    QTreeWidgetItem* a = top(1)->child(0);
    a->setExpanded(true);
    EXPECT_EQ(childTexts(a), (QStringList{QStringLiteral("Орг1 №10"), QStringLiteral("Орг2 №20"), QStringLiteral("Орг3 №30")}));
    form->tree()->setCurrentItem(a->child(2));
    ASSERT_EQ(form->list()->topLevelItemCount(), 23);
    EXPECT_EQ(form->list()->topLevelItem(0)->text(1), QStringLiteral("Орг3"));
    EXPECT_EQ(form->list()->topLevelItem(6)->text(0), QStringLiteral("Орган госп управління (ЗКГНГ)"));
    EXPECT_EQ(form->list()->topLevelItem(6)->text(1), QStringLiteral("орган 3"));
    EXPECT_TRUE(choose->isEnabled());

    top(1)->child(1)->setExpanded(true);
    EXPECT_EQ(top(1)->child(1)->childCount(), 0);
    top(1)->child(2)->setExpanded(true);
    EXPECT_TRUE(messages.texts().last().contains(QStringLiteral("Count_Predpr")));

    form->findChild<QToolButton*>(QStringLiteral("ToolButton1"))->click();
    top(0)->setExpanded(true);
    EXPECT_EQ(childTexts(top(0)), (QStringList{QStringLiteral("001"), QStringLiteral("005")}));
}

TEST_F(RequestWindow, EitherSendButtonUploadsTheFilledFields)
{
    connectNow();
    form->show();
    EXPECT_TRUE(form->field(0)->text().isEmpty());
    form->field(0)->setText(QStringLiteral("Лікарня"));
    runUntil(requests.get(), &FtpRequests::finished, [&] { form->findChild<QPushButton*>(QStringLiteral("Button2"))->click(); });
    EXPECT_EQ(testing::readAll(serverPath(QStringLiteral("Zamov/IN/") + testing::kWorkstation + QStringLiteral("/001.ftp"))),
              toCp1251(QStringLiteral("Short_Name_Obj=Лікарня\r\n")));
    EXPECT_EQ(messages.texts().last(), QStringLiteral("Відправлення заявки завершилося"));
}

}  // namespace
}  // namespace client::exchange
