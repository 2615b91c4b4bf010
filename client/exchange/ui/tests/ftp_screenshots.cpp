// Draws the two FTP windows into PNG files for review, on a demo workstation in a temporary
// folder: the FTP window with the request window's button switched on, the request window's
// browser with an answer's organisation selected, and its "Нова заявка" page filled in.
//   ftp_screenshots OUT_DIR   (under xvfb-run, or with QT_QPA_PLATFORM=offscreen)
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "client/base/client_state.h"
#include "client/base/scripted_messages.h"
#include "client/data/tdm.h"
#include "client/exchange/ftp_exchange.h"
#include "client/exchange/ftp_requests.h"
#include "client/exchange/ftp_session.h"
#include "client/exchange/ui/tftp_main_form.h"
#include "client/exchange/ui/tftp_zapros_form.h"
#include "tools/zvitdb/demo_database.h"

namespace ex = client::exchange;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    QTemporaryDir tmp;
    const QString db = tmp.filePath(QStringLiteral("db")), ftp = tmp.filePath(QStringLiteral("ftp"));
    QDir().mkpath(db);
    tools::zvitdb::makeDemoDatabase(db);

    client::base::ClientState state;
    state.ini_path = tmp.filePath(QStringLiteral("Local_Ormena.ini"));
    QFile ini(state.ini_path);
    if (ini.open(QIODevice::WriteOnly))
        ini.write("FTP_IP_Server=10.0.0.1\nFTP_Zapros=1\n");
    ini.close();
    state.settings.DB_Dir = db;
    state.settings.FTP_Directory = ftp;
    state.workstation_id = QStringLiteral("305419896");

    client::base::ScriptedMessages messages;
    client::data::TDM dm(db, QLocale(QLocale::Ukrainian, QLocale::Ukraine));
    ex::FtpSession session;
    ex::FtpExchange exchange(dm, state, messages, session);
    ex::FtpRequests requests(state, messages, session);

    QDir().mkpath(requests.outFolder());
    QDir().mkpath(requests.inFolder());
    ex::writeKeyValueFile(QDir(requests.outFolder()).filePath(QStringLiteral("001.ftp")),
                          {{QStringLiteral("Short_Name_Obj"), QStringLiteral("Школа")}, {QStringLiteral("Nomer_Obj"), QStringLiteral("5")}});
    ex::KeyValues answer = {{QStringLiteral("Count_Predpr"), QStringLiteral("2")}};
    for (int k = 1; k <= 2; ++k)
        for (const ex::AnswerField& f : ex::kAnswerFields)
            answer.append({QString::number(k) + QString::fromUtf16(f.suffix), QStringLiteral("%1 / %2").arg(k).arg(QString::fromUtf16(f.caption))});
    ex::writeKeyValueFile(QDir(requests.inFolder()).filePath(QStringLiteral("001.ftp")), answer);

    ex::TFTP_Main_Form main_form(exchange, state, {}, {});
    main_form.show();
    app.processEvents();
    main_form.grab().save(out + QStringLiteral("/TFTP_Main_Form.png"));

    ex::TFTP_Zapros_Form zapros(requests, messages);
    zapros.show();
    QTreeWidget* tree = zapros.tree();
    tree->topLevelItem(0)->setExpanded(true);
    tree->topLevelItem(1)->setExpanded(true);
    QTreeWidgetItem* received = tree->topLevelItem(1)->child(0);
    received->setExpanded(true);
    tree->setCurrentItem(received->child(1));
    app.processEvents();
    zapros.grab().save(out + QStringLiteral("/TFTP_Zapros_Form.png"));

    zapros.pages()->setCurrentIndex(1);
    zapros.field(0)->setText(QStringLiteral("Лікарня №2"));
    zapros.field(2)->setText(QStringLiteral("01234567"));
    app.processEvents();
    zapros.grab().save(out + QStringLiteral("/TFTP_Zapros_Form_request.png"));
    return 0;
}
