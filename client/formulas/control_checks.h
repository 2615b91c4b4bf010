#pragma once

// The decisions of the two control runs, apart from the database and the windows. In-form control
// checks each formula of the shown form against the stored value of its target cell under the
// formula's relation, with the sign rules of the form's negative check and the re-decision of
// paired (DEPEND) formulas; inter-form control compares the two sides of each pair of a control
// form. Both runs produce the deviation lists the check report prints. The data module supplies
// the inputs through the interfaces below; the caller shows progress and messages through the
// keep_going callback and the results.

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <QLocale>
#include <QString>
#include <QStringList>

#include "client/formulas/formula_expansion.h"

namespace client::formulas {

// Differences up to this are rounding, not deviations.
constexpr double kControlTolerance = 0.001;

// ---- in-form control ----

// One formula as the selection (quFKontr) returns it and the work table "Temp.DB" keeps it.
struct ControlFormula {
    int kod_formula = 0;
    int nomer_col = 0;          // the target cell
    int nomer_row = 0;
    QString depend;             // KOD_FORMULA of the paired formula as text, or empty
    double target_value = 0;    // stored value of the target cell, unscaled; 0 without a stored row
    QString name;               // formula text, in-form dialect
    QString name_long;          // readable text, shown in the report
    int is_abs = 0;
    QString znak;               // "=", ">=", "<=" or empty
};

// The work table's DEPEND column is VARCHAR(15).
constexpr int kWorkTableDependLength = 15;

// Fills the work table from the selection, in selection order: a formula without DEPEND is kept;
// one with DEPEND is left out when its partner is not selected, and also when its own target
// value is zero while the partner's is not.
std::vector<ControlFormula> selectWorkRows(const std::vector<ControlFormula>& selected);

enum class Relation { Equal, AtLeast, AtMost, Unknown };
// ZNAK trimmed of blanks; empty means "=". Unknown relations are never violated.
Relation relationOf(const QString& znak);
bool isViolated(Relation relation, double computed, double stored);

// Computed value C and stored value S after the sign rules.
struct SignedValues {
    double computed = 0;
    double stored = 0;
    bool is_negated = false;    // S was negated because the target row must be negative
};
// Negative check off: both absolute. On: IS_ABS 1 takes |C|; else a target row of the negative
// rows (IS_POS = 2) negates S.
SignedValues applySignRules(double computed, double stored, bool is_negative_check, int is_abs,
                            bool is_negative_row);

// A violated formula whose partner also names a partner is decided again on signs: with
// ||C| - |S|| below the tolerance (S not 0), or with S = 0, only a wrong sign of C stands.
bool isPairedViolationUpheld(const SignedValues& values);

// Captions of the target cell for the deviation's location: NAME_CELL of DISABLE_CELL with
// KOD_KOORD 1 (row) and 2 (column) of the shown form; empty when there is none.
class CellCaptions {
public:
    virtual ~CellCaptions() = default;
    virtual QString rowCaption(int nomer_row) const = 0;
    virtual QString columnCaption(int nomer_col) const = 0;
};

// One line of the in-form deviation list; columns() gives the five texts in list order.
struct InFormDeviation {
    QString location;           // "рядок " + row caption + ", графа " + column caption
    QString stored;             // S after the sign rules, "0.###"
    QString formula;            // NAME_LONG
    QString expression;         // expanded expression, workstation separator, + "="
    QString computed;           // C after the sign rules, "0.###"
    QStringList columns() const { return {location, stored, formula, expression, computed}; }
};

// A formula that could not be expanded: reported, left out, and the run goes on.
struct FormulaFault {
    int kod_formula = 0;
    QString message;            // formulaErrorMessage(NAME_LONG), for the user
    QString detail;             // what was wrong and where, for the log
};

struct InFormRunInput {
    int reporting_type = kBudgetReportingType;   // S_FORM.KOD_TYPE_ZVITNOST of the shown form
    bool is_negative_check = false;              // S_FORM.CHECK_NEGATIVE non-zero
    std::set<int> negative_rows;                 // S_ROW.NOMER_ROW with IS_POS = 2
    std::vector<ControlFormula> work_rows;       // selectWorkRows of the selection
    QLocale locale;
};

struct InFormRunResult {
    std::vector<InFormDeviation> deviations;     // in the order found
    std::vector<FormulaFault> faults;
    bool is_cancelled = false;                   // keep_going said stop: no report, no message
};

// Called after each row with its index; returning false ends the run (Esc in the progress window).
using KeepGoing = std::function<bool(int index)>;

// The progress window's elapsed time, hours:minutes:seconds ("0:00:05", "12:03:09").
QString elapsedTimeText(std::chrono::milliseconds elapsed);

InFormRunResult runInFormControl(const InFormRunInput& input, const FormCellValues& values,
                                 const CellCaptions& captions, const KeepGoing& keep_going = {});

// ---- inter-form control ----

// One pair of a control form (quViewKontr): left side in column 2, right side in column 3.
struct FormulaPair {
    int kod_form = 0;           // the control form
    QString name_long;          // readable left and right texts
    QString name_long_1;
    QString name;               // left and right formula texts, inter-form dialect
    QString name_1;
    int is_abs = 0;
    int is_abs_1 = 0;
};

class InterFormValues : public CellSums {
public:
    // Whether the form has stored values for the period and organisation (quFormExist_Flag).
    virtual bool formHasValues(int kod_form) const = 0;
    // NOMER_FORM of S_FORM for the control form.
    virtual QString formNumber(int kod_form) const = 0;
};

// One line of the inter-form deviation list (7 columns).
struct InterFormDeviation {
    QString form_number;
    QString left_formula;       // NAME_LONG
    QString right_formula;      // NAME_LONG_1
    QString left_value;         // "0.##", after IS_ABS
    QString right_value;
    QString left_expression;    // + "="
    QString right_expression;
    QStringList columns() const
    {
        return {form_number, left_formula, right_formula, left_value, right_value, left_expression, right_expression};
    }
};

struct InterFormRunResult {
    std::vector<InterFormDeviation> deviations;
    // A formula that cannot be read ends the run without a report: formulaErrorMessage of that side.
    QString error_message;
    bool is_cancelled = false;
};

// Whether the pair is computed: every reference of both sides must be readable (else the error
// names the side), and at least one form referenced on the right side must have stored values.
struct PairTest {
    bool is_computed = false;
    QString error_message;
    QString detail;
};
PairTest testPairData(const FormulaPair& pair, const InterFormValues& values);

InterFormRunResult runInterFormControl(const std::vector<FormulaPair>& pairs, int reporting_type,
                                       const QLocale& locale, const InterFormValues& values,
                                       const KeepGoing& keep_going = {});

}  // namespace client::formulas
