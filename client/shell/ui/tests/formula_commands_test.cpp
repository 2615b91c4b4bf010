// The accountant's road through the started client: values typed into the data-entry window
// that break a formula, "Контроль" and "Міжформовий контроль" each bringing up the check report
// preview, and "Шаблон" handing the filled document to the desktop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "client/base/scripted_messages.h"
#include "client/data/ui/grid_view.h"
#include "client/data/ui/tinput_znach_form.h"
#include "client/formulas/control_messages.h"
#include "client/formulas/docx_document.h"
#include "client/shell/ui/client_application.h"
#include "client/shell/ui/tmain_form.h"
#include "tools/zvitdb/demo_database.h"


using namespace client::base;
using namespace client::shell;
using namespace tools::zvitdb;

namespace {

// Closes the report preview as soon as it is up, noting its title and page count.
struct PreviewWatcher {
    QStringList seen;
    QTimer timer;
    PreviewWatcher()
    {
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* preview = qobject_cast<QPrintPreviewDialog*>(w);
                if (preview && preview->isVisible()) {
                    seen << preview->windowTitle();
                    preview->reject();
                }
            }
        });
        timer.start();
    }
};

class FormulaCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = QDir(dir.path()).filePath(QStringLiteral("db"));
        kelpak = QDir(dir.path()).filePath(QStringLiteral("kelpak"));
        QDir().mkpath(kelpak);
        makeDemoDatabase(db);
        QFile f(QDir(dir.path()).filePath(QStringLiteral("Local_Ormena.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("DB_Dir=" + db.toUtf8() + "\nDir=" + dir.path().toUtf8() + "\nKelpak_Dir=" + kelpak.toUtf8() + "\n");
        f.close();
        client = std::make_unique<ClientApplication>(QStringList{QStringLiteral("zvitprep"), QStringLiteral("--ini-dir"), dir.path()},
                                                     messages, [] { return std::optional<std::uint32_t>(1u); });
        ASSERT_TRUE(client->start([](TZastavka_Form&) { return static_cast<int>(QDialog::Accepted); }));
        main = client->mainForm();
        main->run_modal = [](QDialog& d) {
            d.show();
            return 0;
        };
        main->open_document = [this](const QString& path) {
            opened << path;
            return true;
        };
    }
    void selectForm(const QString& nomer)
    {
        auto* list = main->findChild<QTreeWidget*>(QStringLiteral("ListView1"));
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(1) == nomer)
                list->setCurrentItem(list->topLevelItem(i));
    }
    void type(client::data::ui::TInput_Znach_Form& entry, int col, int row, const char* digits)
    {
        auto& view = entry.grid();
        ASSERT_TRUE(view.setCurrentCell({col, row}));
        view.setFocus();
        QTest::keyClick(&view, digits[0]);
        QWidget* editor = QApplication::focusWidget();
        ASSERT_NE(editor, nullptr);
        for (const char* c = digits + 1; *c; ++c)
            QTest::keyClick(editor, *c);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    }

    QTemporaryDir dir;
    QString db, kelpak;
    ScriptedMessages messages;
    std::unique_ptr<ClientApplication> client;
    TMain_Form* main = nullptr;
    QStringList opened;
};

TEST_F(FormulaCommands, BrokenFormulaControlReportsAndTemplate)
{
    auto* type_box = main->findChild<QComboBox*>(QStringLiteral("ComboBox2"));
    type_box->setCurrentIndex(type_box->findText(QStringLiteral("Бюджетна")));
    emit type_box->activated(type_box->currentIndex());
    selectForm(QStringLiteral("1-дс"));
    main->setClassifierId(TMain_Form::Fund, QStringLiteral("1"));
    main->openDataEntry();
    auto* entry = client->dataEntryForm();
    ASSERT_TRUE(entry->isVisible());
    entry->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(entry));
    // Residual value no longer original less wear; debtors no longer those of 7д.
    type(*entry, 3, demoGridRow(kFormBudgetBalance, QStringLiteral("110")), "5000");
    type(*entry, 4, demoGridRow(kFormBudgetBalance, QStringLiteral("180")), "7000");
    ASSERT_TRUE(entry->save());

    PreviewWatcher watcher;
    auto* control = entry->findChild<QPushButton*>(QStringLiteral("BitBtn7"));
    ASSERT_TRUE(control->isEnabled());
    messages.script(mrYes);
    control->click();
    EXPECT_EQ(watcher.seen, QStringList{QStringLiteral("Результати контролю форми")})
        << messages.texts().join(QLatin1Char('\n')).toStdString();

    auto* kontrol = main->findChild<QPushButton*>(QStringLiteral("BitBtn_Mizhformovyi"));
    ASSERT_TRUE(kontrol->isEnabled());
    messages.script(mrYes);
    kontrol->click();
    ASSERT_EQ(watcher.seen.size(), 2) << messages.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(messages.shown().back().text, client::formulas::control_messages::kInterFormQuestion);

    entry->findChild<QPushButton*>(QStringLiteral("BitBtn6"))->click();
    ASSERT_EQ(opened.size(), 1) << messages.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(opened[0].startsWith(kelpak));
    auto filled = client::formulas::DocxDocument::open(QFile::encodeName(opened[0]).toStdString());
    ASSERT_TRUE(filled.document) << filled.error.toStdString();
    EXPECT_TRUE(filled.document->text().contains(QStringLiteral("5000")));
    entry->close();
}

}  // namespace
