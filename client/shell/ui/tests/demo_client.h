// The whole client started on a fresh demo database, for the programs that draw its windows.
#pragma once

#include <memory>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "client/base/messages.h"
#include "client/shell/ui/client_application.h"
#include "tools/zvitdb/demo_database.h"

namespace client::shell::testing {

struct DemoClient {
    QTemporaryDir work;
    std::unique_ptr<ClientApplication> client;

    // Past the splash to the main window; false when the start-up stopped.
    bool start(client::base::Messages& messages)
    {
        const QString db = QDir(work.path()).filePath(QStringLiteral("db"));
        tools::zvitdb::makeDemoDatabase(db);
        QFile ini(QDir(work.path()).filePath(QStringLiteral("Local_Ormena.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write("DB_Dir=" + db.toUtf8() + "\n");
        ini.close();
        client = std::make_unique<ClientApplication>(
            QStringList{QStringLiteral("zvitprep"), QStringLiteral("--ini-dir"), work.path()}, messages,
            [] { return std::optional<std::uint32_t>(1u); });
        return client->start([](TZastavka_Form&) { return static_cast<int>(QDialog::Accepted); });
    }
};

}  // namespace client::shell::testing
