// Draws the drive-choice dialog into a PNG, with a flash drive chosen, for review:
//   exchange_screenshots OUT_DIR   (under xvfb-run, or with QT_QPA_PLATFORM=offscreen)
// With ZVIT_MEDIA set, also the dialog as the client shows it, on the last media folder.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>

#include "client/base/scripted_messages.h"
#include "client/exchange/ui/tdrive_form.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    client::base::ScriptedMessages messages;
    // The real mounted volumes, plus a flash drive so the label shows its kind.
    auto drives = [] {
        QList<platform::Drive> list = platform::mountedDrives();
        platform::Drive stick;
        stick.root = QStringLiteral("/media/buh/FLASH");
        stick.device = QStringLiteral("/dev/sdb1");
        stick.fs_type = QStringLiteral("vfat");
        stick.name = QStringLiteral("FLASH");
        list.push_back(stick);
        return list;
    };
    auto type_of = [](const QString& root) {
        return root.startsWith(QLatin1String("/media/")) ? platform::DriveType::Removable : platform::driveTypeOf(root);
    };
    client::exchange::TDrive_Form form(messages, nullptr, drives, type_of);
    form.show();
    app.processEvents();
    form.grab().save(out + QStringLiteral("/TDrive_Form.png"));
    QComboBox* box = form.driveBox();
    box->setCurrentIndex(box->count() - 1);
    app.processEvents();
    form.grab().save(out + QStringLiteral("/TDrive_Form_flash.png"));

    // As the client shows it: the mounted volumes and the ZVIT_MEDIA folders, the last chosen.
    if (!qEnvironmentVariableIsEmpty(client::exchange::kMediaFoldersVariable)) {
        client::exchange::TDrive_Form real(messages);
        real.show();
        real.driveBox()->setCurrentIndex(real.driveBox()->count() - 1);
        app.processEvents();
        real.grab().save(out + QStringLiteral("/TDrive_Form_media.png"));
    }
    return 0;
}
