// The main window on the offscreen platform against the demo database, started the way the
// program starts: the show step and the form lists, the period questions, the classifier
// look-ups and list dialogs, the filled-forms view, the checks before data entry, and the
// accountant's road from the form list through the data-entry window and back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "client/base/scripted_messages.h"
#include "client/base/settings_file.h"
#include "client/data/cell_values.h"
#include "client/data/tdm.h"
#include "client/data/ui/grid_view.h"
#include "client/data/ui/tinput_znach_form.h"
#include "client/exchange/ftp_exchange.h"
#include "client/exchange/ui/tftp_main_form.h"
#include "client/shell/ui/client_application.h"
#include "client/shell/ui/tmain_form.h"
#include "client/shell/ui/tvidatki_forms.h"
#include "tools/zvitdb/demo_database.h"


using namespace client::base;
using namespace client::shell;
using namespace tools::zvitdb;

namespace {

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = QDir(dir.path()).filePath(QStringLiteral("db"));
        makeDemoDatabase(db);
        ini = QDir(dir.path()).filePath(QStringLiteral("Local_Ormena.ini"));
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("DB_Dir=" + db.toUtf8() + "\nDir=" + dir.path().toUtf8() + "\n");
        f.close();
        client = std::make_unique<ClientApplication>(QStringList{QStringLiteral("zvitprep"), QStringLiteral("--ini-dir"), dir.path()},
                                                     messages, [] { return std::optional<std::uint32_t>(1u); });
        ASSERT_TRUE(client->start([](TZastavka_Form&) { return static_cast<int>(QDialog::Accepted); }));
        main = client->mainForm();
        // Modal windows are shown without a loop of their own, so the test goes on at once.
        main->run_modal = [this](QDialog& d) {
            d.show();
            if (on_modal)
                on_modal(d);
            return 0;
        };
        messages_before = messages.shown().size();
    }
    template <class W = QWidget>
    W* child(const char* name)
    {
        W* w = main->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QStringList formNumbers()
    {
        QStringList out;
        auto* list = child<QTreeWidget>("ListView1");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(1);
        return out;
    }
    void selectForm(const QString& nomer)
    {
        auto* list = child<QTreeWidget>("ListView1");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(1) == nomer)
                list->setCurrentItem(list->topLevelItem(i));
    }
    void chooseType(const QString& name)
    {
        auto* box = child<QComboBox>("ComboBox2");
        box->setCurrentIndex(box->findText(name));
        emit box->activated(box->currentIndex());
    }
    qint64 valueCount()
    {
        return client->dataModule()->run(QStringLiteral("select count(*) from ZNACHENIE")).rows[0][0].toLongLong();
    }
    QStringList newTexts() const
    {
        QStringList out;
        for (std::size_t i = messages_before; i < messages.shown().size(); ++i)
            out << messages.shown()[i].text;
        return out;
    }

    QTemporaryDir dir;
    QString db, ini;
    ScriptedMessages messages;
    std::unique_ptr<ClientApplication> client;
    TMain_Form* main = nullptr;
    std::function<void(QDialog&)> on_modal;
    std::size_t messages_before = 0;
};

