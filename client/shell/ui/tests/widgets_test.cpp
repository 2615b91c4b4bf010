#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include "client/base/scripted_messages.h"
#include "client/data/tdm.h"
#include "client/shell/ui/client_application.h"
#include "client/shell/ui/localized_message_dlg.h"
#include "client/shell/ui/tmain_form.h"
#include "client/shell/ui/tnastory_form.h"
#include "client/shell/ui/twait_form.h"
#include "client/shell/ui/tzastavka_form.h"
#include "tools/zvitdb/demo_database.h"


using namespace client::base;
using namespace client::shell;

namespace {

template <class W = QWidget>
W* child(QWidget& parent, const char* name)
{
    W* w = parent.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

QByteArray fileText(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
}

}  // namespace

TEST(LocalizedMessageDlg, WarningInPresetOneHasUkrainianTitleIconAndButtons)
{
    const QString text = QStringLiteral("За зміною періоду звітності будуть знищені всі дані, введені раніше в форми звітності! Продовжити?");
    LocalizedDialog dlg(text, QString(), DialogType::Warning, msgDlgPreset(1), 0, Button::Yes | Button::No);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Увага"));
    ASSERT_NE(child<QLabel>(dlg, "Image"), nullptr);
    auto* yes = child<QPushButton>(dlg, "YES");
    auto* no = child<QPushButton>(dlg, "NO");
    ASSERT_TRUE(yes && no);
    EXPECT_EQ(yes->text(), QStringLiteral("Так"));
    EXPECT_EQ(no->text(), QStringLiteral("Hi"));
    EXPECT_EQ(dlg.findChildren<QPushButton*>().size(), 2);

    // The geometry is the layout rule applied to the measured text and the icon.
    auto* message = child<QLabel>(dlg, "Message");
    const QRect wrap(0, 0, QGuiApplication::primaryScreen()->geometry().width() / 2, 0);
    const QSize measured = QFontMetrics(dlg.font()).boundingRect(wrap, Qt::TextWordWrap, text).size();
    const DialogLayout expected = dialogLayout(measured, child<QLabel>(dlg, "Image")->size(), 2);
    EXPECT_EQ(dlg.size(), expected.client);
    EXPECT_EQ(message->geometry(), expected.message);
    EXPECT_EQ(yes->geometry(), expected.buttons[0]);
    EXPECT_EQ(no->geometry(), expected.buttons[1]);
    EXPECT_EQ(yes->width(), 96);
    EXPECT_EQ(message->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    EXPECT_EQ(dlg.palette().color(QPalette::Window), QColor(192, 192, 192));

    dlg.show();
    QTest::mouseClick(yes, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), mrYes);
    dlg.show();
    dlg.reject();   // Esc: No is the way out of a Yes/No question
    EXPECT_EQ(dlg.result(), mrNo);
}

TEST(LocalizedMessageDlg, OtherLettersGiveEnglishAndTitlesStayWhenGiven)
{
    TMsgDlgStyle style = msgDlgPreset(1);
    style.language = QLatin1Char('E');
    LocalizedDialog dlg(QStringLiteral("x"), QString(), DialogType::Confirmation, style, 0, Button::Ok | Button::Cancel);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Confirm"));
    EXPECT_EQ(child<QPushButton>(dlg, "OK")->text(), QStringLiteral("&OK"));
    EXPECT_EQ(child<QPushButton>(dlg, "CANCEL")->text(), QStringLiteral("&Cancel"));
    dlg.reject();
    EXPECT_EQ(dlg.result(), mrCancel);

    LocalizedDialog russian(QStringLiteral("x"), QStringLiteral("Своя"), DialogType::Custom, msgDlgPreset(2), 0, Button::Ok);
    EXPECT_EQ(russian.windowTitle(), QStringLiteral("Своя"));
    EXPECT_EQ(russian.findChild<QLabel*>(QStringLiteral("Image")), nullptr);
    EXPECT_EQ(child<QPushButton>(russian, "OK")->text(), QStringLiteral("Готово"));
    russian.reject();
    EXPECT_EQ(russian.result(), mrOk);   // OK without Cancel: Esc closes with OK
}

TEST(StartWindows, SplashAndWaitWindowLook)
{
    TZastavka_Form splash;
    EXPECT_EQ(splash.size(), QSize(546, 203));
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(splash.palette().color(QPalette::Window), QColor(153, 204, 204));
    auto* ok = child<QPushButton>(splash, "BitBtn1");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("ОК"));
    splash.show();
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(splash.result(), QDialog::Accepted);

