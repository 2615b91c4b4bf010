// The form grid: the build from the demo's structure tables checked cell by cell, and the
// selection and movement rules on small hand-made grids.
#include <gtest/gtest.h>

#include "client/data/form_grid.h"
#include "client/data/tests/demo_copy.h"

using namespace client::data;
using namespace client::data::testing;
using namespace tools::zvitdb;

namespace {

// Budget balance: header columns 1 (names) and 2 (codes), data columns 3 and 4, header rows 1
// and 2, and a section heading row before the first data row.
TEST(FormGridBuild, FormWithTwoHeaderColumns)
{
    DemoCopy db;
    FormGrid g = buildFormGrid(*db.dm, kFormBudgetBalance);
    EXPECT_EQ(g.columnCount(), 5);
    const int first = demoGridRow(kFormBudgetBalance, QStringLiteral("110"));
    ASSERT_EQ(first, 4);
    for (int c = 0; c < g.columnCount(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(g.cell(c, 0), c == 1 || c == 2 ? QStringLiteral("1") : QString());
    }
    for (int r : {1, 2, 3})
        EXPECT_EQ(g.cell(0, r), QStringLiteral("1")) << r;
    EXPECT_EQ(g.cell(0, first), QString());
    EXPECT_EQ(g.cell(1, 1), QStringLiteral("Актив"));
    EXPECT_EQ(g.cell(3, 1), QStringLiteral("На початок року"));
    EXPECT_EQ(g.cell(3, 2), QStringLiteral("3"));
    EXPECT_EQ(g.cell(1, 3), QStringLiteral("I. Необоротні активи"));
    EXPECT_EQ(g.cell(1, first), QStringLiteral("Нематеріальні активи: залишкова вартість"));
    EXPECT_EQ(g.cell(2, first), QStringLiteral("110"));
    EXPECT_EQ(g.cell(3, first), QString());
    // Exactly three fixed columns: the marker lane and the two header columns.
    EXPECT_EQ(g.fixedColumnCount(), 3);
    EXPECT_EQ(g.fixedRowCount(), 3);
    EXPECT_EQ(g.current, (CellPos{3, first}));   // the first data column and data row
    placeOnFirstEditableCell(g);
    EXPECT_TRUE(g.hasEditableCell);
    EXPECT_EQ(g.current, (CellPos{3, first}));
    EXPECT_FALSE(g.isValueCell(3, 3));   // a section heading row
    EXPECT_TRUE(g.isValueCell(4, first));
}

// 7д: three header columns, disabled cells in the incomes row; 2д: a formula cell left empty
// and whole-number cells that are not shown.
TEST(FormGridBuild, DisabledFormulaAndIntegerCells)
{
    DemoCopy db;
    FormGrid g = buildFormGrid(*db.dm, kForm7d);
    EXPECT_EQ(g.fixedColumnCount(), 4);
    const int incomes = demoGridRow(kForm7d, QStringLiteral("010"));
    for (int c : {7, 12, 13}) {
        EXPECT_TRUE(g.isDisabled(c, incomes)) << c;
        EXPECT_FALSE(g.isValueCell(c, incomes)) << c;
    }
    EXPECT_TRUE(g.isValueCell(8, incomes));
    placeOnFirstEditableCell(g);
    EXPECT_EQ(g.current, (CellPos{4, incomes}));

    FormGrid g2 = buildFormGrid(*db.dm, kForm2d);
    const int total = demoGridRow(kForm2d, QStringLiteral("010"));
    EXPECT_EQ(g2.cell(10, total), QString());   // "Tuvo_Formula" is not placed
    EXPECT_TRUE(g2.isValueCell(10, total));
    EXPECT_EQ(g2.cell(4, total), QString());    // IntegerCell with KOD_PRIZN 0 is not shown
}

TEST(FormGridBuild, ReadsTheFormRow)
{
    DemoCopy db;
    const FormInfo a = readFormInfo(*db.dm, kFormBalanceLiabilities);
    EXPECT_EQ(a.nomer_form, QStringLiteral("1-П"));
    EXPECT_EQ(a.type_zvitnost, 2);
    EXPECT_EQ(a.round_to_whole, 2);
    ASSERT_TRUE(a.kod_main_form.has_value());
    EXPECT_EQ(*a.kod_main_form, kFormBalanceAssets);
    EXPECT_EQ(a.file_name2, QStringLiteral("balans_1.docx"));
    EXPECT_FALSE(readFormInfo(*db.dm, kForm7d).kod_main_form.has_value());
}

// A 6 x 6 grid: header columns 1, 2; header rows 1, 2 and 4; a disabled cell at (4, 3).
FormGrid smallGrid()
{
    FormGrid g;
    g.resize(6, 6);
    g.setCell(1, 0, QStringLiteral("1"));
    g.setCell(2, 0, QStringLiteral("1"));
    for (int r : {1, 2, 4})
        g.setCell(0, r, QStringLiteral("1"));
    g.setCell(4, 3, kDisabledCellMark);
    g.computeFixedCounts();
    placeOnFirstEditableCell(g);
    return g;
}

TEST(FormGridRules, SelectionRefusals)
{
    const FormGrid g = smallGrid();
    ASSERT_TRUE(g.hasEditableCell);
    EXPECT_EQ(g.fixedColumnCount(), 3);
    EXPECT_EQ(g.current, (CellPos{3, 3}));
    struct Case { int c, r; bool ok; };
    for (const Case& k : {Case{0, 3, false}, Case{3, 0, false}, Case{1, 3, false}, Case{3, 4, false},
                          Case{4, 3, false}, Case{5, 3, true}, Case{3, 5, true}, Case{6, 3, false}}) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(k.c).arg(k.r).toStdString());
        EXPECT_EQ(g.canSelect(k.c, k.r), k.ok);
    }
}