TEST_F(MainWindow, ShowStepAndTheFormListOfEachReportingType)
{
    EXPECT_TRUE(messages.shown().empty()) << messages.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(child<QLabel>("Label7")->text(), QStringLiteral("01.10.2026"));
    auto* period = child<QComboBox>("ComboBox1");
    ASSERT_EQ(period->count(), 4);
    EXPECT_EQ(period->itemText(0), QStringLiteral("01.01.2026"));
    EXPECT_EQ(period->currentText(), QStringLiteral("01.10.2026"));   // no LocPeriod yet: the period date
    EXPECT_EQ(child<QComboBox>("ComboBox2")->currentText(), QStringLiteral("Бюджетна"));
    EXPECT_EQ(formNumbers(), (QStringList{QStringLiteral("1-дс"), QStringLiteral("2д"), QStringLiteral("7д")}));
    EXPECT_FALSE(main->isFilledFormsView());
    EXPECT_TRUE(child<QWidget>("PanelKlasifik")->isVisibleTo(main));
    EXPECT_FALSE(child<QWidget>("PanelPeriod")->isVisibleTo(main));
    for (const char* id : {"Edit1", "Edit3", "Edit5", "Edit7"})
        EXPECT_EQ(child<QLineEdit>(id)->text(), QStringLiteral("0")) << id;
    for (const char* name : {"Edit2", "Edit4", "Edit6", "Edit8"})
        EXPECT_EQ(child<QLineEdit>(name)->text(), QStringLiteral("НЕ ВКАЗАНО")) << name;
    const auto ctx = main->reportingContext();
    EXPECT_EQ(ctx.KodObj, kDemoKodObj);
    EXPECT_EQ(ctx.KodStan, kDemoKodStan);
    EXPECT_EQ(ctx.KodDanper, kDemoKodDanper);
    EXPECT_EQ(ctx.reporting_type_code, 1);
    EXPECT_EQ(ctx.KodK, kKodKNone);
    EXPECT_EQ(ctx.KodG, kKodGNone);

    chooseType(QStringLiteral("Госпрозрахункова"));
    EXPECT_EQ(formNumbers(), (QStringList{QStringLiteral("1-А"), QStringLiteral("1-П")}));
    EXPECT_FALSE(child<QWidget>("PanelKlasifik")->isVisibleTo(main));
    EXPECT_TRUE(child<QWidget>("PanelPeriod")->isVisibleTo(main));
    EXPECT_EQ(main->reportingContext().reporting_type_code, 2);

    // The organisation grid never shows the two code rows.
    auto* sorg = child<QTableView>("dbgSorg");
    ASSERT_NE(sorg->model(), nullptr);
    for (int r = 0; r < sorg->model()->rowCount(); ++r) {
        const QString sys = sorg->model()->index(r, 0).data().toString();
        EXPECT_NE(sys, QStringLiteral("Kod_Obj"));
        EXPECT_NE(sys, QStringLiteral("Kod_Stan"));
    }
}

// An organisation code that is not a number ends the show step silently after the grid is filled.
TEST_F(MainWindow, ShowStepStopsQuietlyWithoutAnOrganisationCode)
{
    client->dataModule()->run(QStringLiteral("update SORG set SOFT_NAME='n/a' where SYS_NAME='Kod_Obj'"));
    child<QTreeWidget>("ListView1")->clear();
    main->refresh();
    EXPECT_TRUE(newTexts().isEmpty());
    EXPECT_GT(child<QTableView>("dbgSorg")->model()->rowCount(), 0);
    EXPECT_EQ(child<QComboBox>("ComboBox2")->currentText(), QString());
    EXPECT_TRUE(formNumbers().isEmpty());
}

// The dropped-down list highlighted "01.01.2026" while the box showed "01.10.2026".
// The window opened with the keyboard on no useful control; the accountant starts by picking a
// form, so the arrow keys go to the form list.
TEST_F(MainWindow, FormListHasTheKeyboardWhenShown)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ASSERT_NE(main->focusWidget(), nullptr);
    EXPECT_EQ(main->focusWidget()->objectName(), QStringLiteral("ListView1"));
}

TEST_F(MainWindow, PeriodListStandsOnTheShownPeriod)
{
    auto* period = child<QComboBox>("ComboBox1");
    ASSERT_EQ(period->currentText(), QStringLiteral("01.10.2026"));
    EXPECT_EQ(period->currentIndex(), period->findText(QStringLiteral("01.10.2026")));
    EXPECT_EQ(messages.shown().size(), messages_before);   // and showing it asked nothing
}

