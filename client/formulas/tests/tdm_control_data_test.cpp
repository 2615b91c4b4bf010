// The control runs on the data module against copies of the demo database: values are changed
// in ZNACHENIE (and formulas added to FORMULA_NEW) so each relation, the sign rules, a DEPEND
// pair, a formula without a target value and the inter-form sums produce known deviations.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <QTextDocument>

#include "client/data/tests/demo_copy.h"
#include "client/formulas/check_report.h"
#include "client/formulas/control_messages.h"
#include "client/formulas/tdm_control_data.h"
#include "client/formulas/tests/gui_test_application.h"

// Failures show texts, not bytes.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using namespace client::formulas;
using namespace tools::zvitdb;
using client::data::testing::DemoCopy;

namespace {

// Answers Yes, records what the run shows, never cancels.
struct RecordingHost : ControlHost {
    QStringList shown;
    int progress_steps = 0;
    bool ask(const QString& text, const QString&) override { shown << text; return true; }
    void showMessage(const QString& text) override { shown << text; }
    void inform(const QString& text) override { shown << text; }
    void warn(const QString& text) override { shown << text; }
    void openProgress(int) override {}
    bool stepProgress(int, const QString&) override { ++progress_steps; return true; }
    void closeProgress() override {}
};

class ControlData : public ::testing::Test {
protected:
    ControlKeys keys(qint64 kod_form, qint64 kod_f = kKodFGeneral) const
    {
        return {kod_form, kDemoKodObj, kDemoKodStan, kDemoKodDanper, kKodKNone, kod_f, kKodZNone, kKodGNone};
    }
    // Sets (or with nullopt removes) the demo selection's value of one cell.
    void setValue(qint64 kod_form, int col, int row, std::optional<double> value, qint64 kod_f = kKodFGeneral,
                  qint64 kod_stan = kDemoKodStan)
    {
        const QString where = QStringLiteral(" where KOD_FORM=%1 and NOMER_COL=%2 and NOMER_ROW=%3 and KOD_STAN=%4 and KOD_F=%5")
                                  .arg(kod_form).arg(col).arg(row).arg(kod_stan).arg(kod_f);
        dm().run(QStringLiteral("delete from ZNACHENIE") + where);
        if (value)
            dm().run(QStringLiteral("insert into ZNACHENIE (KOD_FORM,KOD_OBJ,KOD_STAN,KOD_DANPER,NOMER_ROW,NOMER_COL,ZNACHENIE,"
                                    "CHECK_KONTROL,KOD_K,KOD_F,KOD_Z,KOD_G,KOD_KLASIFIK) values (%1,%2,%3,%4,%5,%6,:V,1,%7,%8,%9,%10,1)")
                         .arg(kod_form).arg(kDemoKodObj).arg(kod_stan).arg(kDemoKodDanper).arg(row).arg(col)
                         .arg(kKodKNone).arg(kod_f).arg(kKodZNone).arg(kKodGNone),
                     {{QStringLiteral("V"), *value}});
    }
    int addFormula(qint64 kod_form, int col, int row, const QString& text, const QString& znak, int is_abs = 0,
                   const QString& depend = {})
    {
        const int kod = static_cast<int>(dm().run(QStringLiteral("select max(KOD_FORMULA) from FORMULA_NEW")).rows[0][0].toLongLong()) + 1;
        dm().run(QStringLiteral("insert into FORMULA_NEW (KOD_FORMULA,KOD_FORM,KOD_DANPER,NOMER_COL,NOMER_ROW,NAME,NAME_LONG,DEPEND,IS_ABS,ZNAK) "
                                "values (%1,%2,%3,%4,%5,:NAME,:LONG,:DEPEND,%6,:ZNAK)")
                     .arg(kod).arg(kod_form).arg(kDemoKodDanper).arg(col).arg(row).arg(is_abs),
                 {{QStringLiteral("NAME"), text}, {QStringLiteral("LONG"), QStringLiteral("test %1").arg(kod)},
                  {QStringLiteral("DEPEND"), depend.isEmpty() ? QVariant() : QVariant(depend)}, {QStringLiteral("ZNAK"), znak}});
        return kod;
    }
    // Only the test's own formulas on the form: the demo's stay out of the way.
    void dropDemoFormulas(qint64 kod_form) { dm().run(QStringLiteral("delete from FORMULA_NEW where KOD_FORM=%1").arg(kod_form)); }

