#pragma once

// Expansion of stored control formulas into texts for InfixEvaluate: every cell reference is
// replaced by the cell's stored value, scaled and written as "(" + number + ")". Two dialects:
// the in-form one (RazbExpand) mixes references, operators, parentheses and "#...@" constants;
// the inter-form one (RazbFlagExpand) is a chain of references, each followed by at most one
// operator. Both are pure over a small value interface the data module implements, always end,
// and report a formula they cannot read instead of stopping the run.

#include <optional>
#include <vector>

#include <QLocale>
#include <QString>

namespace client::formulas {

// Reporting type 1 (budget) is kept in hryvnias; every other type is reported in thousands.
constexpr int kBudgetReportingType = 1;
constexpr double kThousandsDivisor = 1000;
double scaledValue(double stored, int reporting_type);

// The stored values of the form under in-form control for the current selection (period,
// organisation, state and the four classifier codes): the rows of quZnKontr.
class FormCellValues {
public:
    virtual ~FormCellValues() = default;
    // The stored value of one cell, nullopt when the cell has no stored row; the first row's
    // value should several rows match.
    virtual std::optional<double> storedValue(int nomer_col, int nomer_row) const = 0;
};

// Sums over every state and classifier code of the organisation, for the period: quRazrah_Flag.
class CellSums {
public:
    virtual ~CellSums() = default;
    // The sum of the first group the query returns (grouped by CHECK_KONTROL), nullopt for no
    // row or a null sum.
    virtual std::optional<double> flagSum(int kod_form, int nomer_col, int nomer_row) const = 0;
};

struct ExpansionContext {
    int reporting_type = kBudgetReportingType;   // S_FORM.KOD_TYPE_ZVITNOST, or the run's type
    QLocale locale;                              // whose decimal separator the numbers carry
};

struct Expansion {
    QString text;        // the expression, with the workstation's separator
    // Why the formula could not be expanded, empty when it was; text then holds what was expanded
    // before the fault. The caller reports the formula (formulaErrorMessage) and goes on.
    QString error;
    int error_pos = 0;   // 1-based index in the formula text where the unreadable part starts
    bool ok() const { return error.isEmpty(); }
};

Expansion RazbExpand(const QString& formula, const FormCellValues& values, const ExpansionContext& context);
Expansion RazbFlagExpand(const QString& formula, const CellSums& sums, const ExpansionContext& context);

// One reference of the inter-form dialect: form code, column and row, and the operator
// character that follows it (null at the end of the text).
struct FlagReference {
    int kod_form = 0;
    int nomer_col = 0;
    int nomer_row = 0;
    QChar op;
    int position = 0;    // 1-based index of the reference's first character in the formula
};
struct FlagReferences {
    std::vector<FlagReference> references;
    QString error;       // as in Expansion
    int error_pos = 0;
    bool ok() const { return error.isEmpty(); }
};
FlagReferences parseFlagReferences(const QString& formula);

// The message that names a formula which cannot be read; the same text for both control runs.
QString formulaErrorMessage(const QString& name_long);

}  // namespace client::formulas