TEST_F(MainWindow, PeriodChangeAsksTwiceAndDeletesOnlyWhenBothAreYes)
{
    auto* period = child<QComboBox>("ComboBox1");
    const qint64 values = valueCount();
    ASSERT_GT(values, 0);
    struct Case {
        std::vector<int> answers;
        int questions;
    };
    for (const Case& c : {Case{{mrNo}, 1}, Case{{mrYes, mrNo}, 2}}) {
        const std::size_t before = messages.shown().size();
        for (int a : c.answers)
            messages.script(a);
        period->showPopup();
        period->hidePopup();
        period->setCurrentIndex(0);
        ASSERT_EQ(messages.shown().size() - before, static_cast<std::size_t>(c.questions));
        EXPECT_EQ(messages.shown()[before].kind, ScriptedMessages::Kind::Localized);
        EXPECT_EQ(messages.shown()[before].type, DialogType::Warning);
        EXPECT_EQ(period->currentText(), QStringLiteral("01.10.2026"));
        EXPECT_EQ(valueCount(), values);
    }
    // A typed key is a change too.
    messages.script(mrNo);
    period->lineEdit()->setFocus();
    QTest::keyClick(period->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(period->currentText(), QStringLiteral("01.10.2026"));
    EXPECT_EQ(valueCount(), values);

    messages.script(mrYes);
    messages.script(mrYes);
    period->setCurrentIndex(0);
    EXPECT_EQ(messages.shown().back().text, QStringLiteral("Знищити всі дані?"));
    EXPECT_EQ(valueCount(), 0);
    SettingsFile settings;
    ASSERT_TRUE(settings.load(ini));
    EXPECT_EQ(settings.value(QStringLiteral("LocPeriod")), QStringLiteral("01.01.2026"));
    EXPECT_EQ(main->reportingContext().KodDanper, kDemoKodDanper);
    main->refresh();
    EXPECT_EQ(period->currentText(), QStringLiteral("01.01.2026"));   // the next show step shows it

    // A period stored as ISO (or under another locale) is shown in the workstation's format.
    settings.setValue(QStringLiteral("LocPeriod"), QStringLiteral("2026-04-01"));
    ASSERT_TRUE(settings.save(ini));
    main->refresh();
    EXPECT_EQ(period->currentText(), QStringLiteral("01.04.2026"));
}

TEST_F(MainWindow, ClassifierLookups)
{
    main->setClassifierId(TMain_Form::Expenditure, QStringLiteral("2111"));
    EXPECT_EQ(child<QLineEdit>("Edit4")->text(), QStringLiteral("Заробітна плата"));
    EXPECT_EQ(child<QLineEdit>("Edit10")->text(), QStringLiteral("2110"));
    EXPECT_NE(main->reportingContext().KodK, 0);
    // A code of the classification in force until 2011 exists but is not valid at the period.
    main->setClassifierId(TMain_Form::Expenditure, QStringLiteral("1110"));
    EXPECT_EQ(child<QLineEdit>("Edit4")->text(), QString());
    EXPECT_EQ(main->reportingContext().KodK, 0);
    main->setClassifierId(TMain_Form::Fund, QStringLiteral("99999"));
    EXPECT_EQ(child<QLineEdit>("Edit6")->text(), QString());
    EXPECT_EQ(main->reportingContext().KodF, 0);
    // An empty ID clears the name and keeps the code.
    main->setClassifierId(TMain_Form::Money, QStringLiteral("2"));
    const qint64 kod_g = main->reportingContext().KodG;
    EXPECT_EQ(kod_g, kKodGNone + 2);
    main->setClassifierId(TMain_Form::Money, QString());
    EXPECT_EQ(child<QLineEdit>("Edit2")->text(), QString());
    EXPECT_EQ(main->reportingContext().KodG, kod_g);
    // By name, without a date condition.
    child<QLineEdit>("Edit6")->setText(QStringLiteral("Загальний фонд"));
    main->lookupByName(TMain_Form::Fund);
    EXPECT_EQ(child<QLineEdit>("Edit5")->text(), QStringLiteral("1"));
    EXPECT_EQ(main->reportingContext().KodF, kKodFGeneral);
    // Typing into an ID field looks it up at each change.
    auto* order = child<QLineEdit>("Edit7");
    order->clear();
    QTest::keyClicks(order, QStringLiteral("3"));
    EXPECT_EQ(child<QLineEdit>("Edit8")->text(), QStringLiteral("Місцеве замовлення"));
}

// Four groups in one row left some 70 pixels to a name: "Заробітна плата" read "Заробітна",
// and even "НЕ ВКАЗАНО" was cut in the expenditure group.
TEST_F(MainWindow, ClassifierNamesFitTheirFields)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    const struct {
        TMain_Form::Family family;
        const char* id;
        const char* name_field;
    } cases[] = {{TMain_Form::Expenditure, "2111", "Edit4"},
                 {TMain_Form::Expenditure, "0", "Edit4"},
                 {TMain_Form::Fund, "2", "Edit6"},
                 {TMain_Form::Order, "2", "Edit8"},
                 {TMain_Form::Money, "1", "Edit2"}};
    for (const auto& c : cases) {
        main->setClassifierId(c.family, QString::fromLatin1(c.id));
        auto* name = child<QLineEdit>(c.name_field);
        SCOPED_TRACE(name->text().toStdString());
        ASSERT_FALSE(name->text().isEmpty());
        // The text's width plus the line edit's own margins and frame.
        EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()) + 8, name->width());
    }
}