    InFormFlowResult inForm(qint64 kod_form, qint64 kod_f = kKodFGeneral)
    {
        TdmInFormControlData data(dm(), keys(kod_form, kod_f));
        host = {};
        return runInFormControlFlow(false, host, data, dm().locale());
    }
    InterFormFlowResult interForm(int reporting_type)
    {
        TdmInterFormControlData data(dm(), kDemoKodDanper, kDemoKodObj, reporting_type);
        host = {};
        return runInterFormControlFlow(reporting_type, host, data, dm().locale());
    }
    static QStringList formulas(const InFormFlowResult& r)
    {
        QStringList out;
        for (const InFormDeviation& d : r.run.deviations)
            out << d.formula;
        return out;
    }

    client::data::TDM& dm() { return *db.dm; }
    DemoCopy db;
    RecordingHost host;
};

int r7(const char* code) { return demoGridRow(kForm7d, QString::fromLatin1(code)); }
int rb(const char* code) { return demoGridRow(kFormBudgetBalance, QString::fromLatin1(code)); }

TEST_F(ControlData, DemoFormsAreConsistent)
{
    for (qint64 form : {kForm7d, kFormBudgetBalance}) {
        SCOPED_TRACE(form);
        const InFormFlowResult r = inForm(form);
        EXPECT_EQ(r.outcome, ControlOutcome::NoDeviations) << formulas(r).join(QLatin1Char('\n')).toStdString();
    }
    const InFormFlowResult r = inForm(kFormBalanceAssets, kKodFNone);
    EXPECT_EQ(r.outcome, ControlOutcome::NoDeviations) << formulas(r).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(interForm(1).outcome, ControlOutcome::NoDeviations);
    EXPECT_EQ(interForm(2).outcome, ControlOutcome::NoDeviations);
}

// One changed value per case and the formulas it must break, in report order.
struct RelationCase {
    const char* what;
    int col;
    const char* row_code;
    double value;
    std::vector<const char*> broken;
};

TEST_F(ControlData, EachRelationBreaksTheWayItReads)
{
    const std::vector<RelationCase> cases = {
        {"= over a sum", 4, "020", 6421, {"р.020 = р.030 + р.380, гр.4"}},
        {">= computed above stored", 6, "020", 6000, {"гр.5 >= гр.6 (дебіторська)", "р.020 = р.030 + р.380, гр.6"}},
        {">= computed below stored holds", 6, "020", 5000, {"р.020 = р.030 + р.380, гр.6"}},
        {"<= computed below stored", 10, "020", 30000, {"гр.10 <= гр.9 (кредиторська)", "р.020 = р.030 + р.380, гр.10"}},
    };
    for (const RelationCase& c : cases) {
        SCOPED_TRACE(c.what);
        DemoCopy fresh;
        std::swap(db.dm, fresh.dm);
        std::swap(db.dir, fresh.dir);
        setValue(kForm7d, c.col, r7(c.row_code), c.value);
        const InFormFlowResult r = inForm(kForm7d);
        // Formulas of one target cell come in no particular order.
        QStringList expected;
        for (const char* b : c.broken)
            expected << QString::fromUtf8(b);
        expected.sort();
        QStringList got = formulas(r);
        got.sort();
        EXPECT_EQ(got, expected);
        EXPECT_EQ(r.outcome, ControlOutcome::Report);
    }
}

TEST_F(ControlData, DeviationLineOfASum)
{
    setValue(kForm7d, 4, r7("020"), 6421.5);
    const InFormFlowResult r = inForm(kForm7d);
    ASSERT_EQ(r.run.deviations.size(), 1u);
    EXPECT_EQ(r.run.deviations[0].columns(),
              (QStringList{QStringLiteral("рядок 020, графа 4"), QStringLiteral("6421,5"),
                           QStringLiteral("р.020 = р.030 + р.380, гр.4"), QStringLiteral("(6420)+(0)="), QStringLiteral("6420")}));
    EXPECT_TRUE(host.shown.contains(control_messages::kInFormQuestion));
}

TEST_F(ControlData, FormulaWithoutTargetValueIsCheckedAgainstZero)
{
    setValue(kForm7d, 4, r7("020"), std::nullopt);
    const InFormFlowResult r = inForm(kForm7d);
    ASSERT_EQ(r.run.deviations.size(), 1u);
    EXPECT_EQ(r.run.deviations[0].stored, QStringLiteral("0"));
    EXPECT_EQ(r.run.deviations[0].computed, QStringLiteral("6420"));
}

// The selection walks the formulas and reaches each target value through the index on form,
// column and row: its plan used to loop over the stored values and scan every formula of the
// form for each (4,000 formulas over 10,000 values took 12 s). A value of the same cell in
// another fund or state is not the target's.
TEST_F(ControlData, SelectionFindsEachTargetValueThroughTheCellIndex)
{
    const QString sql = formulaSelectionSql(keys(kForm7d)).join(QLatin1Char('\n'));
    QStringList plan;
    for (const auto& row : dm().run(QStringLiteral("EXPLAIN QUERY PLAN ") + sql).rows)
        plan << row.back().toString();
    SCOPED_TRACE(plan.join(QLatin1Char('\n')).toStdString());
    ASSERT_GE(plan.size(), 2);
    EXPECT_TRUE(plan[0].startsWith(QStringLiteral("SEARCH f USING INDEX")));
    EXPECT_TRUE(plan[1].startsWith(QStringLiteral("SEARCH z USING INDEX")));
    EXPECT_TRUE(plan[1].contains(QStringLiteral("NOMER_COL=? AND NOMER_ROW=?")));

    const int row = r7("020");
    setValue(kForm7d, 4, row, 123.5);
    setValue(kForm7d, 5, row, std::nullopt);
    setValue(kForm7d, 5, row, 77, kKodFNone);
    setValue(kForm7d, 5, row, 88, kKodFGeneral, kDemoKodStan + 1);
    const int on_4 = addFormula(kForm7d, 4, row, QStringLiteral("#1@"), QStringLiteral("="));
    const int on_5 = addFormula(kForm7d, 5, row, QStringLiteral("#1@"), QStringLiteral("="));
    TdmInFormControlData data(dm(), keys(kForm7d));
    std::map<int, double> targets;
    int previous_col = 0, previous_row = 0;
    for (const ControlFormula& f : data.selectFormulas()) {
        targets[f.kod_formula] = f.target_value;
        EXPECT_LE(std::pair(previous_col, previous_row), std::pair(f.nomer_col, f.nomer_row));
        previous_col = f.nomer_col;
        previous_row = f.nomer_row;
    }
    EXPECT_EQ(targets.at(on_4), 123.5);
    EXPECT_EQ(targets.at(on_5), 0);
}

TEST_F(ControlData, NegativeCheckRowsAndIsAbs)
{
    // Budget balance: negative check on; wear (row 111) is an IS_POS 2 row, so its stored 4600
    // is compared as -4600.
    dropDemoFormulas(kFormBudgetBalance);
    addFormula(kFormBudgetBalance, 3, rb("111"), QStringLiteral("#-4600@"), QStringLiteral("="));
    const int wrong_sign = addFormula(kFormBudgetBalance, 3, rb("111"), QStringLiteral("#4600@"), QStringLiteral("="));
    addFormula(kFormBudgetBalance, 3, rb("110"), QStringLiteral("#-18400@"), QStringLiteral("="), 1);
    const int not_abs = addFormula(kFormBudgetBalance, 3, rb("110"), QStringLiteral("#-18400@"), QStringLiteral("="), 0);
    const InFormFlowResult r = inForm(kFormBudgetBalance);
    QStringList got = formulas(r);
    got.sort();
    EXPECT_EQ(got, (QStringList{QStringLiteral("test %1").arg(wrong_sign), QStringLiteral("test %1").arg(not_abs)}));
    for (const InFormDeviation& d : r.run.deviations) {
        if (d.formula == QStringLiteral("test %1").arg(wrong_sign)) {
            EXPECT_EQ(d.stored, QStringLiteral("-4600"));
        }
    }

    // 7д has the check off: a computed -6420 against a stored 6420 is no deviation.
    addFormula(kForm7d, 4, r7("020"), QStringLiteral("#-6420@"), QStringLiteral("="));
    EXPECT_EQ(inForm(kForm7d).outcome, ControlOutcome::NoDeviations);
}

TEST_F(ControlData, DependPairsInTheWorkTableAndTheirReDecision)
{
    dropDemoFormulas(kFormBudgetBalance);
    setValue(kFormBudgetBalance, 3, rb("150"), std::nullopt);
    setValue(kFormBudgetBalance, 4, rb("150"), std::nullopt);
    // A and B: paired, both targets empty, computed -5: the re-decision on signs clears both.
    const int a = addFormula(kFormBudgetBalance, 3, rb("150"), QStringLiteral("#-5@"), QStringLiteral("="), 0, QStringLiteral("%1").arg(100001));
    const int b = addFormula(kFormBudgetBalance, 4, rb("150"), QStringLiteral("#-5@"), QStringLiteral("="), 0, QString::number(a));
    dm().run(QStringLiteral("update FORMULA_NEW set DEPEND=:D where KOD_FORMULA=%1").arg(a), {{QStringLiteral("D"), QString::number(b)}});
    // C: the same without a partner stands.
    const int c = addFormula(kFormBudgetBalance, 3, rb("150"), QStringLiteral("#-5@"), QStringLiteral("="));
    // D names no selected formula: not checked at all.
    addFormula(kFormBudgetBalance, 3, rb("150"), QStringLiteral("#7@"), QStringLiteral("="), 0, QStringLiteral("9999"));
    // E's target is empty while its partner F's is not: E is left out, F is checked.
    const int e = addFormula(kFormBudgetBalance, 3, rb("150"), QStringLiteral("#7@"), QStringLiteral("="), 0, QStringLiteral("0"));
    const int f = addFormula(kFormBudgetBalance, 3, rb("110"), QStringLiteral("#18400@"), QStringLiteral("="), 0, QString::number(e));
    dm().run(QStringLiteral("update FORMULA_NEW set DEPEND=:D where KOD_FORMULA=%1").arg(e), {{QStringLiteral("D"), QString::number(f)}});

    const InFormFlowResult r = inForm(kFormBudgetBalance);
    EXPECT_EQ(formulas(r), QStringList{QStringLiteral("test %1").arg(c)});

    std::set<int> in_table;
    QString depend_of_a;
    for (const ControlFormula& row : readWorkTable(dm())) {
        in_table.insert(row.kod_formula);
        if (row.kod_formula == a)
            depend_of_a = row.depend;
    }
    EXPECT_EQ(in_table, (std::set<int>{a, b, c, f}));
    EXPECT_EQ(depend_of_a, QString::number(b));
}

TEST_F(ControlData, UnreadableFormulaIsReportedAndTheRunGoesOn)
{
    const int broken = addFormula(kForm7d, 4, r7("030"), QStringLiteral("#12"), QStringLiteral("="));
    setValue(kForm7d, 4, r7("020"), 6421);
    const InFormFlowResult r = inForm(kForm7d);
    EXPECT_EQ(r.outcome, ControlOutcome::Report);
    EXPECT_EQ(r.run.deviations.size(), 1u);
    ASSERT_EQ(r.run.faults.size(), 1u);
    EXPECT_EQ(r.run.faults[0].kod_formula, broken);
    EXPECT_TRUE(host.shown.contains(formulaErrorMessage(QStringLiteral("test %1").arg(broken))));
}

TEST_F(ControlData, WorkTableIsRecreatedEmptyAlsoWithoutItsFiles)
{
    TdmInFormControlData data(dm(), keys(kForm7d));
    data.prepareRun(data.selectFormulas());
    EXPECT_EQ(readWorkTable(dm()).size(), 65u);
    RecreateWorkTable(dm());
    EXPECT_TRUE(readWorkTable(dm()).empty());
    dm().deleteTableFiles(QStringLiteral("Temp"));
    RecreateWorkTable(dm());
    EXPECT_TRUE(readWorkTable(dm()).empty());
    EXPECT_FALSE(dm().tableFile(QStringLiteral("Temp")).isEmpty());
}

TEST_F(ControlData, NoFormulasForAForm)
{
    dropDemoFormulas(kFormBudgetBalance);
    EXPECT_EQ(inForm(kFormBudgetBalance).outcome, ControlOutcome::NoFormulas);
    EXPECT_TRUE(host.shown.contains(control_messages::kNoFormulas));
}

// ---- inter-form control ----

TEST_F(ControlData, PairWithoutRightSideValuesIsSkipped)
{
    // The 2д pair has no values at all; with 7д emptied the balance pairs have none on the right
    // either, although the balance (left side) has values.
    dm().run(QStringLiteral("delete from ZNACHENIE where KOD_FORM=%1").arg(kForm7d));
    const InterFormFlowResult r = interForm(1);
    EXPECT_EQ(r.outcome, ControlOutcome::NoDeviations);
    EXPECT_TRUE(host.shown.contains(control_messages::kNoDeviations));
}

TEST_F(ControlData, SumsRunOverStatesAndClassifierCodes)
{
    setValue(kForm7d, 5, r7("020"), 100, kKodFGeneral, 2);    // another state
    setValue(kForm7d, 5, r7("020"), 50, kKodFNone + 2);       // another fund kind
    InterFormFlowResult r = interForm(1);
    ASSERT_EQ(r.run.deviations.size(), 1u);
    EXPECT_EQ(r.run.deviations[0].columns(),
              (QStringList{QStringLiteral("К-1"), QStringLiteral("Баланс, р.180 гр.4"), QStringLiteral("7д, р.020 гр.5"),
                           QStringLiteral("5180"), QStringLiteral("5330"), QStringLiteral("(5180)="), QStringLiteral("(5330)=")}));
    setValue(kFormBudgetBalance, 4, rb("180"), 150, kKodFGeneral, 3);
    EXPECT_EQ(interForm(1).outcome, ControlOutcome::NoDeviations);
}

TEST_F(ControlData, ToleranceEdges)
{
    setValue(kFormBudgetBalance, 4, rb("180"), 5180.0004);
    EXPECT_EQ(interForm(1).outcome, ControlOutcome::NoDeviations);
    setValue(kFormBudgetBalance, 4, rb("180"), 5180.002);
    const InterFormFlowResult r = interForm(1);
    ASSERT_EQ(r.run.deviations.size(), 1u);
    EXPECT_EQ(r.run.deviations[0].left_expression, QStringLiteral("(5180,002)="));
}

TEST_F(ControlData, AbsoluteValuesOfBothSides)
{
    const int r010 = demoGridRow(kForm2d, QStringLiteral("010")), r020 = demoGridRow(kForm2d, QStringLiteral("020")),
              r150 = demoGridRow(kForm2d, QStringLiteral("150"));
    setValue(kForm2d, 8, r010, 50);
    setValue(kForm2d, 8, r020, -30);
    setValue(kForm2d, 8, r150, -20);
    EXPECT_EQ(interForm(1).outcome, ControlOutcome::NoDeviations);
    setValue(kForm2d, 8, r150, -25);
    const InterFormFlowResult r = interForm(1);
    ASSERT_EQ(r.run.deviations.size(), 1u);
    EXPECT_EQ(r.run.deviations[0].right_value, QStringLiteral("55"));
    EXPECT_EQ(r.run.deviations[0].right_expression, QStringLiteral("(-30)+(-25)="));
}

TEST_F(ControlData, SelfSupportingPairsAreInThousands)
{
    const int r1900 = demoGridRow(kFormBalanceLiabilities, QStringLiteral("1900"));
    const double total = dm().run(QStringLiteral("select ZNACHENIE from ZNACHENIE where KOD_FORM=%1 and NOMER_COL=4 and NOMER_ROW=%2")
                                      .arg(kFormBalanceLiabilities).arg(r1900)).rows[0][0].toDouble();
    setValue(kFormBalanceLiabilities, 4, r1900, total + 1500, kKodFNone);
    const InterFormFlowResult r = interForm(2);
    ASSERT_EQ(r.run.deviations.size(), 1u);
    const QLocale& l = dm().locale();
    EXPECT_NEAR(l.toDouble(r.run.deviations[0].right_value) - l.toDouble(r.run.deviations[0].left_value), 1.5, 1e-9);
}

// ---- the report ----

TEST_F(ControlData, ReportsRenderTheDeviationsWithTheDemoLayouts)
{
    ASSERT_TRUE(client::formulas::testing::ensureGuiApplication());
    setValue(kForm7d, 4, r7("020"), 6421);
    const InFormFlowResult in = inForm(kForm7d);
    MemoContext memo;
    const OrganisationIdentity id = readOrganisationIdentity(dm());
    memo.soft_kod = id.soft_kod;
    memo.soft_name = id.soft_name;
    memo.klasifik_id = memo.zamov_id = memo.kosht_id = QStringLiteral("0");
    memo.fond_id = QStringLiteral("1");
    memo.fond_name = classifierName(dm(), 2, kKodFGeneral);
    memo.local_period = QStringLiteral("01.10.2026");
    memo.form_caption = QStringLiteral("№7д  Звіт про заборгованість за бюджетними коштами");
    memo.form_type_zvitnost = 1;
    const PreparedReport report = prepareCheckReport(
        db.path(), kInFormLayoutFile, CheckReportSource::inForm(in.run.deviations, memo, dm().locale()));
    EXPECT_TRUE(report.warnings.isEmpty()) << report.warnings.join(QLatin1Char('\n')).toStdString();
    const QString text = report.document->toPlainText();
    for (const char* expected : {"РЕЗУЛЬТАТИ КОНТРОЛЮ ДАНИХ ФОРМИ", "02145678", "Загальноосвітня школа I-III ступенів № 17",
                                 "01.10.2026", "№7д", "Бюджетна(грн.)", "Загальний фонд", "рядок 020, графа 4",
                                 "6421", "р.020 = р.030 + р.380, гр.4", "(6420)+(0)=", "6420"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Код видатків"))) << "hidden when no expenditure code is chosen";

    setValue(kForm7d, 4, r7("020"), 6420);
    setValue(kForm7d, 5, r7("020"), 5330);
    const InterFormFlowResult inter = interForm(1);
    ASSERT_EQ(inter.run.deviations.size(), 1u);
    const PreparedReport report2 = prepareCheckReport(
        db.path(), kInterFormLayoutFile, CheckReportSource::interForm(inter.run.deviations, memo, 1, dm().locale()));
    const QString text2 = report2.document->toPlainText();
    for (const char* expected : {"К-1", "Баланс, р.180 гр.4", "7д, р.020 гр.5", "(5180)=", "(5330)=", "02145678"})
        EXPECT_TRUE(text2.contains(QString::fromUtf8(expected))) << expected << "\n" << text2.toStdString();
}

}  // namespace
