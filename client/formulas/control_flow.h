#pragma once

// The steps of the two control runs between the window that starts them and the data module:
// the refusal while typing is unsaved, the question, the messages that end a run, the progress
// window with its Esc, and whether a report follows. The window implements ControlHost (message
// boxes, TfmProgress), the data module the two data interfaces; the flow itself is plain logic,
// so its order is tested with scripted stand-ins. Exceptions of the data module pass through
// (the window's handler reports them); the progress window is closed on every way out.

#include <set>
#include <vector>

#include <QLocale>
#include <QString>

#include "client/formulas/control_checks.h"

namespace client::formulas {

class ControlHost {
public:
    virtual ~ControlHost() = default;
    // A question with the question icon and Yes and No; true for Yes.
    virtual bool ask(const QString& text, const QString& caption) = 0;
    virtual void showMessage(const QString& text) = 0;      // a plain message box
    virtual void inform(const QString& text) = 0;           // an information box with OK
    virtual void warn(const QString& text) = 0;             // a warning box
    // TfmProgress: shown without blocking, gauge from 0 to last_index.
    virtual void openProgress(int last_index) = 0;
    // After item `index`: let the window process pending events, then return false if Esc was
    // pressed; otherwise show the elapsed time and move the gauge on.
    virtual bool stepProgress(int index, const QString& elapsed) = 0;
    virtual void closeProgress() = 0;
};

enum class ControlOutcome {
    Unsaved,        // refused: the grid holds unsaved typing
    Declined,       // the question was not answered Yes
    NoFormulas,     // nothing to check
    Cancelled,      // Esc in the progress window: no report, no final message
    Failed,         // an unreadable inter-form formula ended the run (its message was shown)
    NoDeviations,   // the closing message was shown
    Report,         // deviations found: the caller shows the check report
};

// What the data module reads for one in-form run of the shown form and the current selection.
struct InFormSettings {
    int reporting_type = kBudgetReportingType;   // S_FORM.KOD_TYPE_ZVITNOST
    bool is_negative_check = false;              // S_FORM.CHECK_NEGATIVE non-zero
    std::set<int> negative_rows;                 // S_ROW rows with IS_POS = 2
};

class InFormControlData {
public:
    virtual ~InFormControlData() = default;
    virtual InFormSettings formSettings() = 0;
    // The formula selection (quFKontr), in its order.
    virtual std::vector<ControlFormula> selectFormulas() = 0;
    // Opens the referenced values (quZnKontr) and recreates the work table "Temp.DB" with these rows.
    virtual void prepareRun(const std::vector<ControlFormula>& work_rows) = 0;
    virtual const FormCellValues& cellValues() = 0;
    virtual const CellCaptions& captions() = 0;
};

struct InFormFlowResult {
    ControlOutcome outcome = ControlOutcome::Declined;
    InFormRunResult run;        // the deviations for the report
    int reporting_type = kBudgetReportingType;
};

// Formulas that cannot be read are warned about in one box after the run; a run with such
// formulas and no deviation does not claim "no errors".
InFormFlowResult runInFormControlFlow(bool has_unsaved_changes, ControlHost& host, InFormControlData& data,
                                      const QLocale& locale);

class InterFormControlData {
public:
    virtual ~InterFormControlData() = default;
    // The pairs of the control forms for the period and reporting type (quViewKontr).
    virtual std::vector<FormulaPair> selectPairs() = 0;
    // The sums and form tests for the period and organisation (quRazrah_Flag, quFormExist_Flag).
    virtual const InterFormValues& values() = 0;
};

struct InterFormFlowResult {
    ControlOutcome outcome = ControlOutcome::Declined;
    InterFormRunResult run;
};

InterFormFlowResult runInterFormControlFlow(int reporting_type, ControlHost& host, InterFormControlData& data,
                                            const QLocale& locale);

}  // namespace client::formulas