// At a fixed 200 pixels the names read "E-Mail (обов`язкове ..." and "ПІБ керівника (для виводу в...".
TEST_F(MainWindow, OrganisationGridShowsWholeAttributeNames)
{
    auto* grid = child<QTableView>("dbgSorg");
    ASSERT_GT(grid->model()->rowCount(), 0);
    QFont bold = grid->font();
    bold.setBold(true);   // the mandatory e-mail row is drawn bold
    for (int r = 0; r < grid->model()->rowCount(); ++r) {
        const QString name = grid->model()->index(r, 0).data().toString();
        SCOPED_TRACE(name.toStdString());
        const QFontMetrics fm(name.startsWith(QStringLiteral("E-Mail")) ? bold : grid->font());
        EXPECT_LE(fm.horizontalAdvance(name) + 6, grid->columnWidth(0));
    }
    EXPECT_GE(grid->columnWidth(0), 200);
}

TEST_F(MainWindow, ClassifierListAndFind)
{
    TVidatki_List_Form* list = client->vidatkiList();
    TVidatki_Find_Form* find = client->vidatkiFind();
    QStringList ids;
    bool code2_shown = false;
    on_modal = [&](QDialog& d) {
        ASSERT_EQ(&d, list);
        ids.clear();
        for (int r = 1; r < list->grid()->rowCount(); ++r)
            ids << list->grid()->item(r, 0)->text();
        code2_shown = !list->grid()->isColumnHidden(3);
        EXPECT_EQ(list->grid()->item(0, 0)->text(), QStringLiteral("Код"));
        EXPECT_EQ(list->grid()->item(0, 1)->text(), QStringLiteral("Назва"));
        find->show();
        find->field()->setText(QString());
        EXPECT_FALSE(find->find());                   // an empty text is found nowhere
        EXPECT_EQ(list->currentRow(), list->grid()->rowCount() - 1);
        find->field()->setText(QStringLiteral("Оплата праці"));
        EXPECT_TRUE(find->find());
        find->hide();
    };
    main->showClassifierList(TMain_Form::Expenditure);
    EXPECT_EQ(list->windowTitle(), QStringLiteral("Словник видатків"));
    EXPECT_TRUE(code2_shown);
    EXPECT_FALSE(ids.contains(QStringLiteral("1110")));   // not valid at the period
    EXPECT_TRUE(ids.contains(QStringLiteral("2111")));
    EXPECT_EQ(child<QLineEdit>("Edit3")->text(), QStringLiteral("2110"));
    EXPECT_EQ(child<QLineEdit>("Edit4")->text(), QStringLiteral("Оплата праці"));

    on_modal = [&](QDialog&) {
        code2_shown = !list->grid()->isColumnHidden(3);
        list->setCurrentRow(2);
    };
    main->showClassifierList(TMain_Form::Fund);
    EXPECT_EQ(list->windowTitle(), QStringLiteral("Словник видів фонду"));
    EXPECT_FALSE(code2_shown);
    EXPECT_EQ(child<QLineEdit>("Edit5")->text(), list->grid()->item(2, 0)->text());
    main->showClassifierList(TMain_Form::Expenditure);
    EXPECT_TRUE(code2_shown);   // shown again right after the fund list hid it
}

