#include "client/formulas/control_checks.h"

#include <map>

#include <gtest/gtest.h>

#include "client/formulas/tests/formula_test_support.h"

namespace client::formulas {
namespace {

using testing::commaLocale;
using testing::MapCellSums;
using testing::MapCellValues;
using testing::pointLocale;

TEST(ControlRelation, ToleranceAndDirection)
{
    struct Case {
        const char* znak;
        double computed;
        double stored;
        bool is_violated;
    };
    for (const Case& c : {Case{"=", 100.0005, 100, false}, Case{"=", 100.002, 100, true},
                          Case{"=", 99.998, 100, true}, Case{"", 100.002, 100, true},       // empty is "="
                          Case{" = ", 100.0009, 100, false},
                          Case{">=", 101, 100, true}, Case{">=", 99, 100, false},          // computed above stored
                          Case{">=", 100, 100, false}, Case{" >=", 100.0001, 100, true},
                          Case{"<=", 99, 100, true}, Case{"<=", 101, 100, false},
                          Case{"<>", 1, 100, false}, Case{"x", 1, 100, false}}) {          // never violated
        SCOPED_TRACE(std::string(c.znak) + " " + std::to_string(c.computed));
        EXPECT_EQ(isViolated(relationOf(QString::fromUtf8(c.znak)), c.computed, c.stored), c.is_violated);
    }
}

TEST(ControlSignRules, NegativeCheckAndIsAbs)
{
    // Off: both absolute, so -100 against 100 agrees.
    SignedValues v = applySignRules(-100, 100, /*is_negative_check=*/false, 0, /*is_negative_row=*/true);
    EXPECT_EQ(v.computed, 100);
    EXPECT_EQ(v.stored, 100);
    EXPECT_FALSE(v.is_negated);
    EXPECT_FALSE(isViolated(Relation::Equal, v.computed, v.stored));
    v = applySignRules(-100, -30, false, 1, false);
    EXPECT_EQ(v.stored, 30);
    // On, a row that must be negative: the stored 100 is compared as -100.
    v = applySignRules(-100, 100, true, 0, true);
    EXPECT_EQ(v.computed, -100);
    EXPECT_EQ(v.stored, -100);
    EXPECT_TRUE(v.is_negated);
    // On, IS_ABS 1: only the computed value turns absolute, the row rule does not apply.
    v = applySignRules(-5, 100, true, 1, true);
    EXPECT_EQ(v.computed, 5);
    EXPECT_EQ(v.stored, 100);
    EXPECT_FALSE(v.is_negated);
    // On, an ordinary row: unchanged.
    v = applySignRules(-5, -7, true, 0, false);
    EXPECT_EQ(v.computed, -5);
    EXPECT_EQ(v.stored, -7);
}

TEST(ControlPairs, RedecisionOnSigns)
{
    struct Case {
        double computed;
        double stored;
        bool is_negated;
        bool is_upheld;
    };
    for (const Case& c : {Case{100.0005, 100, false, false},   // equal magnitudes, right sign: cleared
                          Case{-100, 100, false, true},        // equal magnitudes, wrong sign
                          Case{100, -100, true, true},         // negated row, positive C
                          Case{-100.0005, -100, true, false},
                          Case{5, 0, false, true}, Case{-5, 0, false, false},   // S = 0: the sign alone decides
                          Case{-5, 0, true, true}, Case{5, 0, true, false},
                          Case{50, 100, false, true}}) {                         // other cases stand
        SCOPED_TRACE(std::to_string(c.computed) + " vs " + std::to_string(c.stored));
        EXPECT_EQ(isPairedViolationUpheld({c.computed, c.stored, c.is_negated}), c.is_upheld);
    }
}

ControlFormula formula(int kod, int col, int row, double target, const char* name, const char* znak = "=",
                       const char* depend = "", int is_abs = 0)
{
    return {kod, col, row, QString::fromUtf8(depend), target, QString::fromUtf8(name),
            QStringLiteral("Формула %1").arg(kod), is_abs, QString::fromUtf8(znak)};
}

std::vector<int> codesOf(const std::vector<ControlFormula>& rows)
{
    std::vector<int> codes;
    for (const ControlFormula& r : rows)
        codes.push_back(r.kod_formula);
    return codes;
}

TEST(ControlWorkTable, DependSelection)
{
    const std::vector<ControlFormula> selected = {
        formula(1, 3, 1, 5, "5,3,2,"),
        formula(2, 3, 2, 5, "5,3,2,", "=", "3"),       // partner not selected: left out
        formula(4, 3, 4, 0, "5,3,2,", "=", "5"),       // own 0, partner 7: left out
        formula(5, 3, 5, 7, "5,3,2,", "=", "4"),       // own 7: kept
        formula(6, 3, 6, 0, "5,3,2,", "=", "7"),       // both 0: both kept
        formula(7, 3, 7, 0, "5,3,2,", "=", "6"),
        formula(8, 3, 8, 3, "5,3,2,", "=", "x"),       // names no formula
    };
    EXPECT_EQ(codesOf(selectWorkRows(selected)), (std::vector<int>{1, 5, 6, 7}));

    ControlFormula long_depend = formula(9, 3, 9, 1, "5,3,2,", "=", "0000000000000000001");
    const std::vector<ControlFormula> work = selectWorkRows({formula(1, 3, 1, 1, "5,3,2,"), long_depend});
    ASSERT_EQ(work.size(), 2u);
    EXPECT_EQ(work[1].depend.size(), kWorkTableDependLength);
}

class MapCaptions : public CellCaptions {
public:
    QString rowCaption(int nomer_row) const override { return QStringLiteral("%1").arg(nomer_row * 10, 3, 10, QLatin1Char('0')); }
    QString columnCaption(int nomer_col) const override { return QString::number(nomer_col); }
};

// Form 5: column 3 rows 10 and 11 and column 4 row 12 hold 100, 40 and 15.
class InFormRun : public ::testing::Test {
protected:
    InFormRunResult run(std::vector<ControlFormula> selected, bool is_negative_check = false,
                        std::set<int> negative_rows = {}, int reporting_type = 1, QLocale locale = pointLocale())
    {
        InFormRunInput input{reporting_type, is_negative_check, std::move(negative_rows), selectWorkRows(selected),
                             locale};
        return runInFormControl(input, values_, captions_);
    }
    MapCellValues values_{{{3, 10}, 100}, {{3, 11}, 40}, {{4, 12}, 15}, {{5, 1}, -100}};
    MapCaptions captions_;
};

TEST_F(InFormRun, DeviationLines)
{
    const InFormRunResult result = run({
        formula(1, 3, 20, 110, "5,3,10,+5,3,11,-(5,4,12,*#2@)"),   // 110 = 110
        formula(2, 3, 21, 100, "5,3,10,+5,3,11,"),                 // 140 against 100
        formula(3, 3, 22, 0, "5,3,10,"),                           // no stored target: against 0
        formula(4, 3, 23, 50, "5,3,11,", ">="),                    // 40 >= 50 holds
        formula(5, 3, 24, 39.9995, "5,3,11,"),                     // within the tolerance
        formula(6, 3, 25, 30, "5,3,11,", ">="),                    // 40 >= 30 is violated
        formula(7, 3, 26, 50, "5,3,11,", "<="),                    // 40 <= 50 is violated
        formula(8, 3, 27, 30, "5,3,11,", "<="),                    // 40 <= 30 holds
    });
    EXPECT_FALSE(result.is_cancelled);
    EXPECT_TRUE(result.faults.empty());
    ASSERT_EQ(result.deviations.size(), 4u);
    EXPECT_EQ(result.deviations[2].formula, QStringLiteral("Формула 6"));
    EXPECT_EQ(result.deviations[3].formula, QStringLiteral("Формула 7"));
    EXPECT_EQ(result.deviations[0].columns(),
              (QStringList{QStringLiteral("рядок 210, графа 3"), QStringLiteral("100"), QStringLiteral("Формула 2"),
                           QStringLiteral("(100)+(40)="), QStringLiteral("140")}));
    EXPECT_EQ(result.deviations[1].stored, QStringLiteral("0"));
    EXPECT_EQ(result.deviations[1].computed, QStringLiteral("100"));
}

TEST_F(InFormRun, ThousandsOnACommaWorkstation)
{
    // A self-supporting form shows values in thousands: 100 + 40 hryvnias are 0,14.
    const InFormRunResult result = run({formula(1, 3, 20, 1000, "5,3,10,+5,3,11,+#0,5@")}, false, {}, 2, commaLocale());
    ASSERT_EQ(result.deviations.size(), 1u);
    EXPECT_EQ(result.deviations[0].stored, QStringLiteral("1"));
    EXPECT_EQ(result.deviations[0].expression, QStringLiteral("(0,1)+(0,04)+0,5="));
    EXPECT_EQ(result.deviations[0].computed, QStringLiteral("0,64"));
}

TEST_F(InFormRun, NegativeCheck)
{
    // Column 5 row 1 holds -100; the target (row 7) stores 100.
    const ControlFormula f = formula(1, 3, 7, 100, "5,5,1,");
    EXPECT_TRUE(run({f}, /*is_negative_check=*/false).deviations.empty());          // |-100| = |100|
    EXPECT_EQ(run({f}, true).deviations.size(), 1u);                                 // -100 against 100
    const InFormRunResult negated = run({f}, true, /*negative_rows=*/{7});           // compared as -100
    EXPECT_TRUE(negated.deviations.empty());
    // IS_ABS 1 with the check on: |C| = 100 against the stored 100, the row rule does not apply.
    EXPECT_TRUE(run({formula(1, 3, 7, 100, "5,5,1,", "=", "", 1)}, true, {7}).deviations.empty());
    const InFormRunResult shown = run({formula(1, 3, 7, 50, "5,5,1,")}, true, {7});
    ASSERT_EQ(shown.deviations.size(), 1u);
    EXPECT_EQ(shown.deviations[0].stored, QStringLiteral("-50"));                    // after the sign rules
    EXPECT_EQ(shown.deviations[0].computed, QStringLiteral("-100"));
}

TEST_F(InFormRun, PairedFormulas)
{
    // 40 >= 39.9995 is violated by 0.0005; as a pair whose partner names it back, equal
    // magnitudes with the right sign clear it.
    const ControlFormula a = formula(10, 3, 30, 39.9995, "5,3,11,", ">=", "11");
    const ControlFormula b = formula(11, 3, 31, 40, "5,3,11,", "=", "10");
    EXPECT_TRUE(run({a, b}).deviations.empty());
    // The partner names nobody back: the violation stands.
    const ControlFormula b_alone = formula(11, 3, 31, 40, "5,3,11,", "=");
    EXPECT_EQ(run({a, b_alone}).deviations.size(), 1u);
    // A DEPEND naming a formula that is not selected: not checked at all.
    EXPECT_TRUE(run({formula(12, 3, 32, 1, "5,3,10,", "=", "99")}).deviations.empty());
}

TEST_F(InFormRun, UnreadableFormulaIsReportedAndTheRunGoesOn)
{
    const InFormRunResult result = run({formula(1, 3, 20, 1, "5,3,10,+#3"), formula(2, 3, 21, 1, "5,3,10,")});
    ASSERT_EQ(result.faults.size(), 1u);
    EXPECT_EQ(result.faults[0].kod_formula, 1);
    EXPECT_EQ(result.faults[0].message, QStringLiteral("Помилка у формулі: Формула 1\n\rВведіть формулу заново."));
    EXPECT_TRUE(result.faults[0].detail.contains(QStringLiteral("5,3,10,+#3")));
    ASSERT_EQ(result.deviations.size(), 1u);                                         // the next formula still ran
    EXPECT_EQ(result.deviations[0].formula, QStringLiteral("Формула 2"));
}

TEST_F(InFormRun, EvaluationErrorValueIsComparedUnchanged)
{
    // 100 + 40/0 evaluates to 100 with an error; 100 against the stored 100 is no deviation.
    EXPECT_TRUE(run({formula(1, 3, 20, 100, "5,3,10,+5,3,11,/#0@")}).deviations.empty());
}

TEST_F(InFormRun, CancelStopsAfterTheCurrentRow)
{
    InFormRunInput input{1, false, {}, selectWorkRows({formula(1, 3, 20, 0, "5,3,10,"), formula(2, 3, 21, 0, "5,3,10,")}),
                         pointLocale()};
    std::vector<int> seen;
    const InFormRunResult result = runInFormControl(input, values_, captions_, [&](int index) {
        seen.push_back(index);
        return false;
    });
    EXPECT_TRUE(result.is_cancelled);
    EXPECT_EQ(seen, std::vector<int>{0});
    EXPECT_EQ(result.deviations.size(), 1u);
}

class FakeInterFormValues : public InterFormValues {
public:
    std::optional<double> flagSum(int kod_form, int nomer_col, int nomer_row) const override
    {
        return sums.flagSum(kod_form, nomer_col, nomer_row);
    }
    bool formHasValues(int kod_form) const override { return forms_with_values.count(kod_form) > 0; }
    QString formNumber(int kod_form) const override { return QStringLiteral("№%1").arg(kod_form); }
    MapCellSums sums;
    std::set<int> forms_with_values;
};

FormulaPair pair(const char* left, const char* right, int is_abs = 0, int is_abs_1 = 0)
{
    return {90, QStringLiteral("ліва"), QStringLiteral("права"), QString::fromUtf8(left), QString::fromUtf8(right),
            is_abs, is_abs_1};
}

TEST(InterFormRun, PairsAndTolerance)
{
    FakeInterFormValues values;
    values.sums = MapCellSums{{{10, 3, 1}, 100.0004}, {{10, 3, 2}, 100.002}, {{11, 3, 1}, 100},
                              {{10, 3, 3}, -50}, {{11, 3, 3}, 50}, {{12, 3, 1}, 7}};
    values.forms_with_values = {10, 11};
    const InterFormRunResult result = runInterFormControl(
        {pair("10,3,1,", "11,3,1,"),                     // 100.0004 against 100: no deviation
         pair("10,3,2,", "11,3,1,"),                     // 100.002 against 100: a deviation
         pair("10,3,2,", "12,3,1,"),                     // right side's form has no values: skipped
         pair("10,3,3,", "11,3,3,", 1, 1),               // |-50| against |50|
         pair("10,3,3,", "11,3,3,")},                    // -50 against 50
        1, pointLocale(), values);
    EXPECT_TRUE(result.error_message.isEmpty());
    ASSERT_EQ(result.deviations.size(), 2u);
    EXPECT_EQ(result.deviations[0].columns(),
              (QStringList{QStringLiteral("№90"), QStringLiteral("ліва"), QStringLiteral("права"), QStringLiteral("100"),
                           QStringLiteral("100"), QStringLiteral("(100.002)="), QStringLiteral("(100)=")}));
    EXPECT_EQ(result.deviations[1].left_value, QStringLiteral("-50"));
    EXPECT_EQ(result.deviations[1].right_value, QStringLiteral("50"));
}

TEST(InterFormRun, CommaWorkstationAndThousands)
{
    FakeInterFormValues values;
    values.sums = MapCellSums{{{10, 3, 1}, 12.5}, {{11, 3, 1}, 10}, {{11, 3, 2}, 2500}};
    values.forms_with_values = {11};
    const InterFormRunResult budget =
        runInterFormControl({pair("10,3,1,+10,3,1,", "11,3,1,")}, 1, commaLocale(), values);
    ASSERT_EQ(budget.deviations.size(), 1u);
    EXPECT_EQ(budget.deviations[0].left_value, QStringLiteral("25"));                 // 12,5 took part as 12.5
    EXPECT_EQ(budget.deviations[0].left_expression, QStringLiteral("(12,5)+(12,5)="));
    const InterFormRunResult thousands = runInterFormControl({pair("11,3,2,", "11,3,1,")}, 2, commaLocale(), values);
    ASSERT_EQ(thousands.deviations.size(), 1u);
    EXPECT_EQ(thousands.deviations[0].left_value, QStringLiteral("2,5"));
    EXPECT_EQ(thousands.deviations[0].right_expression, QStringLiteral("(0,01)="));
}

TEST(InterFormRun, MalformedFormCodeEndsTheRun)
{
    FakeInterFormValues values;
    values.sums = MapCellSums{{{10, 3, 2}, 5}};
    values.forms_with_values = {10};
    const InterFormRunResult right_bad =
        runInterFormControl({pair("10,3,2,", "9,3,2,"), pair("10,3,2,", "1O,3,2,"), pair("10,3,2,", "9,3,2,")}, 1,
                            pointLocale(), values);
    EXPECT_EQ(right_bad.error_message, QStringLiteral("Помилка у формулі: права\n\rВведіть формулу заново."));
    const InterFormRunResult left_bad = runInterFormControl({pair("A,3,2,", "10,3,2,")}, 1, pointLocale(), values);
    EXPECT_EQ(left_bad.error_message, QStringLiteral("Помилка у формулі: ліва\n\rВведіть формулу заново."));
    EXPECT_TRUE(left_bad.deviations.empty());
}

TEST(InterFormRun, CancelEndsWithoutReport)
{
    FakeInterFormValues values;
    values.forms_with_values = {11};
    values.sums = MapCellSums{{{11, 3, 1}, 1}};
    int calls = 0;
    const InterFormRunResult result = runInterFormControl(
        {pair("10,3,1,", "11,3,1,"), pair("10,3,1,", "11,3,1,")}, 1, pointLocale(), values, [&](int) {
            ++calls;
            return false;
        });
    EXPECT_TRUE(result.is_cancelled);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace client::formulas

namespace client::formulas {
namespace {

TEST(ControlProgress, ElapsedTimeText)
{
    using std::chrono::milliseconds;
    EXPECT_EQ(elapsedTimeText(milliseconds(0)), QStringLiteral("0:00:00"));
    EXPECT_EQ(elapsedTimeText(milliseconds(5999)), QStringLiteral("0:00:05"));
    EXPECT_EQ(elapsedTimeText(milliseconds((12 * 3600 + 3 * 60 + 9) * 1000LL)), QStringLiteral("12:03:09"));
    EXPECT_EQ(elapsedTimeText(milliseconds(-50)), QStringLiteral("0:00:00"));
}

}  // namespace
}  // namespace client::formulas
