#include "client/formulas/control_checks.h"

#include <algorithm>
#include <cmath>

#include "client/formulas/infix_evaluate.h"
#include "client/formulas/number_text.h"

namespace client::formulas {
namespace {

constexpr int kInFormDecimals = 3;      // "0.###"
constexpr int kInterFormDecimals = 2;   // "0.##"

QString trimmedDepend(const QString& depend) { return depend.trimmed(); }

// DEPEND holds a KOD_FORMULA as text; anything but an integer names no formula.
std::optional<int> dependCode(const QString& depend)
{
    bool ok = false;
    const int code = trimmedDepend(depend).toInt(&ok);
    return ok ? std::optional<int>(code) : std::nullopt;
}

const ControlFormula* findFormula(const std::vector<ControlFormula>& rows, const QString& depend)
{
    const std::optional<int> code = dependCode(depend);
    if (!code)
        return nullptr;
    for (const ControlFormula& row : rows)
        if (row.kod_formula == *code)
            return &row;
    return nullptr;
}

struct Evaluated {
    double value = 0;
    QString display;   // the expression as the report shows it
};

// Expand, swap the separator for the evaluator, evaluate, swap back for display. An evaluation
// error is not reported: its value is compared unchanged.
Evaluated evaluate(const Expansion& expansion, const QLocale& locale)
{
    const QString evaluator_text = toEvaluatorText(expansion.text, locale);
    return {InfixEvaluate(evaluator_text).value, toDisplayText(evaluator_text, locale)};
}

QString faultDetail(const QString& formula, const Expansion& e)
{
    return QStringLiteral("%1 at %2 in \"%3\"").arg(e.error).arg(e.error_pos).arg(formula);
}

}  // namespace

QString elapsedTimeText(std::chrono::milliseconds elapsed)
{
    const long long seconds = std::max<long long>(0, elapsed.count() / 1000);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::vector<ControlFormula> selectWorkRows(const std::vector<ControlFormula>& selected)
{
    std::vector<ControlFormula> work;
    for (const ControlFormula& formula : selected) {
        if (!trimmedDepend(formula.depend).isEmpty()) {
            const ControlFormula* partner = findFormula(selected, formula.depend);
            if (!partner)
                continue;
            // The values are compared as their texts; a number's text reads "0" exactly when it is zero.
            if (formula.target_value == 0 && partner->target_value != 0)
                continue;
        }
        ControlFormula row = formula;
        row.depend = trimmedDepend(formula.depend).left(kWorkTableDependLength);
        work.push_back(row);
    }
    return work;
}

Relation relationOf(const QString& znak)
{
    const QString trimmed = znak.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("="))
        return Relation::Equal;
    if (trimmed == QLatin1String(">="))
        return Relation::AtLeast;
    if (trimmed == QLatin1String("<="))
        return Relation::AtMost;
    return Relation::Unknown;
}

bool isViolated(Relation relation, double computed, double stored)
{
    switch (relation) {
    case Relation::Equal:
        return std::fabs(computed - stored) > kControlTolerance;
    case Relation::AtLeast:
        return computed > stored;
    case Relation::AtMost:
        return computed < stored;
    case Relation::Unknown:
        break;
    }
    return false;
}

SignedValues applySignRules(double computed, double stored, bool is_negative_check, int is_abs,
                            bool is_negative_row)
{
    SignedValues v{computed, stored, false};
    if (!is_negative_check) {
        v.computed = std::fabs(v.computed);
        v.stored = std::fabs(v.stored);
    } else if (is_abs == 1) {
        v.computed = std::fabs(v.computed);
    } else if (is_negative_row) {
        v.stored = -v.stored;
        v.is_negated = true;
    }
    return v;
}

bool isPairedViolationUpheld(const SignedValues& v)
{
    const double c = v.computed;
    if (v.stored != 0 && std::fabs(std::fabs(c) - std::fabs(v.stored)) < kControlTolerance)
        return (c > 0 && v.is_negated) || (c < 0 && !v.is_negated);
    if (v.stored == 0)
        return (c < 0 && v.is_negated) || (c > 0 && !v.is_negated);
    return true;
}

InFormRunResult runInFormControl(const InFormRunInput& input, const FormCellValues& values,
                                 const CellCaptions& captions, const KeepGoing& keep_going)
{
    InFormRunResult result;
    const ExpansionContext context{input.reporting_type, input.locale};
    for (std::size_t index = 0; index < input.work_rows.size(); ++index) {
        const ControlFormula& row = input.work_rows[index];
        const Expansion expansion = RazbExpand(row.name, values, context);
        if (!expansion.ok()) {
            result.faults.push_back({row.kod_formula, formulaErrorMessage(row.name_long), faultDetail(row.name, expansion)});
        } else {
            const Evaluated computed = evaluate(expansion, input.locale);
            const double stored = scaledValue(row.target_value, input.reporting_type);
            const SignedValues v = applySignRules(computed.value, stored, input.is_negative_check, row.is_abs,
                                                  input.negative_rows.count(row.nomer_row) > 0);
            bool is_violated = isViolated(relationOf(row.znak), v.computed, v.stored);
            if (is_violated && !row.depend.isEmpty()) {
                const ControlFormula* partner = findFormula(input.work_rows, row.depend);
                if (partner && !partner->depend.isEmpty())
                    is_violated = isPairedViolationUpheld(v);
            }
            if (is_violated) {
                result.deviations.push_back({QStringLiteral("рядок ") + captions.rowCaption(row.nomer_row)
                                                 + QStringLiteral(", графа ") + captions.columnCaption(row.nomer_col),
                                             formatUpToDecimals(v.stored, kInFormDecimals, input.locale), row.name_long,
                                             computed.display + QLatin1Char('='),
                                             formatUpToDecimals(v.computed, kInFormDecimals, input.locale)});
            }
        }
        if (keep_going && !keep_going(static_cast<int>(index))) {
            result.is_cancelled = true;
            return result;
        }
    }
    return result;
}

PairTest testPairData(const FormulaPair& pair, const InterFormValues& values)
{
    PairTest test;
    const FlagReferences left = parseFlagReferences(pair.name);
    if (!left.ok()) {
        test.error_message = formulaErrorMessage(pair.name_long);
        test.detail = QStringLiteral("%1 at %2 in \"%3\"").arg(left.error).arg(left.error_pos).arg(pair.name);
        return test;
    }
    const FlagReferences right = parseFlagReferences(pair.name_1);
    if (!right.ok()) {
        test.error_message = formulaErrorMessage(pair.name_long_1);
        test.detail = QStringLiteral("%1 at %2 in \"%3\"").arg(right.error).arg(right.error_pos).arg(pair.name_1);
        return test;
    }
    for (const FlagReference& reference : right.references) {
        if (values.formHasValues(reference.kod_form)) {
            test.is_computed = true;
            break;
        }
    }
    return test;
}

InterFormRunResult runInterFormControl(const std::vector<FormulaPair>& pairs, int reporting_type,
                                       const QLocale& locale, const InterFormValues& values,
                                       const KeepGoing& keep_going)
{
    InterFormRunResult result;
    const ExpansionContext context{reporting_type, locale};
    for (std::size_t index = 0; index < pairs.size(); ++index) {
        const FormulaPair& pair = pairs[index];
        const PairTest test = testPairData(pair, values);
        if (!test.error_message.isEmpty()) {
            result.error_message = test.error_message;
            return result;
        }
        if (test.is_computed) {
            // Both texts parsed above; an expansion can still fail on a stored sum that is no finite
            // number, and that side is then reported like an unreadable formula.
            const Expansion left_text = RazbFlagExpand(pair.name, values, context);
            const Expansion right_text = RazbFlagExpand(pair.name_1, values, context);
            if (!left_text.ok() || !right_text.ok()) {
                result.error_message = formulaErrorMessage(left_text.ok() ? pair.name_long_1 : pair.name_long);
                return result;
            }
            const Evaluated left = evaluate(left_text, locale);
            const Evaluated right = evaluate(right_text, locale);
            const double left_value = pair.is_abs == 1 ? std::fabs(left.value) : left.value;
            const double right_value = pair.is_abs_1 == 1 ? std::fabs(right.value) : right.value;
            if (std::fabs(left_value - right_value) > kControlTolerance) {
                result.deviations.push_back({values.formNumber(pair.kod_form), pair.name_long, pair.name_long_1,
                                             formatUpToDecimals(left_value, kInterFormDecimals, locale),
                                             formatUpToDecimals(right_value, kInterFormDecimals, locale),
                                             left.display + QLatin1Char('='), right.display + QLatin1Char('=')});
            }
        }
        if (keep_going && !keep_going(static_cast<int>(index))) {
            result.is_cancelled = true;
            return result;
        }
    }
    return result;
}

}  // namespace client::formulas