// The list is read in the Ukrainian alphabet: a byte order of the names put every "І..." and
// "Є..." before "А...", so "Інші поточні видатки" stood at the top of the expenditure list.
TEST_F(MainWindow, ClassifierListFollowsTheUkrainianAlphabet)
{
    TVidatki_List_Form* list = client->vidatkiList();
    QStringList names;
    on_modal = [&](QDialog&) {
        for (int r = 1; r < list->grid()->rowCount(); ++r)
            names << list->grid()->item(r, 1)->text();
    };
    main->showClassifierList(TMain_Form::Expenditure);
    const auto at = [&](const char* name) { return names.indexOf(QString::fromUtf8(name)); };
    ASSERT_GE(at("Інші поточні видатки"), 0);
    EXPECT_LT(at("Видатки на відрядження"), at("Інші поточні видатки"));
    EXPECT_LT(at("Інші поточні видатки"), at("Капітальні видатки"));
    EXPECT_EQ(at("Видатки на відрядження"), 0) << names.first().toStdString();
}

// The list opened on its first row, so looking a code up and closing the list replaced the
// chosen "2111" with whatever stood first.
TEST_F(MainWindow, ClassifierListOpensOnTheChosenCode)
{
    TVidatki_List_Form* list = client->vidatkiList();
    main->setClassifierId(TMain_Form::Expenditure, QStringLiteral("2111"));
    QString current_on_open;
    on_modal = [&](QDialog&) { current_on_open = list->chosenId().value_or(QString()); };
    main->showClassifierList(TMain_Form::Expenditure);
    EXPECT_EQ(current_on_open, QStringLiteral("2111"));
    EXPECT_EQ(child<QLineEdit>("Edit3")->text(), QStringLiteral("2111"));
    EXPECT_EQ(child<QLineEdit>("Edit4")->text(), QStringLiteral("Заробітна плата"));
}

TEST_F(MainWindow, FilledFormsView)
{
    main->showFilledForms();
    EXPECT_TRUE(main->isFilledFormsView());
    EXPECT_EQ(child<QComboBox>("ComboBox2")->currentText(), QString());
    auto* list = child<QTreeWidget>("ListView1");
    EXPECT_EQ(formNumbers(), (QStringList{QStringLiteral("1-А"), QStringLiteral("1-П"), QStringLiteral("1-дс"), QStringLiteral("7д")}));
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        const QString fund = item->text(1).startsWith(QStringLiteral("1-")) && item->text(1) != QStringLiteral("1-дс")
                                 ? QStringLiteral("0")
                                 : QStringLiteral("1");
        EXPECT_EQ((QStringList{item->text(3), item->text(4), item->text(5), item->text(6)}),
                  (QStringList{QStringLiteral("0"), fund, QStringLiteral("0"), QStringLiteral("0")}))
            << item->text(1).toStdString();
    }
    EXPECT_FALSE(list->isColumnHidden(4));
    // Selecting a filled form takes over its classifier IDs.
    selectForm(QStringLiteral("1-дс"));
    EXPECT_EQ(child<QLineEdit>("Edit5")->text(), QStringLiteral("1"));
    EXPECT_EQ(main->reportingContext().KodF, kKodFGeneral);
    // Back in the form view a selection resets them to "0".
    chooseType(QStringLiteral("Бюджетна"));
    EXPECT_TRUE(list->isColumnHidden(4));
    selectForm(QStringLiteral("2д"));
    EXPECT_EQ(child<QLineEdit>("Edit5")->text(), QStringLiteral("0"));

    client->dataModule()->run(QStringLiteral("delete from ZNACHENIE"));
    main->showFilledForms();
    EXPECT_TRUE(formNumbers().isEmpty());
    EXPECT_TRUE(main->isFilledFormsView());
}

