// The data-entry window on the offscreen platform against the demo database: the build on
// show, the grid's keys and refusals, save, clear and their messages, a save the database
// fails half-way, a sheet change in a form group, and copy and paste.
#include <array>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QUndoStack>

#include "client/base/scripted_messages.h"
#include "client/data/tests/demo_copy.h"
#include "client/data/ui/grid_view.h"
#include "client/data/ui/tinput_znach_form.h"

using namespace client::data;
using namespace client::data::ui;
using namespace client::data::testing;
using namespace client::base;
using namespace tools::zvitdb;

namespace {

struct FakeSelection : ReportingSelection {
    ReportingContext ctx;
    int lookups = 0;
    ReportingContext reportingContext() const override { return ctx; }
    void redoClassifierLookups() override { ++lookups; }
};

class DataEntry : public ::testing::Test {
protected:
    explicit DataEntry(const QLocale& locale = QLocale(QLocale::Ukrainian, QLocale::Ukraine)) : db(locale) {}

    void openForm(qint64 kod_form, const QString& nomer, const QString& caption, qint64 kod_f = kKodFGeneral)
    {
        sel.ctx = {};
        sel.ctx.KodObj = kDemoKodObj;
        sel.ctx.KodStan = kDemoKodStan;
        sel.ctx.KodDanper = kDemoKodDanper;
        sel.ctx.local_period = QStringLiteral("01.10.2026");
        sel.ctx.id_k = QStringLiteral("0");
        sel.ctx.id_f = kod_f == kKodFGeneral ? QStringLiteral("1") : QStringLiteral("0");
        sel.ctx.id_z = QStringLiteral("0");
        sel.ctx.id_g = QStringLiteral("0");
        sel.ctx.KodK = kKodKNone;
        sel.ctx.KodF = kod_f;
        sel.ctx.KodZ = kKodZNone;
        sel.ctx.KodG = kKodGNone;
        sel.ctx.has_selected_form = true;
        sel.ctx.selected_form = {caption, nomer, QString::number(kod_form)};
        if (!form)
            form = std::make_unique<TInput_Znach_Form>(*db.dm, messages, sel);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    QString label(const char* name) { return form->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    // "2 500,50" typed at row 110, column 4 of the shown 1-дс, then "Експорт" to `name` in `out`.
    QString exportTo(const QTemporaryDir& out, const QString& name)
    {
        const int r110 = demoGridRow(kFormBudgetBalance, QStringLiteral("110"));
        form->gridModel().setData(form->gridModel().index(r110, 4), QStringLiteral("2 500,50"));
        const QString path = QDir(out.path()).filePath(name);
        form->choose_export_path = [path] { return path; };
        button("BtnExport")->click();
        return path;
    }
    QPushButton* button(const char* name) { return form->findChild<QPushButton*>(QString::fromLatin1(name)); }
    const FormGrid& grid() { return form->gridModel().grid(); }
    GridView& view() { return form->grid(); }
    double storedValue(qint64 kod_form, int col, int row)
    {
        const auto rs = db.dm->run(QStringLiteral("select ZNACHENIE from ZNACHENIE where KOD_FORM=%1 and NOMER_COL=%2 and NOMER_ROW=%3")
                                       .arg(kod_form)
                                       .arg(col)
                                       .arg(row));
        return rs.rows.empty() ? -1e300 : rs.rows[0][0].toDouble();
    }
    qint64 count(qint64 kod_form)
    {
        return db.dm->run(QStringLiteral("select count(*) from ZNACHENIE where KOD_FORM=%1").arg(kod_form)).rows[0][0].toLongLong();
    }

    DemoCopy db;
    ScriptedMessages messages;
    FakeSelection sel;
    std::unique_ptr<TInput_Znach_Form> form;
};

TEST_F(DataEntry, BuildOnShow)
{
    openForm(kFormBudgetBalance, QStringLiteral("1-дс"), QStringLiteral("Баланс бюджетної установи"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Введення / редагування даних"));
    EXPECT_EQ(label("Label4"), QStringLiteral("№1-дс  Баланс бюджетної установи Бюджетна(грн.)"));
    EXPECT_EQ(label("Label3"), QStringLiteral("Загальноосвітня школа I-III ступенів № 17"));
    EXPECT_EQ(label("Label2"), QStringLiteral("01.10.2026"));
    EXPECT_EQ(label("Label12"), QStringLiteral("1"));   // no name given: the code alone
    EXPECT_EQ(label("StatusPanelTemplate"), QStringLiteral("Шаблон : balans_bu.docx"));
    EXPECT_EQ(form->CurrentKodForm, QString::number(kFormBudgetBalance));
    EXPECT_EQ(form->FormTypeZvitnost, 1);
    EXPECT_FALSE(form->DataChanged);
    EXPECT_TRUE(form->hasEditableCell());
    EXPECT_TRUE(form->checkKontrol());
    EXPECT_GE(sel.lookups, 1);
    const int r110 = demoGridRow(kFormBudgetBalance, QStringLiteral("110"));
    EXPECT_EQ(view().currentCell(), (CellPos{3, r110}));
    EXPECT_EQ(grid().cell(3, r110), QStringLiteral("18400"));
    EXPECT_EQ(label("StatusPanelColumn"), QStringLiteral("Колонка: 3"));
    EXPECT_EQ(label("StatusPanelRow"), QStringLiteral("Рядок: 110"));
    EXPECT_TRUE(view().isColumnHidden(0));
    EXPECT_TRUE(view().isRowHidden(0));
    EXPECT_EQ(view().rowHeight(r110), 20);
    EXPECT_GT(view().columnWidth(1), view().columnWidth(3));   // sized to the row names
    EXPECT_GE(view().columnWidth(3), GridView::kDefaultColumnWidth);
    EXPECT_FALSE(button("BitBtn7")->isEnabled());   // control plugs in later
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    const int grid_height = view().height();
    form->resize(form->width() + 200, form->height() + 200);
    QApplication::processEvents();
    EXPECT_EQ(view().height(), grid_height + 200);   // the grid takes the room
    form->resize(form->width() - 200, form->height() - 200);
    QApplication::processEvents();

    // Dragging a column's border in the fixed rows sizes it.
    auto* pane = view().findChild<QTableView*>(QStringLiteral("FixedRows"));
    ASSERT_NE(pane, nullptr);
    QWidget* top_rows = pane->viewport();
    const int border = view().columnViewportPosition(3) + view().columnWidth(3);
    const int width = view().columnWidth(3);
    QTest::mousePress(top_rows, Qt::LeftButton, {}, QPoint(border, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(border + 40, 10), top_rows->mapToGlobal(QPointF(border + 40, 10)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(top_rows, &move);
    QTest::mouseRelease(top_rows, Qt::LeftButton, {}, QPoint(border + 40, 10));
    EXPECT_EQ(view().columnWidth(3), width + 40);
}

// The names column used to give way whenever the fixed columns took more than half of the grid,
// so "Інші необоротні матеріальні активи: залишкова вартість" was cut off beside empty space.
TEST_F(DataEntry, RowNamesShowInFullWhenTheGridHasRoom)
{
    openForm(kFormBudgetBalance, QStringLiteral("1-дс"), QStringLiteral("Баланс бюджетної установи"));
    const QFontMetrics fm(view().font());
    int names_width = 0;
    for (int r = 1; r < grid().rowCount(); ++r)
        names_width = std::max(names_width, fm.horizontalAdvance(grid().cell(1, r)) + 10);
    int total = 0;
    for (int c = 2; c < grid().columnCount(); ++c)
        total += view().columnWidth(c);
    ASSERT_LE(total + names_width, view().viewport()->width());   // everything fits side by side
    EXPECT_GE(view().columnWidth(1), names_width);   // with a share of the spare room
}

// Moving right scrolled by pixels, so the column left of the current one stood half under the
// fixed columns: the user saw "а початок звітного року" and "75,9" for "575,9".
TEST_F(DataEntry, ScrollingRightLeavesNoColumnHalfHidden)
{
    openForm(kForm2d, QStringLiteral("2д"), QStringLiteral("Звіт 2д"));
    const int row = view().currentCell().row;
    auto* top = view().findChild<QTableView*>(QStringLiteral("FixedRows"));
    ASSERT_NE(top, nullptr);
    int fixed = 0;
    for (int c = 0; c < grid().fixedColumnCount(); ++c)
        fixed += view().isColumnHidden(c) ? 0 : view().columnWidth(c);
    for (int c = grid().fixedColumnCount(); c < grid().columnCount(); ++c) {
        if (!view().setCurrentCell({c, row}))
            continue;
        for (int k = grid().fixedColumnCount(); k < grid().columnCount(); ++k) {
            const int left = view().columnViewportPosition(k);
            const int right = left + view().columnWidth(k);
            EXPECT_TRUE(left >= fixed || right <= fixed) << "current column " << c << ", column " << k << " at " << left << ".." << right;
        }
        EXPECT_GE(view().columnViewportPosition(c), fixed) << c;   // the current cell itself in view
        EXPECT_EQ(top->horizontalScrollBar()->value(), view().horizontalScrollBar()->value()) << c;   // headings follow
    }
}

TEST_F(DataEntry, RefusedCellsAndKeys)
{
    openForm(kForm7d, QStringLiteral("7д"), QStringLiteral("Звіт про заборгованість"));
    const int incomes = demoGridRow(kForm7d, QStringLiteral("010"));
    ASSERT_EQ(view().currentCell(), (CellPos{4, incomes}));
    view().setFocus();
    // A click on a caption or a disabled cell and an arrow into the header rows leave it there.
    for (CellPos refused : {CellPos{1, incomes}, CellPos{7, incomes}, CellPos{5, 1}}) {
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, view().visualRect(view().model()->index(refused.row, refused.col)).center());
        EXPECT_EQ(view().currentCell(), (CellPos{4, incomes}));
    }
    EXPECT_FALSE(view().setCurrentCell({7, incomes}));
    QTest::keyClick(&view(), Qt::Key_Up);
    EXPECT_EQ(view().currentCell(), (CellPos{4, incomes}));
    QTest::keyClick(&view(), Qt::Key_Right);
    EXPECT_EQ(view().currentCell(), (CellPos{5, incomes}));
    QTest::keyClick(&view(), Qt::Key_Right);
    QTest::keyClick(&view(), Qt::Key_Right);   // (7, incomes) is disabled
    EXPECT_EQ(view().currentCell(), (CellPos{6, incomes}));
    QTest::keyClick(&view(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(view().currentCell(), (CellPos{8, incomes}));
    QTest::keyClick(&view(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(view().currentCell(), (CellPos{8, incomes + 1}));
    EXPECT_FALSE(form->DataChanged);
    // Enter from the last cell of the incomes row's neighbours: (11, incomes) -> next row, first data column.
    ASSERT_TRUE(view().setCurrentCell({11, incomes}));
    QTest::keyClick(&view(), Qt::Key_Return);
    EXPECT_EQ(view().currentCell(), (CellPos{4, incomes + 1}));
    EXPECT_TRUE(form->DataChanged);   // Enter is a typed character too
}

// Header cells are teal tiles with a light top edge, disabled cells grey, value cells white.
TEST_F(DataEntry, Drawing)
{
    openForm(kForm7d, QStringLiteral("7д"), QStringLiteral("Звіт про заборгованість"));
    const int incomes = demoGridRow(kForm7d, QStringLiteral("010"));
    view().scrollTo(view().model()->index(incomes, 7));
    QApplication::processEvents();
    const QImage image = view().grab().toImage();
    auto colour_in = [&](int col, int row, QPoint offset) {
        const QRect r = view().visualRect(view().model()->index(row, col)).translated(view().viewport()->pos());
        return image.pixelColor(r.topRight() + offset);
    };
    EXPECT_EQ(colour_in(3, 2, {-4, 6}), QColor(0, 128, 128));       // code column, number row: teal
    EXPECT_EQ(colour_in(3, 2, {-4, 0}), QColor(Qt::white));         // the tile's top edge
    EXPECT_EQ(colour_in(7, incomes, {-8, 8}), QColor(128, 128, 128));   // disabled
    EXPECT_EQ(colour_in(7, incomes + 1, {-8, 8}), QColor(Qt::white));   // a value cell
}

TEST_F(DataEntry, TypingSavingAndReopening)
{
    openForm(kForm2d, QStringLiteral("2д"), QStringLiteral("Звіт 2д"));
    const int r = demoGridRow(kForm2d, QStringLiteral("020"));
    ASSERT_TRUE(view().setCurrentCell({6, r}));
    view().setFocus();
    for (const char ch : {'1', '2', ',', '5'})
        QTest::keyClick(QApplication::focusWidget(), ch);
    EXPECT_TRUE(form->DataChanged);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QApplication::processEvents();   // the delegate ends the edit from the event loop
    EXPECT_EQ(grid().cell(6, r), QStringLiteral("12,5"));
    EXPECT_EQ(view().currentCell(), (CellPos{7, r}));
    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
    ASSERT_EQ(messages.texts(), QStringList{kSavedMessage});
    EXPECT_FALSE(form->DataChanged);
    EXPECT_DOUBLE_EQ(storedValue(kForm2d, 6, r), 12.5);
    form->close();
    openForm(kForm2d, QStringLiteral("2д"), QStringLiteral("Звіт 2д"));
    EXPECT_EQ(grid().cell(6, r), QStringLiteral("12,5"));
}

TEST_F(DataEntry, RuleViolationMakesTheCellCurrentAndStoresNothing)
{
    openForm(kFormBudgetBalance, QStringLiteral("1-дс"), QStringLiteral("Баланс"));
    const qint64 before = count(kFormBudgetBalance);
    const int r120 = demoGridRow(kFormBudgetBalance, QStringLiteral("120"));
    form->gridModel().setData(form->gridModel().index(r120, 4), QStringLiteral("10,5"));
    form->DataChanged = true;
    EXPECT_FALSE(form->save());
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].type, DialogType::Error);
    EXPECT_EQ(messages.shown()[0].buttons, Buttons(Button::Yes));
    EXPECT_EQ(messages.shown()[0].text, wholeFormMessage());
    EXPECT_EQ(view().currentCell(), (CellPos{4, r120}));
    EXPECT_TRUE(form->DataChanged);
    EXPECT_EQ(count(kFormBudgetBalance), before);
    EXPECT_DOUBLE_EQ(storedValue(kFormBudgetBalance, 4, r120), 2790150);

    form->gridModel().setData(form->gridModel().index(r120, 4), QStringLiteral("x1"));
    EXPECT_FALSE(form->save());
    EXPECT_EQ(messages.shown().back().type, DialogType::Warning);
    EXPECT_EQ(messages.shown().back().text, kNotANumberMessage);
}

TEST_F(DataEntry, ClearAsksFirst)
{
    openForm(kFormBudgetBalance, QStringLiteral("1-дс"), QStringLiteral("Баланс"));
    const int r110 = demoGridRow(kFormBudgetBalance, QStringLiteral("110"));
    messages.script(mrNo);
    QTest::mouseClick(button("BitBtn3"), Qt::LeftButton);
    EXPECT_EQ(messages.texts(), QStringList{kClearQuestion});
    EXPECT_EQ(grid().cell(3, r110), QStringLiteral("18400"));
    EXPECT_GT(count(kFormBudgetBalance), 0);
    messages.script(mrYes);
    EXPECT_TRUE(form->clearForm());
    EXPECT_EQ(grid().cell(3, r110), QString());
    EXPECT_EQ(grid().cell(1, r110), QStringLiteral("Нематеріальні активи: залишкова вартість"));
    EXPECT_EQ(count(kFormBudgetBalance), 0);
    EXPECT_GT(count(kForm7d), 0);
}

TEST_F(DataEntry, DatabaseFailureHalfWayKeepsStoredValuesAndTheMark)
{
    openForm(kFormBudgetBalance, QStringLiteral("1-дс"), QStringLiteral("Баланс"));
    const int r110 = demoGridRow(kFormBudgetBalance, QStringLiteral("110"));
    const qint64 before = count(kFormBudgetBalance);
    {
        client::data::TDM::ReleaseGuard released(*db.dm);
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(QDir(db.path()).filePath(QStringLiteral("ZNACHENIE.DB"))).constData(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw,
                               "CREATE TRIGGER fail_late BEFORE INSERT ON ZNACHENIE WHEN NEW.NOMER_COL = 4 "
                               "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    form->gridModel().setData(form->gridModel().index(r110, 3), QStringLiteral("1"));
    form->DataChanged = true;
    EXPECT_FALSE(form->save());
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].type, DialogType::Error);
    EXPECT_TRUE(messages.shown()[0].text.contains(QStringLiteral("disk I/O error")));
    EXPECT_TRUE(form->DataChanged);
    EXPECT_EQ(grid().cell(3, r110), QStringLiteral("1"));
    EXPECT_EQ(count(kFormBudgetBalance), before);
    EXPECT_DOUBLE_EQ(storedValue(kFormBudgetBalance, 3, r110), 18400);
}

TEST_F(DataEntry, SheetChangeInAGroupKeepsTheMark)
{
    openForm(kFormBalanceLiabilities, QStringLiteral("1-П"), QStringLiteral("Пасив"), kKodFNone);
    auto* box = form->findChild<QComboBox*>(QStringLiteral("dblForm"));
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->currentText(), QStringLiteral("1-П"));
    EXPECT_EQ(form->FormTypeZvitnost, 2);
    ASSERT_TRUE(form->mainFormCode().has_value());
    EXPECT_EQ(*form->mainFormCode(), kFormBalanceAssets);
    form->DataChanged = true;
    ASSERT_TRUE(form->selectGroupForm(QStringLiteral("1-А")));
    EXPECT_EQ(form->CurrentKodForm, QString::number(kFormBalanceAssets));
    EXPECT_TRUE(form->DataChanged);
    EXPECT_TRUE(label("Label4").startsWith(QStringLiteral("№1-А  Баланс (Звіт про фінансовий стан). Актив")));
    EXPECT_TRUE(label("Label4").endsWith(QStringLiteral(" Госпрозрахункова(тис.грн.)")));
    const int r1001 = demoGridRow(kFormBalanceAssets, QStringLiteral("1001"));
    EXPECT_EQ(grid().cell(3, r1001), QStringLiteral("812,4"));
    EXPECT_TRUE(form->checkKontrol());
    EXPECT_FALSE(form->selectGroupForm(QStringLiteral("7д")));
}

// Typing not saved yet is never dropped without a question: Скасувати keeps the window with
// the typing, Ні lets it go, Так saves (and a refused save keeps the window open).
TEST_F(DataEntry, ClosingWithUnsavedTypingAsksFirst)
{
    openForm(kFormBudgetBalance, QStringLiteral("1-дс"), QStringLiteral("Баланс"));
    const int r110 = demoGridRow(kFormBudgetBalance, QStringLiteral("110"));
    const auto type = [&](const QString& text) {
        form->gridModel().setData(form->gridModel().index(r110, 3), text);
        form->DataChanged = true;
    };
    type(QStringLiteral("1"));
    messages.script(mrCancel);
    QTest::mouseClick(button("BitBtn2"), Qt::LeftButton);   // "Закрити"
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].type, DialogType::Confirmation);
    EXPECT_EQ(messages.shown()[0].text, kUnsavedQuestion);
    EXPECT_EQ(messages.shown()[0].buttons, Button::Yes | Button::No | Button::Cancel);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->DataChanged);
    EXPECT_EQ(grid().cell(3, r110), QStringLiteral("1"));

    // Esc (the grid passes it on when no cell is being edited): Ні closes without saving.
    messages.script(mrNo);
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_DOUBLE_EQ(storedValue(kFormBudgetBalance, 3, r110), 18400);

    // The window's close button: Так saves, then closes.
    openForm(kFormBudgetBalance, QStringLiteral("1-дс"), QStringLiteral("Баланс"));
    EXPECT_EQ(grid().cell(3, r110), QStringLiteral("18400"));
    type(QStringLiteral("2"));
    messages.script(mrYes);
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(messages.texts().last(), kSavedMessage);
    EXPECT_DOUBLE_EQ(storedValue(kFormBudgetBalance, 3, r110), 2);

    // Так with a value the rules refuse: the message, and the window stays at the cell.
    openForm(kFormBudgetBalance, QStringLiteral("1-дс"), QStringLiteral("Баланс"));
    type(QStringLiteral("x1"));
    messages.script(mrYes);
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(messages.texts().last(), kNotANumberMessage);
    EXPECT_TRUE(form->DataChanged);
    EXPECT_EQ(view().currentCell(), (CellPos{3, r110}));
    EXPECT_DOUBLE_EQ(storedValue(kFormBudgetBalance, 3, r110), 2);

    // Nothing typed: no question.
    const size_t asked = messages.shown().size();
    form->DataChanged = false;
    EXPECT_TRUE(form->close());
    EXPECT_EQ(messages.shown().size(), asked);
}

TEST_F(DataEntry, ChangingTheSheetAsksAboutUnsavedTyping)
{
    openForm(kFormBalanceLiabilities, QStringLiteral("1-П"), QStringLiteral("Пасив"), kKodFNone);
    auto* box = form->findChild<QComboBox*>(QStringLiteral("dblForm"));
    ASSERT_EQ(box->count(), 2);
    EXPECT_TRUE(box->isEnabled());
    form->DataChanged = true;
    messages.script(mrCancel);
    box->setCurrentIndex(box->findText(QStringLiteral("1-А")));
    EXPECT_EQ(messages.texts(), QStringList{kUnsavedQuestion});
    EXPECT_EQ(box->currentText(), QStringLiteral("1-П"));   // put back
    EXPECT_EQ(form->CurrentKodForm, QString::number(kFormBalanceLiabilities));
    EXPECT_TRUE(form->DataChanged);

    messages.script(mrNo);
    box->setCurrentIndex(box->findText(QStringLiteral("1-А")));
    EXPECT_EQ(form->CurrentKodForm, QString::number(kFormBalanceAssets));
    EXPECT_FALSE(form->DataChanged);
    EXPECT_EQ(grid().cell(3, demoGridRow(kFormBalanceAssets, QStringLiteral("1001"))), QStringLiteral("812,4"));

    // Nothing typed: the sheet changes at once.
    box->setCurrentIndex(box->findText(QStringLiteral("1-П")));
    EXPECT_EQ(form->CurrentKodForm, QString::number(kFormBalanceLiabilities));
    EXPECT_EQ(messages.shown().size(), 2u);
}

TEST_F(DataEntry, DeleteClearsValueCellsAndCtrlZUndoesIt)
{
    openForm(kForm7d, QStringLiteral("7д"), QStringLiteral("Звіт про заборгованість"));
    const int incomes = demoGridRow(kForm7d, QStringLiteral("010"));
    for (int c : {5, 6, 8})
        form->gridModel().setData(form->gridModel().index(incomes, c), QString::number(c * 11));
    const QStringList before{QStringLiteral("55"), QStringLiteral("66"), QStringLiteral("*****"), QStringLiteral("88")};
    for (int c = 5; c <= 8; ++c)
        ASSERT_EQ(grid().cell(c, incomes), before[c - 5]);
    ASSERT_TRUE(view().setCurrentCell({5, incomes}));
    view().setFocus();
    // Columns 5 to 8, the disabled column 7 among them.
    view().selectionModel()->select(QItemSelection(form->gridModel().index(incomes, 5), form->gridModel().index(incomes, 8)),
                                    QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(&view(), Qt::Key_Delete);
    EXPECT_TRUE(form->DataChanged);
    EXPECT_EQ(grid().cell(5, incomes), QString());
    EXPECT_EQ(grid().cell(6, incomes), QString());
    EXPECT_EQ(grid().cell(7, incomes), QStringLiteral("*****"));   // never touched
    EXPECT_EQ(grid().cell(8, incomes), QString());

    QTest::keyClick(&view(), Qt::Key_Z, Qt::ControlModifier);
    for (int c = 5; c <= 8; ++c)
        EXPECT_EQ(grid().cell(c, incomes), before[c - 5]) << c;
    QTest::keyClick(&view(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(grid().cell(5, incomes), QString());
    EXPECT_EQ(grid().cell(7, incomes), QStringLiteral("*****"));

    // Typing is a step of its own, undone before the clear; the editor stands numbers right.
    ASSERT_TRUE(view().setCurrentCell({5, incomes + 1}));
    QTest::keyClick(&view(), Qt::Key_4);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->alignment() & Qt::AlignRight);
    QTest::keyClick(editor, Qt::Key_2);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(grid().cell(5, incomes + 1), QStringLiteral("42"));
    view().setFocus();
    QTest::keyClick(&view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(grid().cell(5, incomes + 1), QStringLiteral("42"));
    EXPECT_EQ(grid().cell(5, incomes), QString());   // the clear is still there
    QTest::keyClick(&view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(grid().cell(5, incomes), before[0]);
    QTest::keyClick(&view(), Qt::Key_Z, Qt::ControlModifier);   // nothing more to undo
    EXPECT_EQ(grid().cell(5, incomes), before[0]);

    // A new build starts the history afresh.
    form->close();
    openForm(kForm7d, QStringLiteral("7д"), QStringLiteral("Звіт про заборгованість"));
    EXPECT_FALSE(view().undoStack().canUndo());
}

TEST_F(DataEntry, ValuesStandRightAligned)
{
    openForm(kFormBudgetBalance, QStringLiteral("1-дс"), QStringLiteral("Баланс"));
    const int r110 = demoGridRow(kFormBudgetBalance, QStringLiteral("110"));
    ASSERT_EQ(grid().cell(3, r110), QStringLiteral("18400"));
    ASSERT_TRUE(view().setCurrentCell({4, r110}));   // the cell itself is not highlighted
    view().clearSelection();
    const QImage image = view().viewport()->grab().toImage();
    const QRect cell = view().visualRect(form->gridModel().index(r110, 3));
    int leftmost = cell.right();
    for (int x = cell.left(); x <= cell.right(); ++x)
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            if (qGray(image.pixel(x * image.width() / view().viewport()->width(), y * image.height() / view().viewport()->height())) < 96)
                leftmost = std::min(leftmost, x);
    EXPECT_GT(leftmost, cell.center().x()) << cell.left() << ".." << cell.right();
}

// What a Python snippet prints about the file (it reads it as sys.argv[1]).
QByteArray pythonReads(const QString& script, const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return python.readAllStandardOutput();
}

TEST_F(DataEntry, ExportWritesTheShownFormForSpreadsheets)
{
    openForm(kFormBudgetBalance, QStringLiteral("1-дс"), QStringLiteral("Баланс бюджетної установи"));
    QTemporaryDir out;
    const QString path = exportTo(out, QStringLiteral("форма, 1-дс.csv"));
    EXPECT_EQ(messages.shown().back().type, DialogType::Information);
    EXPECT_TRUE(messages.texts().back().contains(QDir::toNativeSeparators(path)));

    // Read back by Python's csv module, as another program would.
    const QJsonArray rows = QJsonDocument::fromJson(pythonReads(
        QStringLiteral("import csv, json, sys; print(json.dumps(list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline='')))))"),
        path)).array();
    ASSERT_GT(rows.size(), 8);
    EXPECT_EQ(rows[0].toArray()[0].toString(), QStringLiteral("Підприємство: Загальноосвітня школа I-III ступенів № 17"));
    EXPECT_EQ(rows[2].toArray()[0].toString(), QStringLiteral("Форма: №1-дс  Баланс бюджетної установи Бюджетна(грн.)"));
    EXPECT_EQ(rows[4].toArray()[0].toString(), QStringLiteral("Вид фонду: 1"));
    bool found = false;
    for (const QJsonValue& row : rows) {
        const QJsonArray cells = row.toArray();
        if (cells.size() > 3 && cells[1].toString() == QStringLiteral("110")) {
            found = true;
            EXPECT_EQ(cells[2].toString(), QStringLiteral("18400"));
            EXPECT_EQ(cells[3].toString(), QStringLiteral("2500.50"));   // a number, as typed
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(DataEntry, ExportToAWorkbookWritesNumbersAsNumbers)
{
    openForm(kFormBudgetBalance, QStringLiteral("1-дс"), QStringLiteral("Баланс бюджетної установи"));
    QTemporaryDir out;
    const QString path = exportTo(out, QStringLiteral("форма 1-дс.xlsx"));
    ASSERT_EQ(messages.shown().back().type, DialogType::Information) << messages.texts().back().toStdString();

    // Read back by Python's zipfile module: the sheet and its shared strings.
    const QString xml = QString::fromUtf8(
        pythonReads(QStringLiteral("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                                   "sys.stdout.write(z.read('xl/worksheets/sheet1.xml').decode() + '\\n' + "
                                   "z.read('xl/sharedStrings.xml').decode() + '\\n' + z.read('xl/workbook.xml').decode())"),
                    path));
    EXPECT_TRUE(xml.contains(QStringLiteral("<v>2500.5</v>"))) << "a number cell";
    EXPECT_TRUE(xml.contains(QStringLiteral("<v>18400</v>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("Підприємство: Загальноосвітня школа I-III ступенів № 17")));
    EXPECT_TRUE(xml.contains(QStringLiteral("name=\"Форма\"")));

    // A folder that is not there: the message says so and nothing claims success.
    form->choose_export_path = [&] { return QDir(out.path()).filePath(QStringLiteral("no/such/folder/f.xlsx")); };
    button("BtnExport")->click();
    EXPECT_EQ(messages.shown().back().type, DialogType::Error);
}

TEST_F(DataEntry, PrintPreviewShowsTheFilledFormAndSavesAPdf)
{
    openForm(kFormBudgetBalance, QStringLiteral("1-дс"), QStringLiteral("Баланс бюджетної установи"));
    QTextDocument document;
    const FormTable table = form->shownTable();
    fillDocument(document, table);
    const QString text = document.toPlainText();
    for (const char* expected : {"Загальноосвітня школа I-III ступенів № 17", "01.10.2026", "№1-дс", "18400"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_GT(table.heading_rows, 0);   // repeated on every page

    QTemporaryDir out;
    const QString pdf = QDir(out.path()).filePath(QStringLiteral("forma.pdf"));
    bool shown = false;
    form->run_preview = [&](QPrintPreviewDialog& preview) {
        shown = true;
        EXPECT_EQ(preview.printer()->pageLayout().orientation(), QPageLayout::Landscape);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        emit preview.paintRequested(&printer);
    };
    button("BtnPrint")->click();
    EXPECT_TRUE(shown);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
}

TEST(AmountWithKopecks, AFractionKeepsTwoDecimals)
{
    const std::pair<const char*, const char*> cases[] = {
        {"2500,5", "2500,50"}, {"2500,50", "2500,50"}, {"2500", "2500"}, {"-12.5", "-12.50"},
        {"1 234,5", "1 234,50"}, {"x,5", "x,5"}, {"", ""}, {"0,125", "0,125"},
    };
    for (const auto& [typed, shown] : cases)
        EXPECT_EQ(amountWithKopecks(QString::fromUtf8(typed)), QString::fromUtf8(shown)) << typed;
}

TEST_F(DataEntry, BudgetAmountsShowKopecksWhileTheTextStays)
{
    openForm(kFormBudgetBalance, QStringLiteral("1-дс"), QStringLiteral("Баланс"));
    EXPECT_TRUE(view().delegate().shows_kopecks);
    const int r110 = demoGridRow(kFormBudgetBalance, QStringLiteral("110"));
    form->gridModel().setData(form->gridModel().index(r110, 3), QStringLiteral("2500,5"));
    EXPECT_EQ(grid().cell(3, r110), QStringLiteral("2500,5"));   // what is stored does not change
    struct Probe : GridDelegate {
        using GridDelegate::GridDelegate;
        using GridDelegate::initStyleOption;
    } probe;
    probe.shows_kopecks = true;
    QStyleOptionViewItem option;
    probe.initStyleOption(&option, form->gridModel().index(r110, 3));
    EXPECT_EQ(option.text, QStringLiteral("2500,50"));
    probe.initStyleOption(&option, form->gridModel().index(r110, 2));   // the row code is no amount
    EXPECT_EQ(option.text, QStringLiteral("110"));
    // DigitGrouping=1 groups the thousands of what is shown, never of the row code.
    probe.groups_digits = true;
    form->gridModel().setData(form->gridModel().index(r110, 3), QStringLiteral("1234567,5"));
    probe.initStyleOption(&option, form->gridModel().index(r110, 3));
    EXPECT_EQ(option.text, QStringLiteral("1\u00A0234\u00A0567,50"));
    probe.initStyleOption(&option, form->gridModel().index(r110, 2));
    EXPECT_EQ(option.text, QStringLiteral("110"));
    form->close();
    openForm(kFormBalanceAssets, QStringLiteral("1-А"), QStringLiteral("Актив"), kKodFNone);
    EXPECT_FALSE(view().delegate().shows_kopecks);   // thousands with one decimal
}

TEST_F(DataEntry, ClassifierCodesShowTheirNames)
{
    openForm(kFormBudgetBalance, QStringLiteral("1-дс"), QStringLiteral("Баланс"));
    sel.ctx.name_f = QStringLiteral("Загальний фонд");
    form->buildFromSelection();
    EXPECT_EQ(label("Label12"), QStringLiteral("1 — Загальний фонд"));
}

TEST_F(DataEntry, CopyAndPasteThroughTheClipboard)
{
    openForm(kForm7d, QStringLiteral("7д"), QStringLiteral("Звіт про заборгованість"));
    const int incomes = demoGridRow(kForm7d, QStringLiteral("010"));
    QApplication::clipboard()->setText(QStringLiteral("1\t2\t3\t4\r\n5\t6\t7\t8\r\n"));
    ASSERT_TRUE(view().setCurrentCell({5, incomes}));
    view().setFocus();
    QTest::keyClick(&view(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(form->DataChanged);
    EXPECT_EQ(grid().cell(5, incomes), QStringLiteral("1"));
    EXPECT_EQ(grid().cell(6, incomes), QStringLiteral("2"));
    EXPECT_TRUE(grid().isDisabled(7, incomes));
    EXPECT_EQ(grid().cell(8, incomes), QStringLiteral("4"));
    EXPECT_EQ(grid().cell(7, incomes + 1), QStringLiteral("7"));
    // A click and Shift+Right select a range; Ctrl+C puts it on the clipboard.
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, view().visualRect(view().model()->index(incomes + 1, 5)).center());
    ASSERT_EQ(view().currentCell(), (CellPos{5, incomes + 1}));
    QTest::keyClick(&view(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&view(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("5\t6\r\n"));
}

TEST_F(DataEntry, ShiftArrowsExtendTheSelectionOverDisabledCells)
{
    openForm(kForm7d, QStringLiteral("7д"), QStringLiteral("Звіт про заборгованість"));
    const int incomes = demoGridRow(kForm7d, QStringLiteral("010"));
    ASSERT_TRUE(grid().isDisabled(7, incomes));
    form->gridModel().setData(form->gridModel().index(incomes, 8), QStringLiteral("9"));
    ASSERT_TRUE(view().setCurrentCell({6, incomes}));
    view().setFocus();
    QTest::keyClick(&view(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&view(), Qt::Key_Right, Qt::ShiftModifier);   // past the disabled (7, incomes)
    QTest::keyClick(&view(), Qt::Key_Down, Qt::ShiftModifier);
    const CellRange range = view().selectedRange();
    EXPECT_EQ(view().currentCell(), (CellPos{6, incomes}));
    EXPECT_EQ((std::array{range.left, range.top, range.right, range.bottom}), (std::array{6, incomes, 8, incomes + 1}));
    QTest::keyClick(&view(), Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(&view(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(view().selectedRange().top, incomes);   // the first value row: the headings stop it
    QTest::keyClick(&view(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&view(), Qt::Key_Delete);
    EXPECT_EQ(grid().cell(8, incomes), QString());
    EXPECT_TRUE(grid().isDisabled(7, incomes));   // a disabled cell in the range stays as it is
    // A plain arrow moves on from the current cell and starts afresh.
    QTest::keyClick(&view(), Qt::Key_Left);
    EXPECT_EQ(view().currentCell(), (CellPos{5, incomes}));
    EXPECT_EQ(view().selectedRange().right, 5);
}

TEST_F(DataEntry, HeadingsWrapAndColumnsTakeTheRoom)
{
    openForm(kForm7d, QStringLiteral("7д"), QStringLiteral("Звіт про заборгованість"));
    const QFontMetrics fm(view().font());
    int wrapped = 0;
    for (int r = 1; r < grid().fixedRowCount(); ++r)
        for (int c = 1; c < grid().columnCount(); ++c)
            if (!grid().cell(c, r).contains(QLatin1Char(' ')) || fm.horizontalAdvance(grid().cell(c, r)) <= view().columnWidth(c) - 6)
                continue;
            else if (view().rowHeight(r) > GridView::kRowHeight)
                ++wrapped;
            else
                ADD_FAILURE() << "heading cut at column " << c << ", row " << r;
    EXPECT_GT(wrapped, 0);   // the demo form has captions longer than their columns

    auto total_width = [&] {
        int w = 0;
        for (int c = 1; c < grid().columnCount(); ++c)
            w += view().columnWidth(c);
        return w;
    };
    form->showNormal();
    form->resize(700, 500);
    QApplication::processEvents();
    const int value_width = view().columnWidth(5);
    form->resize(3000, 500);
    QApplication::processEvents();
    ASSERT_GT(view().viewport()->width(), 2000);
    EXPECT_EQ(total_width(), view().viewport()->width());   // no empty band at the right
    EXPECT_GT(view().columnWidth(5), value_width);
    form->resize(700, 500);
    QApplication::processEvents();
    EXPECT_EQ(view().columnWidth(5), value_width);   // and back when the window shrinks
}

class DataEntryPointLocale : public DataEntry {
protected:
    DataEntryPointLocale() : DataEntry(QLocale(QLocale::English, QLocale::UnitedStates)) {}
};

TEST_F(DataEntryPointLocale, TypeTwoRoundTrip)
{
    openForm(kFormBalanceAssets, QStringLiteral("1-А"), QStringLiteral("Актив"), kKodFNone);
    const int r = demoGridRow(kFormBalanceAssets, QStringLiteral("1005"));
    EXPECT_EQ(grid().cell(3, demoGridRow(kFormBalanceAssets, QStringLiteral("1001"))), QStringLiteral("812.4"));
    form->gridModel().setData(form->gridModel().index(r, 3), QStringLiteral("12,5"));
    ASSERT_TRUE(form->save());
    EXPECT_EQ(grid().cell(3, r), QStringLiteral("12.5"));
    EXPECT_DOUBLE_EQ(storedValue(kFormBalanceAssets, 3, r), 12500);
    form->close();
    openForm(kFormBalanceAssets, QStringLiteral("1-А"), QStringLiteral("Актив"), kKodFNone);
    EXPECT_EQ(grid().cell(3, r), QStringLiteral("12.5"));
}

}  // namespace
