// A private copy of the demo database for one test: the demo is made once per test program
// and copied, because most tests write.
#pragma once

#include <memory>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "client/data/reporting_context.h"
#include "client/data/tdm.h"
#include "tools/zvitdb/demo_database.h"

namespace client::data::testing {

inline QString demoTemplateFolder()
{
    static QTemporaryDir folder;
    static const bool made = [] {
        tools::zvitdb::makeDemoDatabase(folder.path());
        return true;
    }();
    (void)made;
    return folder.path();
}

struct DemoCopy {
    QTemporaryDir dir;
    std::unique_ptr<TDM> dm;

    explicit DemoCopy(const QLocale& locale = QLocale(QLocale::Ukrainian, QLocale::Ukraine))
    {
        const QDir from(demoTemplateFolder());
        for (const QString& f : from.entryList(QDir::Files))
            QFile::copy(from.filePath(f), QDir(dir.path()).filePath(f));
        dm = std::make_unique<TDM>(dir.path(), locale);
    }
    QString path() const { return dir.path(); }
};

// The selection the demo's stored budget values belong to.
inline ValueKeys demoKeys(qint64 kod_form, qint64 kod_f = tools::zvitdb::kKodFGeneral)
{
    using namespace tools::zvitdb;
    return {kod_form, kDemoKodObj, kDemoKodStan, kDemoKodDanper, kKodKNone, kod_f, kKodZNone, kKodGNone};
}

}  // namespace client::data::testing