// At their fixed 50 pixels the classifier columns showed "Код ви", "Код фо", "Код зам".
TEST_F(MainWindow, FilledFormsViewShowsWholeColumnCaptions)
{
    main->showFilledForms();
    auto* list = child<QTreeWidget>("ListView1");
    int total = 0;
    for (int c = 0; c < list->columnCount(); ++c) {
        if (list->isColumnHidden(c))
            continue;
        SCOPED_TRACE(list->headerItem()->text(c).toStdString());
        EXPECT_GE(list->columnWidth(c), list->header()->sectionSizeHint(c));
        total += list->columnWidth(c);
    }
    EXPECT_LE(total, list->viewport()->width());   // and all of them in view
}

TEST_F(MainWindow, ChecksBeforeDataEntry)
{
    auto* list = child<QTreeWidget>("ListView1");
    list->clearSelection();
    main->openDataEntry();
    EXPECT_EQ(newTexts(), QStringList{QStringLiteral("Не вибрана форма.")});
    // A control-only form that holds values shows in the filled-forms view but opens no grid.
    client->dataModule()->run(QStringLiteral("insert into ZNACHENIE (KOD_FORM,KOD_OBJ,KOD_STAN,KOD_DANPER,NOMER_ROW,NOMER_COL,ZNACHENIE,"
                                             "CHECK_KONTROL,KOD_K,KOD_F,KOD_Z,KOD_G) values (%1,%2,%3,%4,3,2,1,1,%5,%6,%7,%8)")
                                  .arg(kFormControlBudget)
                                  .arg(kDemoKodObj)
                                  .arg(kDemoKodStan)
                                  .arg(kDemoKodDanper)
                                  .arg(kKodKNone)
                                  .arg(kKodFGeneral)
                                  .arg(kKodZNone)
                                  .arg(kKodGNone));
    main->showFilledForms();
    selectForm(QStringLiteral("К-1"));
    main->openDataEntry();
    EXPECT_EQ(newTexts().last(), QStringLiteral("Дана форма призначена для контроля показників. Ввод даних неможливий."));
    EXPECT_FALSE(client->dataEntryForm()->isVisible());

    chooseType(QStringLiteral("Бюджетна"));
    selectForm(QStringLiteral("2д"));
    child<QLineEdit>("Edit7")->setText(QStringLiteral("77"));   // no such order kind: empty name
    messages_before = messages.shown().size();
    main->openDataEntry();
    EXPECT_EQ(newTexts(), QStringList{QStringLiteral(
                              "Не вибран вид замовлення. Програма підставить значення \"НЕ ВКАЗАНО\".")});
    EXPECT_EQ(child<QLineEdit>("Edit7")->text(), QStringLiteral("0"));
    EXPECT_TRUE(client->dataEntryForm()->isVisible());
    client->dataEntryForm()->close();

    child<QComboBox>("ComboBox1")->lineEdit()->blockSignals(true);
    child<QComboBox>("ComboBox1")->blockSignals(true);
    child<QComboBox>("ComboBox1")->setEditText(QString());
    child<QComboBox>("ComboBox1")->blockSignals(false);
    messages_before = messages.shown().size();
    main->openDataEntry();
    main->showFilledForms();
    main->runInterFormControl();
    EXPECT_EQ(newTexts(), (QStringList{QStringLiteral("Не вибран період."), QStringLiteral("Вкажіть дату."),
                                       QStringLiteral("Введить період!")}));
    EXPECT_EQ(messages.shown().back().kind, ScriptedMessages::Kind::Plain);
}

