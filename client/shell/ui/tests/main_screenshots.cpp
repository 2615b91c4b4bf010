// Saves the main window and the data-entry window on the demo database as PNG files:
//   client_main_screenshots DIR [FORM_NUMBER [FUND_ID]]   (under Xvfb, or on the offscreen platform)
#include <cstdio>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "client/base/scripted_messages.h"
#include "client/data/ui/tinput_znach_form.h"
#include "client/shell/ui/client_application.h"
#include "client/shell/ui/tmain_form.h"
#include "tools/zvitdb/demo_database.h"


using namespace client::base;
using namespace client::shell;

namespace {

bool save(QWidget& w, const QString& dir, const char* name)
{
    QApplication::processEvents();
    const QString path = QDir(dir).filePath(QString::fromLatin1(name));
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const QString form_number = argc > 2 ? QString::fromUtf8(argv[2]) : QStringLiteral("1-дс");
    const QString fund_id = argc > 3 ? QString::fromUtf8(argv[3]) : QStringLiteral("1");
    QDir().mkpath(dir);

    QTemporaryDir work;
    const QString db = QDir(work.path()).filePath(QStringLiteral("db"));
    tools::zvitdb::makeDemoDatabase(db);
    QFile ini(QDir(work.path()).filePath(QStringLiteral("Local_Ormena.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("DB_Dir=" + db.toUtf8() + "\n");
    ini.close();

    ScriptedMessages messages;
    ClientApplication client({QStringLiteral("zvitprep"), QStringLiteral("--ini-dir"), work.path()}, messages,
                             [] { return std::optional<std::uint32_t>(1u); });
    if (!client.start([](TZastavka_Form&) { return static_cast<int>(QDialog::Accepted); }))
        return 1;
    TMain_Form& main_form = *client.mainForm();
    auto* list = main_form.findChild<QTreeWidget*>(QStringLiteral("ListView1"));
    auto select = [&] {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(1) == form_number) {
                list->setCurrentItem(list->topLevelItem(i));
                return true;
            }
        return false;
    };
    if (!select()) {
        // Not a budget form: the self-supporting list.
        auto* type = main_form.findChild<QComboBox*>(QStringLiteral("ComboBox2"));
        type->setCurrentIndex(type->findText(QStringLiteral("Госпрозрахункова")));
        main_form.reportingTypeChosen();
        select();
    }
    main_form.setClassifierId(TMain_Form::Fund, fund_id);
    bool ok = save(main_form, dir, "main_window.png");

    main_form.run_modal = [](QDialog& d) {
        d.show();
        return 0;
    };
    main_form.openDataEntry();
    auto* entry = client.dataEntryForm();
    ok &= entry->isVisible();
    ok &= save(*entry, dir, "data_entry.png");
    return ok ? 0 : 1;
}
