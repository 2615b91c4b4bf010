// zvitdb: makes database folders for the client.
//   zvitdb init DIR   the empty tables (those missing are made; existing ones are kept)
//   zvitdb demo DIR   a realistic demo database; DIR must hold no table yet
#include <cstdio>

#include <QCoreApplication>
#include <QDir>

#include "client/data/db_error.h"
#include "tools/zvitdb/demo_database.h"

namespace {

int usage()
{
    std::fputs("usage: zvitdb init DIR | zvitdb demo DIR\n"
               "  init  makes the empty tables of the reporting database in DIR\n"
               "  demo  makes a demo database (forms, classifiers, formulas, values) in DIR\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return usage();
    const QString dir = QDir(args[2]).absolutePath();
    try {
        if (args[1] == QLatin1String("init")) {
            const QStringList made = tools::zvitdb::makeEmptyDatabase(dir);
            std::printf("%s: %lld tables made\n", qPrintable(dir), static_cast<long long>(made.size()));
        } else if (args[1] == QLatin1String("demo")) {
            tools::zvitdb::makeDemoDatabase(dir);
            std::printf("%s: demo database made\n", qPrintable(dir));
        } else {
            return usage();
        }
    } catch (const client::data::DbError& e) {
        std::fprintf(stderr, "zvitdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
