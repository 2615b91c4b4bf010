// The grid's item model under Qt's model tester, and copy and paste of ranges.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "client/data/cell_values.h"
#include "client/data/grid_clipboard.h"
#include "client/data/grid_model.h"
#include "client/data/tests/demo_copy.h"

using namespace client::data;
using namespace client::data::testing;
using namespace tools::zvitdb;

namespace {

TEST(GridModel, PassesTheModelTesterThroughRebuildsAndEdits)
{
    DemoCopy db;
    GridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (qint64 form : {kForm7d, kFormBudgetBalance, kForm2d}) {
        FormGrid g = buildFormGrid(*db.dm, form);
        placeOnFirstEditableCell(g);
        model.setGrid(std::move(g));
        EXPECT_EQ(model.rowCount(), model.grid().rowCount());
        EXPECT_EQ(model.columnCount(), model.grid().columnCount());
    }
    QSignalSpy edited(&model, &GridModel::cellEdited);
    const CellPos first = model.grid().current;
    ASSERT_TRUE(model.setData(model.index(first.row, first.col), QStringLiteral("42")));
    EXPECT_EQ(model.data(model.index(first.row, first.col)).toString(), QStringLiteral("42"));
    EXPECT_EQ(edited.count(), 1);
    model.update([](FormGrid& g) { clearValueCells(g); });
    EXPECT_EQ(model.data(model.index(first.row, first.col)).toString(), QString());
}

TEST(GridModel, RolesAndFlagsFollowTheGrid)
{
    DemoCopy db;
    GridModel model;
    FormGrid g = buildFormGrid(*db.dm, kForm7d);
    placeOnFirstEditableCell(g);
    model.setGrid(std::move(g));
    const int incomes = demoGridRow(kForm7d, QStringLiteral("010"));
    const QModelIndex header = model.index(1, 4), disabled = model.index(incomes, 7), value = model.index(incomes, 4),
                      caption = model.index(incomes, 1);
    EXPECT_TRUE(model.data(header, GridModel::IsHeaderRole).toBool());
    EXPECT_TRUE(model.data(header, GridModel::IsFixedRole).toBool());
    EXPECT_TRUE(model.data(disabled, GridModel::IsDisabledRole).toBool());
    EXPECT_TRUE(model.data(value, GridModel::IsValueCellRole).toBool());
    EXPECT_TRUE(model.data(caption, GridModel::IsHeaderRole).toBool());
    EXPECT_TRUE(model.flags(value) & Qt::ItemIsEditable);
    for (const QModelIndex& i : {header, disabled, caption, model.index(0, 0)})
        EXPECT_FALSE(model.flags(i) & (Qt::ItemIsEditable | Qt::ItemIsSelectable));
}

TEST(GridClipboard, CopyAndPasteRoundTripIntoValueCellsOnly)
{
    DemoCopy db;
    FormGrid g = buildFormGrid(*db.dm, kForm7d);
    placeOnFirstEditableCell(g);
    const int incomes = demoGridRow(kForm7d, QStringLiteral("010"));
    g.setCell(6, incomes, QStringLiteral("1,5"));
    g.setCell(8, incomes, QStringLiteral("2"));
    g.setCell(6, incomes + 1, QStringLiteral("x\ty"));
    const CellRange range{6, incomes, 8, incomes + 1};
    const QString text = copyRange(g, range);
    EXPECT_EQ(text, QStringLiteral("1,5\t\t2\r\n\"x\ty\"\t\t\r\n"));   // the disabled cell (7) copies empty

    FormGrid target = buildFormGrid(*db.dm, kForm7d);
    const PasteResult pasted = pasteTable(target, {6, incomes}, text);
    EXPECT_EQ(pasted.written, 5);
    EXPECT_EQ(pasted.skipped, 1);
    EXPECT_EQ(target.cell(6, incomes), QStringLiteral("1,5"));
    EXPECT_TRUE(target.isDisabled(7, incomes));
    EXPECT_EQ(target.cell(8, incomes), QStringLiteral("2"));
    EXPECT_EQ(target.cell(6, incomes + 1), QStringLiteral("x\ty"));

    // Pasting over captions and past the grid's edge writes nothing there.
    const int last_col = target.columnCount() - 1;
    const PasteResult edge = pasteTable(target, {last_col, incomes}, QStringLiteral("1\t2\t3\n4\t5\t6"));
    EXPECT_EQ(edge.written, 1);   // (13, incomes) is disabled; only the row below takes a value
    EXPECT_EQ(edge.skipped, 5);
    const PasteResult over = pasteTable(target, {1, incomes}, QStringLiteral("a\tb\tc\t1 234,50"));
    EXPECT_EQ(over.written, 1);
    EXPECT_EQ(target.cell(4, incomes), QStringLiteral("1234,50"));
    EXPECT_EQ(target.cell(1, incomes), g.cell(1, incomes));
}

TEST(GridClipboard, OneCellFillsTheSelection)
{
    DemoCopy db;
    FormGrid g = buildFormGrid(*db.dm, kForm7d);
    const int incomes = demoGridRow(kForm7d, QStringLiteral("010"));
    const CellRange fill{6, incomes, 8, incomes + 1};
    const PasteResult r = pasteTable(g, {6, incomes}, QStringLiteral("9\r\n"), &fill);
    EXPECT_EQ(r.written, 5);
    EXPECT_EQ(g.cell(8, incomes + 1), QStringLiteral("9"));
    EXPECT_TRUE(g.isDisabled(7, incomes));
}

TEST(GridClipboard, ParsesSpreadsheetText)
{
    const auto rows = parseTabSeparated(QStringLiteral("a\t\"b\"\"c\nd\"\r\n\te\n"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (QStringList{QStringLiteral("a"), QStringLiteral("b\"c\nd")}));
    EXPECT_EQ(rows[1], (QStringList{QString(), QStringLiteral("e")}));
    EXPECT_TRUE(parseTabSeparated(QString()).empty());
    EXPECT_EQ(parseTabSeparated(QStringLiteral("5")).size(), 1u);
}

}  // namespace
