// Saves the start-up windows as PNG files for a look at their Ukrainian texts:
//   client_screenshots DIR     (under Xvfb, or on the offscreen platform)
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QPixmap>
#include <QTemporaryDir>

#include "client/base/scripted_messages.h"
#include "client/shell/ui/localized_message_dlg.h"
#include "client/shell/ui/tnastory_form.h"
#include "client/shell/ui/twait_form.h"
#include "client/shell/ui/tzastavka_form.h"


using namespace client::base;
using namespace client::shell;

namespace {

bool save(QWidget& w, const QString& dir, const char* name)
{
    w.show();
    QApplication::processEvents();
    const QString path = QDir(dir).filePath(QString::fromLatin1(name));
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    w.hide();
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(dir);

    bool ok = true;
    TZastavka_Form splash;
    ok &= save(splash, dir, "splash.png");

    ClientState state;
    state.settings.DB_Dir = QStringLiteral("/home/buh/ormena/db");
    state.settings.Kelpak_Dir = QStringLiteral("/home/buh/ormena/kelpak");
    state.settings.FTP_KOD_OBJ = QStringLiteral("1205");
    state.settings.FTP_KOD_STAN = QStringLiteral("1");
    state.settings.FTP_KOD_DANPER = QStringLiteral("45");
    state.settings.FTP_Directory = QStringLiteral("/home/buh/ormena/ftp");
    state.settings.FTP_IP_Server = QStringLiteral("10.20.30.40");
    ScriptedMessages messages;
    TNastory_Form settings(state, messages);
    ok &= save(settings, dir, "settings.png");

    LocalizedDialog question(QStringLiteral("За зміною періоду звітності будуть знищені всі дані, введені раніше в форми звітності! "
                                            "Продовжити?"),
                             QString(), DialogType::Warning, msgDlgPreset(1), 0, Button::Yes | Button::No);
    ok &= save(question, dir, "localized_message.png");

    TWaitForm wait;
    ok &= save(wait, dir, "wait.png");
    return ok ? 0 : 1;
}
