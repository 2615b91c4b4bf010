// The exchange from the main window's buttons, with the whole client started on the demo: the
// structure update brings another organisation and period, the transfer and the return move the
// reporting through a ZVIT_MEDIA folder, and the main window shows each new state.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "client/base/scripted_messages.h"
#include "client/data/tdm.h"
#include "client/exchange/tests/exchange_test_support.h"
#include "client/exchange/tests/media_exchange_fixture.h"
#include "client/exchange/ui/exchange_commands.h"
#include "client/exchange/ui/tdrive_form.h"
#include "client/shell/ui/client_application.h"
#include "client/shell/ui/tmain_form.h"
#include "client/shell/ui/twait_form.h"
#include "client/shell/ui/tzastavka_form.h"
#include "tools/zvitdb/demo_database.h"

namespace client::exchange {
namespace {

using namespace client::exchange::testing;

TEST(MainWindow, StructureUpdateTransferAndReturnFromTheButtons)
{
    QTemporaryDir tmp;
    const QString root = tmp.path(), db = root + QStringLiteral("/db folder"), work = root + QStringLiteral("/work"),
                  flash = root + QStringLiteral("/flash"), ftp = root + QStringLiteral("/ftp");
    for (const QString& d : {db, work, flash, ftp})
        QDir().mkpath(d);
    tools::zvitdb::makeDemoDatabase(db);
    writeAll(root + QStringLiteral("/Local_Ormena.ini"),
             "Dir=" + work.toUtf8() + "\nDB_Dir=" + db.toUtf8() + "\nKelpak_Dir=" + kelpakDir().toUtf8() +
                 "\nFTP_Directory=" + ftp.toUtf8() + "\nFTP_KOD_OBJ=1205\nFTP_KOD_STAN=1\nFTP_KOD_DANPER=45\n");
    writeAll(ftp + QStringLiteral("/Local_Ormena.ini"), "FTP_KOD_OBJ=1205\n");

    // The department's archive: another organisation, the next period.
    const QString delivered = root + QStringLiteral("/delivered");
    tools::zvitdb::makeDemoDatabase(delivered);
    {
        client::data::TDM d(delivered);
        d.run(QStringLiteral("update SORG set SOFT_NAME = '777' where SYS_NAME = 'Kod_Obj'"));
        d.run(QStringLiteral("update DANPER set KOD_DANPER = 46, NACHALO = '2027-01-01'"));
        d.releaseFiles();
    }
    QDir().mkpath(flash + QStringLiteral("/LOrmena_Data/Out_Ormena_Files"));
    makeArchive(flash + QStringLiteral("/LOrmena_Data/Out_Ormena_Files/structures.qza"),
                {{QStringLiteral("SORG.DB"), readAll(delivered + QStringLiteral("/SORG.DB"))},
                 {QStringLiteral("DANPER.DB"), readAll(delivered + QStringLiteral("/DANPER.DB"))},
                 {QStringLiteral("Instrukcia_ROBOTA.doc"), QByteArray("instruction")}},
                root + QStringLiteral("/scratch"));

    qputenv("ZVIT_MEDIA", flash.toLocal8Bit());
    client::base::ScriptedMessages messages;
    client::shell::ClientApplication client({QStringLiteral("zvitprep"), QStringLiteral("--ini-dir"), root}, messages,
                                            [] { return std::optional<std::uint32_t>(1u); });
    ASSERT_TRUE(client.start([](client::shell::TZastavka_Form&) { return static_cast<int>(QDialog::Accepted); }));
    client::shell::TMain_Form& main = *client.mainForm();
    EXPECT_EQ(main.findChild<QLabel*>(QStringLiteral("Label7"))->text(), QStringLiteral("01.10.2026"));
    ASSERT_NE(client.exchange(), nullptr);
    EXPECT_EQ(client.exchange()->driveForm().objectName(), QStringLiteral("TDrive_Form"));
    client.exchange()->setPause(nullptr);
    // The user picks the folder that ZVIT_MEDIA offers as a flash drive, and presses "Ок".
    TDrive_Form& drive_form = client.exchange()->driveForm();
    const auto pickFlash = [&] {
        auto* timer = new QTimer(&drive_form);
        QObject::connect(timer, &QTimer::timeout, &drive_form, [timer, &drive_form, flash] {
            if (!drive_form.isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            QComboBox* box = drive_form.driveBox();
            box->setCurrentIndex(box->findData(flash));
            drive_form.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        });
        timer->start(10);
    };

    auto* update = main.findChild<QPushButton*>(QStringLiteral("BitBtn_Onovlennya"));
    ASSERT_TRUE(update && update->isEnabled());
    messages.script(client::base::mrYes);
    messages.script(client::base::mrYes);
    pickFlash();
    update->click();
    EXPECT_EQ(messages.texts().back(), QStringLiteral("Копіювання даних завершилося.")) << messages.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(main.findChild<QLabel*>(QStringLiteral("Label7"))->text(), QStringLiteral("01.01.2027"));
    EXPECT_EQ(main.reportingContext().KodObj, 777);
    EXPECT_EQ(main.reportingContext().KodDanper, 46);
    EXPECT_EQ(main.reportingContext().local_period, QStringLiteral("01.01.2027"));
    EXPECT_FALSE(client.waitForm()->isVisible());

    // And the reporting goes out through "Передача даних".
    auto* transfer = main.findChild<QPushButton*>(QStringLiteral("BitBtn_Peredacha"));
    ASSERT_TRUE(transfer && transfer->isEnabled());
    messages.script(client::base::mrYes);
    messages.script(client::base::mrYes);
    pickFlash();
    transfer->click();
    EXPECT_EQ(messages.texts().back(), QStringLiteral("Формування вихідних даних закінчилося."));
    EXPECT_EQ(readAll(flash + QStringLiteral("/LOrmena_Data/In_Ormena_Files/SORG.DB")), readAll(db + QStringLiteral("/SORG.DB")));

    // The workstation's organisation changes; "Повернення звітності" brings the one on the medium
    // back, and the main window shows it.
    client.dataModule()->run(QStringLiteral("update SORG set SOFT_NAME = '555' where SYS_NAME = 'Kod_Obj'"));
    main.refresh();
    EXPECT_EQ(main.reportingContext().KodObj, 555);
    auto* back = main.findChild<QPushButton*>(QStringLiteral("BitBtn_Povernennya"));
    ASSERT_TRUE(back && back->isEnabled());
    messages.script(client::base::mrYes);
    messages.script(client::base::mrYes);
    pickFlash();
    back->click();
    EXPECT_EQ(messages.texts().back(), QStringLiteral("Копіювання даних завершилося."));
    EXPECT_EQ(main.reportingContext().KodObj, 777);
    EXPECT_FALSE(client.dataModule()->isReleased());
}

}  // namespace
}  // namespace client::exchange
