// zvitprep, the reporting client. Options: --ini-dir DIR names the folder of Local_Ormena.ini
// (also the environment variable ZVIT_INI); without either it lies beside the program, or in
// the user's configuration folder (~/.config/zvit) once the program is installed.
#include <QApplication>
#include <QLocale>

#include <cstdio>
#include <cstring>

#include "client/shell/ui/client_application.h"
#include "client/shell/ui/qt_messages.h"

#ifndef ZVIT_VERSION
#define ZVIT_VERSION "0"
#endif

namespace {

constexpr const char* kUsage =
    "Використання: zvitprep [--ini-dir ТЕКА]\n"
    "Робоче місце підготовки звітності.\n"
    "\n"
    "  --ini-dir ТЕКА  тека файлу налаштувань Local_Ormena.ini (також змінна ZVIT_INI)\n"
    "  --help          показати цю довідку\n"
    "  --version       показати версію\n";

// --help and --version answer on the console before any window system is needed, so they work
// over ssh and in scripts. Returns the exit code, or -1 to start the program.
int consoleAnswer(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ini-dir") == 0) {
            ++i;   // the folder name may itself read "--help"
            continue;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("zvitprep %s\n", ZVIT_VERSION);
            return 0;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const int code = consoleAnswer(argc, argv); code >= 0)
        return code;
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
