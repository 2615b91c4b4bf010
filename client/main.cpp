// zvitprep, the reporting client. Options: --ini-dir DIR names the folder of Local_Ormena.ini
// (also the environment variable ZVIT_INI); without either it lies beside the program.
#include <QApplication>
#include <QLocale>

#include "client/shell/ui/client_application.h"
#include "client/shell/ui/qt_messages.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A workstation without a configured locale gets the Ukrainian one its users work in.
    if (QLocale::system().language() == QLocale::C)
        QLocale::setDefault(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
    const auto qt_texts = client::shell::installQtTranslations();
    client::shell::QtMessages messages;
    client::shell::ClientApplication client(app.arguments(), messages);
    if (!client.start())
        return 0;
    return app.exec();
}
