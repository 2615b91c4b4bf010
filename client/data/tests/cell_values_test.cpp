// Cell values against the demo database: round trips for both reporting types and both
// decimal separators, every rule with its message and cell, zero blanking, clearing, and a
// save that the database fails half-way.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <map>

#include "client/data/cell_values.h"
#include "client/data/decimal_text.h"
#include "client/data/tests/demo_copy.h"

using namespace client::data;
using namespace client::data::testing;
using namespace tools::zvitdb;

namespace {

using Stored = std::map<std::pair<int, int>, double>;   // (col, row) -> value

Stored stored(TDM& dm, const ValueKeys& k)
{
    const ResultSet rs = dm.run(QStringLiteral("select NOMER_COL, NOMER_ROW, ZNACHENIE from ZNACHENIE where KOD_FORM=%1 and "
                                               "KOD_DANPER=%2 and KOD_F=%3")
                                    .arg(k.kod_form)
                                    .arg(k.KodDanper)
                                    .arg(k.KodF));
    Stored out;
    for (const auto& row : rs.rows)
        out[{row[0].toInt(), row[1].toInt()}] = row[2].toDouble();
    return out;
}

qint64 totalRows(TDM& dm) { return dm.run(QStringLiteral("select count(*) from ZNACHENIE")).rows[0][0].toLongLong(); }

struct Opened {
    FormGrid grid;
    ValueKeys keys;
    int type = 1;
};
Opened open(TDM& dm, qint64 form, QChar sep, qint64 kod_f = kKodFGeneral)
{
    Opened o{buildFormGrid(dm, form), demoKeys(form, kod_f), readFormInfo(dm, form).type_zvitnost};
    placeOnFirstEditableCell(o.grid);
    loadValues(dm, o.keys, o.type, o.grid, sep);
    return o;
}

TEST(DecimalTextRead, ExactDigits)
{
    struct Case { const char* text; char sep; bool ok; const char* point; int places; bool below_zero; };
    const Case cases[] = {
        {"12,5", ',', true, "12.5", 1, false},  {"12.5", ',', false, "", 0, false},
        {" -0,30 ", ',', true, "-0.3", 1, true}, {"12.0", '.', true, "12", 0, false},
        {"-0", '.', true, "0", 0, false},        {",5", ',', true, "0.5", 1, false},
        {"1,5E3", ',', true, "1500", 0, false},  {"25e-2", '.', true, "0.25", 2, false},
        {"1 234", '.', false, "", 0, false},     {"", '.', false, "", 0, false},
        {"1.2.3", '.', false, "", 0, false},     {"12abc", '.', false, "", 0, false},
        {"+7", '.', true, "7", 0, false},        {"0.1", '.', true, "0.1", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto d = DecimalText::parse(QString::fromUtf8(c.text), QLatin1Char(c.sep));
        ASSERT_EQ(d.has_value(), c.ok);
        if (!d)
            continue;
        EXPECT_EQ(d->toPointText(), QString::fromUtf8(c.point));
        EXPECT_EQ(d->decimalPlaces(), c.places);
        EXPECT_EQ(d->isBelowZero(), c.below_zero);
    }
    EXPECT_EQ(DecimalText::parse(QStringLiteral("1.234"), QLatin1Char('.'))->shifted(3).toPointText(), QStringLiteral("1234"));
    EXPECT_EQ(DecimalText::parse(QStringLiteral("0.0004"), QLatin1Char('.'))->shifted(3).toPointText(), QStringLiteral("0.4"));
}

// Typing 12,5 or 12.5 stores 12.5 and shows the workstation's separator after the save and
// after the next load.
TEST(CellValues, TypeOneRoundTripInBothLocales)
{
    for (const QChar sep : {QLatin1Char(','), QLatin1Char('.')}) {
        for (const char* typed : {"12,5", "12.5"}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(sep).arg(QString::fromUtf8(typed)).toStdString());
            DemoCopy db;
            Opened o = open(*db.dm, kForm2d, sep);
            const int r = demoGridRow(kForm2d, QStringLiteral("020"));
            o.grid.setCell(6, r, QString::fromUtf8(typed));
            o.grid.setCell(7, r, QStringLiteral("300"));
            const SaveOutcome out = saveValues(*db.dm, o.keys, o.type, true, o.grid, sep);
            ASSERT_FALSE(out.problem.has_value()) << out.problem->message.toStdString();
            EXPECT_EQ(out.stored_count, 2);
            const QString shown = QStringLiteral("12") + sep + QStringLiteral("5");
            EXPECT_EQ(o.grid.cell(6, r), shown);
            const Stored s = stored(*db.dm, o.keys);
            EXPECT_DOUBLE_EQ(s.at({6, r}), 12.5);
            EXPECT_DOUBLE_EQ(s.at({7, r}), 300);
            const auto check = db.dm->run(QStringLiteral("select distinct CHECK_KONTROL from ZNACHENIE where KOD_FORM=%1").arg(kForm2d));
            ASSERT_EQ(check.rows.size(), 1u);
            EXPECT_EQ(check.rows[0][0].toInt(), 1);
            const Opened again = open(*db.dm, kForm2d, sep);
            EXPECT_EQ(again.grid.cell(6, r), shown);
            EXPECT_EQ(again.grid.cell(7, r), QStringLiteral("300"));
        }
    }
}

// Type 2 shows thousands and stores hryvnias: 1,234 stores 1234 and loads as 1,234 (1.234).
TEST(CellValues, TypeTwoScaleRoundTrip)
{
    for (const QChar sep : {QLatin1Char(','), QLatin1Char('.')}) {
        SCOPED_TRACE(QString(sep).toStdString());
        DemoCopy db;
        db.dm->run(QStringLiteral("update S_FORM set ROUNDTOWHOLE=0 where KOD_FORM=%1").arg(kFormBalanceAssets));
        Opened o = open(*db.dm, kFormBalanceAssets, sep, kKodFNone);
        const int r1001 = demoGridRow(kFormBalanceAssets, QStringLiteral("1001"));
        EXPECT_EQ(o.grid.cell(3, r1001), QStringLiteral("812") + sep + QStringLiteral("4"));   // 812400 hryvnias
        const int r = demoGridRow(kFormBalanceAssets, QStringLiteral("1005"));
        o.grid.setCell(3, r, QStringLiteral("1,234"));
        o.grid.setCell(4, r, QStringLiteral("0"));
        ASSERT_FALSE(saveValues(*db.dm, o.keys, o.type, false, o.grid, sep).problem.has_value());
        const Stored s = stored(*db.dm, o.keys);
        EXPECT_DOUBLE_EQ(s.at({3, r}), 1234);
        EXPECT_DOUBLE_EQ(s.at({3, r1001}), 812400);
        EXPECT_DOUBLE_EQ(s.at({4, r}), 0);          // a type 2 zero is stored
        const Opened again = open(*db.dm, kFormBalanceAssets, sep, kKodFNone);
        EXPECT_EQ(again.grid.cell(3, r), QStringLiteral("1") + sep + QStringLiteral("234"));
        EXPECT_EQ(again.grid.cell(4, r), QStringLiteral("0"));
    }
}

TEST(CellValues, TypeOneZeroIsBlankedAndNotStored)
{
    DemoCopy db;
    Opened o = open(*db.dm, kForm2d, QLatin1Char(','));
    const int r = demoGridRow(kForm2d, QStringLiteral("020"));
    o.grid.setCell(6, r, QStringLiteral("0"));
    o.grid.setCell(7, r, QStringLiteral("0,0"));   // not exactly "0": stored as zero
    ASSERT_FALSE(saveValues(*db.dm, o.keys, o.type, true, o.grid, QLatin1Char(',')).problem.has_value());
    EXPECT_EQ(o.grid.cell(6, r), QString());
    const Stored s = stored(*db.dm, o.keys);
    EXPECT_EQ(s.count({6, r}), 0u);
    EXPECT_EQ(s.count({7, r}), 1u);
}

// Every rule stops the save at its cell, with its message, before anything is written.
TEST(CellValues, RuleViolationsStopBeforeAnythingIsStored)
{
    struct Case {
        qint64 form;
        int col;
        const char* row_code;
        const char* typed;
        SaveProblem::Kind kind;
        qint64 kod_f;
    };
    using K = SaveProblem::Kind;
    const Case cases[] = {
        {kFormBudgetBalance, 4, "120", "abc", K::NotANumber, kKodFGeneral},
        {kFormBudgetBalance, 3, "110", "-5", K::Negative, kKodFGeneral},
        {kFormBudgetBalance, 3, "110", "-1,5", K::Negative, kKodFGeneral},   // sign before rounding
        {kFormBudgetBalance, 4, "120", "10,5", K::WholeForm, kKodFGeneral},
        {kForm2d, 4, "010", "100,5", K::WholeCell, kKodFGeneral},
        {kFormBalanceAssets, 4, "1001", "1,25", K::OneDecimal, kKodFNone},
        // Numbers the table cannot hold used to go in as an infinity or as 0.
        {kFormBudgetBalance, 4, "120", "1e999", K::NotANumber, kKodFGeneral},
        {kFormBudgetBalance, 4, "120", "-1E400", K::NotANumber, kKodFGeneral},
        {kFormBudgetBalance, 4, "120", "1e-400", K::NotANumber, kKodFGeneral},
        {kFormBalanceAssets, 4, "1001", "1e306", K::NotANumber, kKodFNone},   // thousands: 1e309 stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        DemoCopy db;
        const qint64 before = totalRows(*db.dm);
        Opened o = open(*db.dm, c.form, QLatin1Char(','), c.kod_f);
        const Stored stored_before = stored(*db.dm, o.keys);
        const int r = demoGridRow(c.form, QString::fromUtf8(c.row_code));
        // A valid value typed earlier in the walk must not be stored either.
        const CellPos first = o.grid.current;
        if (!(first == CellPos{c.col, r}))
            o.grid.setCell(first.col, first.row, QStringLiteral("1"));
        o.grid.setCell(c.col, r, QString::fromUtf8(c.typed));
        int last_progress = -1;
        const SaveOutcome out =
            saveValues(*db.dm, o.keys, o.type, true, o.grid, QLatin1Char(','), [&](int p, int) { last_progress = p; });
        ASSERT_TRUE(out.problem.has_value());
        EXPECT_EQ(out.problem->kind, c.kind);
        EXPECT_EQ(out.problem->cell, (CellPos{c.col, r}));
        EXPECT_EQ(out.problem->isWarning(), c.kind == K::NotANumber);
        EXPECT_EQ(last_progress, 0);
        EXPECT_EQ(totalRows(*db.dm), before);
        EXPECT_EQ(stored(*db.dm, o.keys), stored_before);
    }
}

// In a row that may be negative, -1.5 meets the whole-number rule of the form.
TEST(CellValues, NegativeFractionInAFreeRowMeetsTheFormRule)
{
    DemoCopy db;
    db.dm->run(QStringLiteral("update S_FORM set ROUNDTOWHOLE=1 where KOD_FORM=%1").arg(kFormBalanceLiabilities));
    Opened o = open(*db.dm, kFormBalanceLiabilities, QLatin1Char('.'), kKodFNone);
    const int r1420 = demoGridRow(kFormBalanceLiabilities, QStringLiteral("1420"));
    for (int c = 1; c < o.grid.columnCount(); ++c)
        for (int r = 1; r < o.grid.rowCount(); ++r)
            if (o.grid.isValueCell(c, r) && o.grid.cell(c, r).contains(QLatin1Char('.')))
                o.grid.setCell(c, r, QStringLiteral("1"));   // the loaded thousands with a decimal
    o.grid.setCell(3, r1420, QStringLiteral("-1.5"));
    const SaveOutcome out = saveValues(*db.dm, o.keys, o.type, true, o.grid, QLatin1Char('.'));
    ASSERT_TRUE(out.problem.has_value());
    EXPECT_EQ(out.problem->kind, SaveProblem::Kind::WholeForm);
    EXPECT_EQ(out.problem->message, wholeFormMessage());
    EXPECT_EQ(out.problem->cell, (CellPos{3, r1420}));
}

TEST(CellValues, RuleMessagesNameTheRow)
{
    DemoCopy db;
    Opened o = open(*db.dm, kFormBudgetBalance, QLatin1Char('.'));
    const int r = demoGridRow(kFormBudgetBalance, QStringLiteral("110"));
    o.grid.setCell(3, r, QStringLiteral("-5"));
    const SaveOutcome out = saveValues(*db.dm, o.keys, o.type, true, o.grid, QLatin1Char('.'));
    ASSERT_TRUE(out.problem.has_value());
    EXPECT_EQ(out.problem->message,
              QStringLiteral("Рядок \"Нематеріальні активи: залишкова вартість\" заповнюється без знака \"мінус\" !\r\n"
                             "Виправте помилку та повторіть збереження даних."));
    EXPECT_EQ(wholeCellMessage(QStringLiteral("010")),
              QStringLiteral("Рядок № 010 заповнюється без десяткового знаку !\r\nВиправте помилку та повторіть збереження даних."));
}

// Exactness: a whole number typed with a zero fraction passes the whole-number rule and one
// decimal passes the one-decimal rule, though 0.3 * 10 is not whole in binary.
TEST(CellValues, FractionTestsReadTheTypedDigits)
{
    DemoCopy db;
    Opened o = open(*db.dm, kFormBalanceAssets, QLatin1Char('.'), kKodFNone);
    const int r = demoGridRow(kFormBalanceAssets, QStringLiteral("1005"));
    o.grid.setCell(3, r, QStringLiteral("0.3"));
    o.grid.setCell(4, r, QStringLiteral("4.10"));
    EXPECT_FALSE(saveValues(*db.dm, o.keys, o.type, true, o.grid, QLatin1Char('.')).problem.has_value());
    Opened b = open(*db.dm, kFormBudgetBalance, QLatin1Char('.'));
    b.grid.setCell(3, demoGridRow(kFormBudgetBalance, QStringLiteral("150")), QStringLiteral("41230.000"));
    EXPECT_FALSE(saveValues(*db.dm, b.keys, b.type, true, b.grid, QLatin1Char('.')).problem.has_value());
}

// The separator pass turns commas into points everywhere, captions too; a text that only reads
// with the locale's separator is kept in that form.
TEST(CellValues, SeparatorPassAndRetry)
{
    DemoCopy db;
    Opened o = open(*db.dm, kForm2d, QLatin1Char(','));
    const int r = demoGridRow(kForm2d, QStringLiteral("020"));
    o.grid.setCell(1, r, QStringLiteral("Видатки, усього"));
    o.grid.setCell(6, r, QStringLiteral("7.25"));
    ASSERT_FALSE(saveValues(*db.dm, o.keys, o.type, true, o.grid, QLatin1Char(',')).problem.has_value());
    EXPECT_EQ(o.grid.cell(1, r), QStringLiteral("Видатки. усього"));
    EXPECT_EQ(o.grid.cell(6, r), QStringLiteral("7,25"));
}

TEST(CellValues, SaveKeepsOtherSelectionsAndClearRemovesOnlyThisOne)
{
    DemoCopy db;
    ValueKeys other = demoKeys(kForm2d);
    other.KodDanper = 44;
    db.dm->run(QStringLiteral("insert into ZNACHENIE (KOD_FORM,KOD_OBJ,KOD_STAN,KOD_DANPER,NOMER_ROW,NOMER_COL,ZNACHENIE,"
                              "CHECK_KONTROL,KOD_K,KOD_F,KOD_Z,KOD_G) values (%1,%2,%3,44,5,6,99,1,%4,%5,%6,%7)")
                   .arg(kForm2d)
                   .arg(kDemoKodObj)
                   .arg(kDemoKodStan)
                   .arg(kKodKNone)
                   .arg(kKodFGeneral)
                   .arg(kKodZNone)
                   .arg(kKodGNone));
    Opened o = open(*db.dm, kForm2d, QLatin1Char(','));
    o.grid.setCell(6, 5, QStringLiteral("1"));
    ASSERT_FALSE(saveValues(*db.dm, o.keys, o.type, true, o.grid, QLatin1Char(',')).problem.has_value());
    EXPECT_EQ(stored(*db.dm, other).size(), 1u);
    EXPECT_EQ(stored(*db.dm, o.keys).size(), 1u);

    Opened b = open(*db.dm, kFormBudgetBalance, QLatin1Char(','));
    ASSERT_FALSE(stored(*db.dm, b.keys).empty());
    deleteStoredValues(*db.dm, b.keys);
    clearValueCells(b.grid);
    EXPECT_TRUE(stored(*db.dm, b.keys).empty());
    EXPECT_EQ(stored(*db.dm, o.keys).size(), 1u);
    EXPECT_EQ(stored(*db.dm, other).size(), 1u);
    EXPECT_EQ(b.grid.cell(3, demoGridRow(kFormBudgetBalance, QStringLiteral("110"))), QString());
    EXPECT_EQ(b.grid.cell(1, demoGridRow(kFormBudgetBalance, QStringLiteral("110"))),
              QStringLiteral("Нематеріальні активи: залишкова вартість"));
}

// The database refuses the fifth insert: the delete and the four inserts before it are rolled
// back, so the stored values are what they were.
TEST(CellValues, SaveFailingHalfWayLeavesTheStoredValues)
{
    DemoCopy db;
    Opened o = open(*db.dm, kFormBudgetBalance, QLatin1Char(','));
    const Stored before = stored(*db.dm, o.keys);
    ASSERT_GT(before.size(), 10u);
    {
        db.dm->releaseFiles();
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(db.dm->tableFile(QStringLiteral("ZNACHENIE"))).constData(), &raw), SQLITE_OK);
        char* err = nullptr;
        const int rc = sqlite3_exec(raw,
                                    "CREATE TABLE IF NOT EXISTS fail_count(x);"
                                    "CREATE TRIGGER fail_fifth BEFORE INSERT ON ZNACHENIE "
                                    "WHEN (SELECT count(*) FROM fail_count) >= 4 BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
                                    "CREATE TRIGGER count_inserts AFTER INSERT ON ZNACHENIE BEGIN INSERT INTO fail_count VALUES (1); END;",
                                    nullptr, nullptr, &err);
        EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
        sqlite3_close(raw);
        db.dm->takeUpFiles();
    }
    for (int r = 4; r < o.grid.rowCount(); ++r)
        if (o.grid.isValueCell(3, r))
            o.grid.setCell(3, r, QStringLiteral("7"));
    o.grid.setCell(4, 4, QStringLiteral("0"));
    EXPECT_THROW(saveValues(*db.dm, o.keys, o.type, true, o.grid, QLatin1Char(',')), DbError);
    EXPECT_EQ(stored(*db.dm, o.keys), before);
    EXPECT_EQ(o.grid.cell(3, 4), QStringLiteral("7"));   // the grid keeps what was typed
    EXPECT_EQ(o.grid.cell(4, 4), QStringLiteral("0"));   // zeros too, until a save goes through
    // The data module works on afterwards, and a save without the fault goes through.
    db.dm->run(QStringLiteral("drop trigger fail_fifth"));
    EXPECT_FALSE(saveValues(*db.dm, o.keys, o.type, true, o.grid, QLatin1Char(',')).problem.has_value());
    EXPECT_DOUBLE_EQ(stored(*db.dm, o.keys).at({3, 4}), 7);
}

}  // namespace