    TWaitForm wait;
    EXPECT_EQ(wait.size(), QSize(197, 60));
    EXPECT_EQ(child<QLabel>(wait, "Label1")->text(), QStringLiteral("ЗАЧЕКАЙТЕ ..."));
}

class SettingsDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.ini_path = QDir(dir.path()).filePath(QStringLiteral("Local_Ormena.ini"));
        writeFile(state.ini_path, "Dir=/work\nLocPeriod=01.10.2026\nDB_Dir=/old\nFTP_IP_Server=  1.  2.3.  4\n");
        SettingsFile f;
        f.load(state.ini_path);
        state.settings = ClientSettings::read(f);
    }
    QTemporaryDir dir;
    ClientState state;
    ScriptedMessages messages;
};

TEST_F(SettingsDialog, SavesFieldsKeepsOtherLinesAndTakesFullAddresses)
{
    TNastory_Form dlg(state, messages);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Настройки"));
    dlg.show();
    auto* db = child<QLineEdit>(dlg, "DirectoryEdit1");
    auto* server = child<QLineEdit>(dlg, "MaskEdit1");
    ASSERT_TRUE(db && server);
    EXPECT_EQ(db->text(), QStringLiteral("/old"));
    EXPECT_EQ(server->text(), QStringLiteral("1.2.3.4"));   // the old padded value, blanks dropped
    db->setText(QStringLiteral("/new/db"));
    server->clear();
    QTest::keyClicks(server, QStringLiteral("10.20.30.40"));
    EXPECT_EQ(server->text(), QStringLiteral("10.20.30.40"));
    QTest::keyClicks(child<QLineEdit>(dlg, "Edit1"), QStringLiteral("1205"));
    QTest::mouseClick(child<QPushButton>(dlg, "BitBtn1"), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(messages.shown().empty());
    EXPECT_EQ(fileText(state.ini_path), QByteArray("Dir=/work\nLocPeriod=01.10.2026\nDB_Dir=/new/db\nFTP_IP_Server=10.20.30.40\nFTP_KOD_OBJ=1205\n"));
    EXPECT_EQ(state.settings.DB_Dir, QStringLiteral("/new/db"));
    EXPECT_EQ(state.settings.FTP_KOD_OBJ, QStringLiteral("1205"));
}

TEST_F(SettingsDialog, RefusesABrokenAddressAndCloseChangesNothing)
{
    const QByteArray before = fileText(state.ini_path);
    TNastory_Form dlg(state, messages);
    dlg.show();
    auto* server = child<QLineEdit>(dlg, "MaskEdit1");
    server->clear();
    QTest::keyClicks(server, QStringLiteral("10.20.30"));
    QTest::mouseClick(child<QPushButton>(dlg, "BitBtn1"), Qt::LeftButton);
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].type, DialogType::Warning);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(fileText(state.ini_path), before);

    child<QLineEdit>(dlg, "DirectoryEdit1")->setText(QStringLiteral("/elsewhere"));
    QTest::mouseClick(child<QPushButton>(dlg, "BitBtn2"), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(fileText(state.ini_path), before);
    EXPECT_EQ(state.settings.DB_Dir, QStringLiteral("/old"));
}

class Start : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = QDir(dir.path()).filePath(QStringLiteral("db"));
        kelpak = QDir(dir.path()).filePath(QStringLiteral("kelpak"));
        QDir().mkpath(kelpak);
        tools::zvitdb::makeDemoDatabase(db);
        writeFile(QDir(dir.path()).filePath(QStringLiteral("Local_Ormena.ini")),
                  "DB_Dir=" + db.toUtf8() + "\nKelpak_Dir=" + kelpak.toUtf8() + "\n");
        args = {QStringLiteral("zvitprep"), QStringLiteral("--ini-dir"), dir.path()};
    }
    QTemporaryDir dir;
    QString db, kelpak;
    QStringList args;
    ScriptedMessages messages;
};

