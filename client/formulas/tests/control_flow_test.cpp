#include "client/formulas/control_flow.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "client/formulas/tests/formula_test_support.h"

namespace client::formulas {
namespace {

using testing::MapCellSums;
using testing::MapCellValues;
using testing::pointLocale;

// Records every call as one line and answers from a script.
class ScriptedHost : public ControlHost {
public:
    bool ask(const QString& t, const QString& caption) override
    {
        calls << QStringLiteral("ask %1 | %2").arg(t, caption);
        return answer_yes;
    }
    void showMessage(const QString& t) override { calls << QStringLiteral("show ") + t; }
    void inform(const QString& t) override { calls << QStringLiteral("inform ") + t; }
    void warn(const QString& t) override { calls << QStringLiteral("warn ") + t; }
    void openProgress(int last_index) override { calls << QStringLiteral("open %1").arg(last_index); }
    bool stepProgress(int index, const QString& elapsed) override
    {
        EXPECT_TRUE(elapsed.startsWith(QStringLiteral("0:00:"))) << elapsed.toStdString();
        calls << QStringLiteral("step %1").arg(index);
        return index != escape_at;
    }
    void closeProgress() override { calls << QStringLiteral("close"); }

    bool answer_yes = true;
    int escape_at = -1;
    QStringList calls;
};

class ThrowingValues : public FormCellValues {
public:
    std::optional<double> storedValue(int, int) const override { throw std::runtime_error("database is locked"); }
};

class NoCaptions : public CellCaptions {
public:
    QString rowCaption(int) const override { return {}; }
    QString columnCaption(int) const override { return {}; }
};

class FakeInFormData : public InFormControlData {
public:
    InFormSettings formSettings() override { return settings; }
    std::vector<ControlFormula> selectFormulas() override { return formulas; }
    void prepareRun(const std::vector<ControlFormula>& rows) override { prepared = rows; }
    const FormCellValues& cellValues() override
    {
        if (is_failing)
            return throwing;
        return values;
    }
    const CellCaptions& captions() override { return no_captions; }

    InFormSettings settings;
    std::vector<ControlFormula> formulas;
    std::optional<std::vector<ControlFormula>> prepared;
    MapCellValues values{{{3, 1}, 10}};
    ThrowingValues throwing;
    bool is_failing = false;
    NoCaptions no_captions;
};

ControlFormula check(int kod, double target, const char* name)
{
    ControlFormula f;
    f.kod_formula = kod;
    f.nomer_col = 3;
    f.nomer_row = 9;
    f.target_value = target;
    f.name = QString::fromUtf8(name);
    f.name_long = QStringLiteral("Ф%1").arg(kod);
    return f;
}

TEST(InFormControlFlow, RefusesUnsavedTyping)
{
    ScriptedHost host;
    FakeInFormData data;
    EXPECT_EQ(runInFormControlFlow(true, host, data, pointLocale()).outcome, ControlOutcome::Unsaved);
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("show Дані не збережено! Контроль неможливий!")});
}

TEST(InFormControlFlow, NoLeavesEverythingAsItWas)
{
    ScriptedHost host;
    host.answer_yes = false;
    FakeInFormData data;
    data.formulas = {check(1, 10, "5,3,1,")};
    EXPECT_EQ(runInFormControlFlow(false, host, data, pointLocale()).outcome, ControlOutcome::Declined);
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("ask Проконтролювати введені дані? | Завершення роботи ")});
    EXPECT_FALSE(data.prepared);
}

TEST(InFormControlFlow, NoFormulas)
{
    ScriptedHost host;
    FakeInFormData data;
    EXPECT_EQ(runInFormControlFlow(false, host, data, pointLocale()).outcome, ControlOutcome::NoFormulas);
    EXPECT_EQ(host.calls.last(), QStringLiteral("show Для даної форми немає контрольних формул"));
    EXPECT_FALSE(data.prepared);
}

TEST(InFormControlFlow, NoDeviationsEndsWithTheMessage)
{
    ScriptedHost host;
    FakeInFormData data;
    data.formulas = {check(1, 10, "5,3,1,"), check(2, 10, "5,3,1,"), check(3, 10, "5,3,1,")};
    EXPECT_EQ(runInFormControlFlow(false, host, data, pointLocale()).outcome, ControlOutcome::NoDeviations);
    EXPECT_EQ(host.calls.mid(1), (QStringList{QStringLiteral("open 2"), QStringLiteral("step 0"), QStringLiteral("step 1"),
                                              QStringLiteral("step 2"), QStringLiteral("close"),
                                              QStringLiteral("inform Обробка даних закінчена. Помилок не виявлено.")}));
    ASSERT_TRUE(data.prepared);
    EXPECT_EQ(data.prepared->size(), 3u);
}

TEST(InFormControlFlow, DeviationsGoToTheReport)
{
    ScriptedHost host;
    FakeInFormData data;
    data.settings.reporting_type = 2;
    data.formulas = {check(1, 99, "5,3,1,")};
    const InFormFlowResult result = runInFormControlFlow(false, host, data, pointLocale());
    EXPECT_EQ(result.outcome, ControlOutcome::Report);
    EXPECT_EQ(result.reporting_type, 2);
    ASSERT_EQ(result.run.deviations.size(), 1u);
    EXPECT_EQ(result.run.deviations[0].computed, QStringLiteral("0.01"));   // 10 hryvnias in thousands
    EXPECT_EQ(host.calls.last(), QStringLiteral("close"));
}