// The accountant's road: choose a form, enter values, save, close, reopen and see them.
TEST_F(MainWindow, EnterSaveCloseReopen)
{
    selectForm(QStringLiteral("1-дс"));
    main->setClassifierId(TMain_Form::Fund, QStringLiteral("1"));
    main->openDataEntry();
    auto* entry = client->dataEntryForm();
    ASSERT_TRUE(entry->isVisible());
    EXPECT_EQ(entry->CurrentKodForm, QString::number(kFormBudgetBalance));
    const int r = demoGridRow(kFormBudgetBalance, QStringLiteral("150"));
    EXPECT_EQ(entry->gridModel().grid().cell(3, r), QStringLiteral("41230"));
    auto& view = entry->grid();
    entry->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(entry));
    ASSERT_TRUE(view.setCurrentCell({3, r}));
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_5);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    for (const char ch : {'0', '0', '0'})
        QTest::keyClick(editor, ch);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(entry->DataChanged);
    EXPECT_TRUE(entry->save());
    EXPECT_EQ(newTexts().last(), client::data::kSavedMessage);
    entry->close();
    main->openDataEntry();
    EXPECT_EQ(entry->gridModel().grid().cell(3, r), QStringLiteral("5000"));
    EXPECT_FALSE(entry->DataChanged);
    entry->close();
    // Another fund is another selection: its grid is empty.
    main->setClassifierId(TMain_Form::Fund, QStringLiteral("2"));
    main->openDataEntry();
    EXPECT_EQ(entry->gridModel().grid().cell(3, r), QString());
    entry->close();
}

TEST_F(MainWindow, InstructionOpensTheDocumentOrSaysItIsMissing)
{
    QString opened;
    main->open_document = [&](const QString& path) {
        opened = path;
        return true;
    };
    main->openInstruction();
    ASSERT_EQ(newTexts().size(), 1);
    EXPECT_TRUE(newTexts()[0].contains(QStringLiteral("Instrukcia_ROBOTA.doc")));
    EXPECT_TRUE(opened.isEmpty());
    QFile doc(QDir(dir.path()).filePath(QStringLiteral("Instrukcia_ROBOTA.doc")));
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.close();
    main->openInstruction();
    EXPECT_EQ(opened, doc.fileName());
    EXPECT_EQ(newTexts().size(), 1);
}

// "Робота через Internet" is there once the settings name an FTP server, and leads to the FTP
// window the application made at start.
TEST_F(MainWindow, InternetButtonFollowsTheServerSetting)
{
    auto* internet = child<QPushButton>("BitBtn_Internet");
    EXPECT_FALSE(internet->isVisible());
    client->state.settings.FTP_IP_Server = QStringLiteral("10.1.2.3");
    main->updateHookButtons();
    EXPECT_TRUE(internet->isVisible());
    EXPECT_TRUE(internet->isEnabled());
    ASSERT_NE(client->ftpMainForm(), nullptr);
    EXPECT_EQ(client->ftpMainForm()->objectName(), QStringLiteral("TFTP_Main_Form"));
    EXPECT_FALSE(client->ftpExchange()->isPolling());   // nothing polls before a connect
}

TEST_F(MainWindow, OrganisationGridInsertsAndDeletesWithConfirmation)
{
    auto* sorg = child<QTableView>("dbgSorg");
    const int rows = sorg->model()->rowCount();
    sorg->setFocus();
    QTest::keyClick(sorg, Qt::Key_Insert);
    EXPECT_EQ(sorg->model()->rowCount(), rows + 1);
    sorg->setCurrentIndex(sorg->model()->index(rows, 0));
    messages.script(mrNo);
    QTest::keyClick(sorg, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(sorg->model()->rowCount(), rows + 1);
    messages.script(mrYes);
    QTest::keyClick(sorg, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(sorg->model()->rowCount(), rows);
    EXPECT_EQ(client->dataModule()->run(QStringLiteral("select count(*) from SORG")).rows[0][0].toInt(), rows + 2);

    // A row added and left empty is cancelled when the grid is left.
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    sorg->setFocus();
    QTest::keyClick(sorg, Qt::Key_Insert);
    EXPECT_EQ(sorg->model()->rowCount(), rows + 1);
    child<QLineEdit>("Edit3")->setFocus();
    EXPECT_EQ(sorg->model()->rowCount(), rows);
    EXPECT_EQ(client->dataModule()->run(QStringLiteral("select count(*) from SORG")).rows[0][0].toInt(), rows + 2);
}

}  // namespace