TEST_F(Start, SplashWithoutOkEndsBeforeAnyWindow)
{
    ClientApplication client(args, messages, [] { return std::optional<std::uint32_t>(1u); });
    EXPECT_FALSE(client.start([](TZastavka_Form&) { return static_cast<int>(QDialog::Rejected); }));
    EXPECT_EQ(client.mainForm(), nullptr);
    EXPECT_EQ(client.dataModule(), nullptr);
    EXPECT_TRUE(client.creationOrder().isEmpty());
}

TEST_F(Start, CreatesEveryWindowOnceInOrderAndShowsTheDemo)
{
    ClientApplication client(args, messages, [] { return std::optional<std::uint32_t>(2147483648u); });
    ASSERT_TRUE(client.start([](TZastavka_Form&) { return static_cast<int>(QDialog::Accepted); }));
    EXPECT_EQ(client.creationOrder(),
              (QStringList{QStringLiteral("TMain_Form"), QStringLiteral("TDM"), QStringLiteral("TFTP_Main_Form"),
                           QStringLiteral("TFTP_Zapros_Form"), QStringLiteral("TfmProgress"), QStringLiteral("TProgrWord"),
                           QStringLiteral("TfmReportKontr"), QStringLiteral("TInput_Znach_Form"),
                           QStringLiteral("TVidatki_List_Form"), QStringLiteral("TVidatki_Find_Form"),
                           QStringLiteral("TNastory_Form"), QStringLiteral("TDrive_Form"), QStringLiteral("TWaitForm")}));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("ОРМЕНА"));
    EXPECT_EQ(client.state.workstation_id, QStringLiteral("2147483648"));
    EXPECT_TRUE(messages.shown().empty()) << messages.texts().join(QLatin1Char('\n')).toStdString();
    ASSERT_NE(client.mainForm(), nullptr);
    EXPECT_TRUE(client.mainForm()->isVisible());
    EXPECT_EQ(client.mainForm()->windowTitle(), QStringLiteral("Вибір форми"));
    EXPECT_EQ(child<QLabel>(*client.mainForm(), "Label7")->text(), QStringLiteral("01.10.2026"));

    // Closing the main window removes the filled template copies.
    writeFile(QDir(kelpak).filePath(QStringLiteral("7d.doc")), "x");
    writeFile(QDir(kelpak).filePath(QStringLiteral("Kelpak")), "x");
    client.mainForm()->close();
    EXPECT_EQ(QDir(kelpak).entryList(QDir::Files), QStringList{QStringLiteral("Kelpak")});
}

TEST_F(Start, ADbFolderSavedInTheDialogIsUsedAtOnce)
{
    ClientApplication client(args, messages, [] { return std::optional<std::uint32_t>(1u); });
    ASSERT_TRUE(client.start([](TZastavka_Form&) { return static_cast<int>(QDialog::Accepted); }));
    const QString other = QDir(dir.path()).filePath(QStringLiteral("other db"));
    tools::zvitdb::makeDemoDatabase(other);
    QTimer::singleShot(0, [&] {
        TNastory_Form& dlg = client.settingsDialog();
        dlg.findChild<QLineEdit*>(QStringLiteral("DirectoryEdit1"))->setText(other);
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
    });
    client.showSettingsDialog();
    EXPECT_EQ(client.state.settings.DB_Dir, other);
    EXPECT_EQ(client.dataModule()->databaseName(), other);
    EXPECT_TRUE(client.dataModule()->probe());

    // Closing it any other way changes nothing.
    QTimer::singleShot(0, [&] { client.settingsDialog().reject(); });
    client.showSettingsDialog();
    EXPECT_EQ(client.dataModule()->databaseName(), other);
}

// The standard dialogs (saving a check report as PDF, the folder pickers, the print preview)
// spoke English: "Look in:", "File name:", "Save", "Cancel".
TEST(QtTranslations, StandardDialogsSpeakUkrainian)
{
    std::unique_ptr<QTranslator> translator = client::shell::installQtTranslations();
    if (!translator)
        GTEST_SKIP() << "the Ukrainian translations of Qt are not installed (qt6-translations-l10n)";
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
    EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    QCoreApplication::removeTranslator(translator.get());
}