TEST(InFormControlFlow, EscEndsWithoutReportOrMessage)
{
    ScriptedHost host;
    host.escape_at = 0;
    FakeInFormData data;
    data.formulas = {check(1, 99, "5,3,1,"), check(2, 99, "5,3,1,")};
    EXPECT_EQ(runInFormControlFlow(false, host, data, pointLocale()).outcome, ControlOutcome::Cancelled);
    EXPECT_EQ(host.calls.mid(1), (QStringList{QStringLiteral("open 1"), QStringLiteral("step 0"), QStringLiteral("close")}));
}

TEST(InFormControlFlow, UnreadableFormulasAreWarnedNotCalledErrorFree)
{
    ScriptedHost host;
    FakeInFormData data;
    data.formulas = {check(1, 10, "5,3,1,"), check(2, 10, "#5"), check(3, 10, "5,x,1,")};
    EXPECT_EQ(runInFormControlFlow(false, host, data, pointLocale()).outcome, ControlOutcome::NoDeviations);
    EXPECT_EQ(host.calls.last(), QStringLiteral("warn Помилка у формулі: Ф2\n\rВведіть формулу заново.\n\n"
                                                "Помилка у формулі: Ф3\n\rВведіть формулу заново."));
}

TEST(InFormControlFlow, DatabaseErrorClosesTheProgressWindow)
{
    ScriptedHost host;
    FakeInFormData data;
    data.is_failing = true;
    data.formulas = {check(1, 10, "5,3,1,")};
    EXPECT_THROW(runInFormControlFlow(false, host, data, pointLocale()), std::runtime_error);
    EXPECT_EQ(host.calls.last(), QStringLiteral("close"));
}

class FakeInterFormData : public InterFormControlData, public InterFormValues {
public:
    std::vector<FormulaPair> selectPairs() override { return pairs; }
    const InterFormValues& values() override { return *this; }
    std::optional<double> flagSum(int kod_form, int nomer_col, int nomer_row) const override
    {
        return sums.flagSum(kod_form, nomer_col, nomer_row);
    }
    bool formHasValues(int kod_form) const override { return kod_form == 11; }
    QString formNumber(int) const override { return QStringLiteral("1К"); }

    std::vector<FormulaPair> pairs;
    MapCellSums sums{{{10, 3, 1}, 5}, {{11, 3, 1}, 5}, {{11, 3, 2}, 6}};
};

FormulaPair sides(const char* left, const char* right)
{
    FormulaPair p;
    p.kod_form = 90;
    p.name_long = QStringLiteral("ліва");
    p.name_long_1 = QStringLiteral("права");
    p.name = QString::fromUtf8(left);
    p.name_1 = QString::fromUtf8(right);
    return p;
}

TEST(InterFormControlFlow, QuestionAndClosingMessages)
{
    ScriptedHost host;
    FakeInterFormData data;
    host.answer_yes = false;
    EXPECT_EQ(runInterFormControlFlow(1, host, data, pointLocale()).outcome, ControlOutcome::Declined);
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("ask Розрахувати та проконтролювати дані між формами по об'єкту? | Контроль")});

    host = ScriptedHost{};
    EXPECT_EQ(runInterFormControlFlow(1, host, data, pointLocale()).outcome, ControlOutcome::NoFormulas);
    EXPECT_EQ(host.calls.last(), QStringLiteral("show Немає формул в контрольних формах на даний період"));

    host = ScriptedHost{};
    data.pairs = {sides("10,3,1,", "11,3,1,"), sides("10,3,1,", "12,3,1,")};
    EXPECT_EQ(runInterFormControlFlow(1, host, data, pointLocale()).outcome, ControlOutcome::NoDeviations);
    EXPECT_EQ(host.calls.mid(1), (QStringList{QStringLiteral("open 1"), QStringLiteral("step 0"), QStringLiteral("step 1"),
                                              QStringLiteral("close"), QStringLiteral("show Немає відхилень!")}));

    host = ScriptedHost{};
    data.pairs = {sides("10,3,1,", "11,3,2,")};
    const InterFormFlowResult report = runInterFormControlFlow(1, host, data, pointLocale());
    EXPECT_EQ(report.outcome, ControlOutcome::Report);
    ASSERT_EQ(report.run.deviations.size(), 1u);
    EXPECT_EQ(report.run.deviations[0].form_number, QStringLiteral("1К"));
}

TEST(InterFormControlFlow, UnreadableFormulaEndsTheRun)
{
    ScriptedHost host;
    FakeInterFormData data;
    data.pairs = {sides("10,3,1,", "11,3,2,"), sides("10,3,1,", "11,3,"), sides("10,3,1,", "11,3,2,")};
    const InterFormFlowResult result = runInterFormControlFlow(1, host, data, pointLocale());
    EXPECT_EQ(result.outcome, ControlOutcome::Failed);
    EXPECT_EQ(host.calls.mid(1), (QStringList{QStringLiteral("open 2"), QStringLiteral("step 0"), QStringLiteral("close"),
                                              QStringLiteral("show Помилка у формулі: права\n\rВведіть формулу заново.")}));
}

}  // namespace
}  // namespace client::formulas