TEST(FormGridRules, WithoutValueCellsHeadersAndDisabledMaySelect)
{
    FormGrid g;
    g.resize(5, 5);
    for (int c = 1; c < 5; ++c)
        g.setCell(c, 0, QStringLiteral("1"));
    g.setCell(4, 4, kDisabledCellMark);
    g.computeFixedCounts();
    placeOnFirstEditableCell(g);
    EXPECT_FALSE(g.hasEditableCell);
    // All columns share column 1's marker; the grid still keeps one column that scrolls.
    EXPECT_EQ(g.fixedColumnCount(), 4);
    EXPECT_TRUE(g.canSelect(4, 4));
    EXPECT_TRUE(g.canSelect(4, 3));
    EXPECT_FALSE(g.canSelect(0, 4));
}

TEST(FormGridRules, EnterGoesToTheNextSelectableCellInReadingOrder)
{
    const FormGrid g = smallGrid();
    std::vector<CellPos> walk;
    for (std::optional<CellPos> p = g.current; p; p = g.nextByEnter(*p))
        walk.push_back(*p);
    const std::vector<CellPos> expected = {{3, 3}, {5, 3}, {3, 5}, {4, 5}, {5, 5}};
    EXPECT_EQ(walk, expected);
    EXPECT_FALSE(g.nextByEnter({5, 5}).has_value());   // after the last cell nothing moves
}

TEST(FormGridRules, CtrlArrowJumps)
{
    const FormGrid g = smallGrid();
    EXPECT_EQ(g.jump({3, 3}, JumpDirection::Right), (CellPos{5, 3}));   // over the disabled cell
    EXPECT_EQ(g.jump({5, 3}, JumpDirection::Left), (CellPos{3, 3}));
    EXPECT_FALSE(g.jump({3, 3}, JumpDirection::Left).has_value());      // only header columns left
    EXPECT_FALSE(g.jump({5, 3}, JumpDirection::Right).has_value());     // would leave the grid
    EXPECT_EQ(g.jump({3, 3}, JumpDirection::Down), (CellPos{3, 5}));    // over header row 4
    EXPECT_EQ(g.jump({3, 5}, JumpDirection::Up), (CellPos{3, 3}));
    EXPECT_FALSE(g.jump({4, 5}, JumpDirection::Up).has_value());        // (4, 3) is disabled
    EXPECT_FALSE(g.jump({3, 3}, JumpDirection::Up).has_value());
}

TEST(FormGridRules, OutOfRangeCellsAreEmptyAndIgnored)
{
    FormGrid g = smallGrid();
    g.setCell(99, 2, QStringLiteral("x"));
    g.setCell(-1, 2, QStringLiteral("x"));
    EXPECT_EQ(g.cell(99, 2), QString());
    EXPECT_FALSE(g.isValueCell(99, 3));
}

}  // namespace
