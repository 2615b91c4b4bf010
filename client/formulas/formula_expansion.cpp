#include "client/formulas/formula_expansion.h"

// Both dialects consume the formula from the left and take at least one character per turn, so
// every text ends, whatever its last token. A reference is a run of fields each ended by ",";
// a field that should be a number and is not, a reference without its closing ",", or a "#"
// constant without its "@" stops the expansion with an error that names the position: the
// caller then reports the formula instead of computing a text that means something else.

#include <cmath>

#include "client/formulas/number_text.h"

namespace client::formulas {
namespace {

constexpr QLatin1Char kFieldEnd(',');

// Reads one field ended by "," starting at `at` (0-based); returns nullopt when no "," follows.
std::optional<QString> readField(const QString& text, qsizetype& at)
{
    const qsizetype end = text.indexOf(kFieldEnd, at);
    if (end < 0)
        return std::nullopt;
    QString field = text.mid(at, end - at);
    at = end + 1;
    return field;
}

std::optional<int> toInteger(const QString& field)
{
    bool ok = false;
    const int value = field.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

struct Fault {
    QString error;
    int error_pos;
};

// The three fields of a reference from `at`; a form code is read only when is_form_read.
std::optional<Fault> readReference(const QString& text, qsizetype& at, bool is_form_read, FlagReference& out)
{
    const int start = static_cast<int>(at) + 1;
    int* targets[] = {&out.kod_form, &out.nomer_col, &out.nomer_row};
    static const char* const names[] = {"form code", "column", "row"};
    for (int i = 0; i < 3; ++i) {
        const qsizetype field_start = at;
        const std::optional<QString> field = readField(text, at);
        if (!field)
            return Fault{QStringLiteral("reference not closed by \",\""), start};
        if (i == 0 && !is_form_read)
            continue;
        const std::optional<int> number = toInteger(*field);
        if (!number)
            return Fault{QStringLiteral("the %1 of a reference is not an integer").arg(QLatin1String(names[i])),
                         static_cast<int>(field_start) + 1};
        *targets[i] = *number;
    }
    return std::nullopt;
}

QString valueText(double value, const ExpansionContext& context)
{
    return QLatin1Char('(') + formatGeneral15(scaledValue(value, context.reporting_type), context.locale)
         + QLatin1Char(')');
}

}  // namespace

double scaledValue(double stored, int reporting_type)
{
    return reporting_type == kBudgetReportingType ? stored : stored / kThousandsDivisor;
}

Expansion RazbExpand(const QString& formula, const FormCellValues& values, const ExpansionContext& context)
{
    static const QString kCopied = QStringLiteral("()*+-/");
    Expansion out;
    qsizetype at = 0;
    while (at < formula.size()) {
        const QChar c = formula.at(at);
        if (kCopied.contains(c)) {
            out.text += c;
            ++at;
            continue;
        }
        if (c == QLatin1Char('#')) {
            const qsizetype end = formula.indexOf(QLatin1Char('@'), at + 1);
            if (end < 0) {
                out.error = QStringLiteral("constant \"#\" without \"@\"");
                out.error_pos = static_cast<int>(at) + 1;
                return out;
            }
            out.text += formula.mid(at + 1, end - at - 1);
            at = end + 1;
            continue;
        }
        FlagReference reference;
        reference.position = static_cast<int>(at) + 1;
        if (const std::optional<Fault> fault = readReference(formula, at, /*is_form_read=*/false, reference)) {
            out.error = fault->error;
            out.error_pos = fault->error_pos;
            return out;
        }
        const double stored = values.storedValue(reference.nomer_col, reference.nomer_row).value_or(0);
        if (!std::isfinite(stored)) {
            out.error = QStringLiteral("stored value of column %1, row %2 is not a finite number")
                            .arg(reference.nomer_col).arg(reference.nomer_row);
            out.error_pos = reference.position;
            return out;
        }
        out.text += valueText(stored, context);
    }
    return out;
}

FlagReferences parseFlagReferences(const QString& formula)
{
    FlagReferences out;
    qsizetype at = 0;
    while (at < formula.size()) {
        FlagReference reference;
        reference.position = static_cast<int>(at) + 1;
        if (const std::optional<Fault> fault = readReference(formula, at, /*is_form_read=*/true, reference)) {
            out.error = fault->error;
            out.error_pos = fault->error_pos;
            return out;
        }
        if (at < formula.size())
            reference.op = formula.at(at++);
        out.references.push_back(reference);
    }
    return out;
}

Expansion RazbFlagExpand(const QString& formula, const CellSums& sums, const ExpansionContext& context)
{
    Expansion out;
    const FlagReferences parsed = parseFlagReferences(formula);
    if (!parsed.ok()) {
        out.error = parsed.error;
        out.error_pos = parsed.error_pos;
        return out;
    }
    for (const FlagReference& reference : parsed.references) {
        const std::optional<double> sum = sums.flagSum(reference.kod_form, reference.nomer_col, reference.nomer_row);
        if (sum && !std::isfinite(*sum)) {
            out.error = QStringLiteral("sum of form %1, column %2, row %3 is not a finite number")
                            .arg(reference.kod_form).arg(reference.nomer_col).arg(reference.nomer_row);
            out.error_pos = reference.position;
            return out;
        }
        out.text += sum ? valueText(*sum, context) : QStringLiteral("(0)");
        if (!reference.op.isNull())
            out.text += reference.op;
    }
    return out;
}

QString formulaErrorMessage(const QString& name_long)
{
    return QStringLiteral("Помилка у формулі: ") + name_long + QStringLiteral("\n\r") + QStringLiteral("Введіть формулу заново.");
}

}  // namespace client::formulas
