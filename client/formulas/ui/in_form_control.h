#pragma once

// The two control commands as the windows run them. In-form control ("Контроль" of the
// data-entry window) checks the shown form for the main window's selection; inter-form control
// ("Міжформовий контроль" of the main window) runs through TfmReportKontr. Both show their
// messages through the message interface, their progress in TfmProgress, and their deviations
// in the check report (SaveInt.frf or SaveExtAll.frf of the DB folder, else the built-in layout).

#include <functional>

#include <QString>

#include "client/base/messages.h"
#include "client/data/reporting_context.h"
#include "client/formulas/check_report.h"
#include "client/formulas/control_flow.h"
#include "client/formulas/tdm_control_data.h"
#include "client/formulas/ui/check_report_preview.h"

class QTableWidget;
class QWidget;

namespace client::data {
class TDM;
}
namespace client::data::ui {
class TInput_Znach_Form;
}

namespace client::formulas::ui {

// What the memo views show for the selection: organisation, classifier choices with their
// names, the local period; the form caption and reporting type are the caller's. The
// organisation's code is kept from the previous run when SORG's is empty.
MemoContext memoContextFor(client::data::TDM& dm, const client::data::ReportingContext& context);

ControlKeys controlKeysFor(qint64 kod_form, const client::data::ReportingContext& context);

// Writes the deviation rows into a (hidden) grid: the window's copy of the deviation list.
void fillDeviationGrid(QTableWidget& grid, const std::vector<QStringList>& rows, int column_count);

struct InFormCommand {
    client::data::TDM& dm;
    client::base::Messages& messages;
    ReportPresenter present;
};
// Runs in-form control for the shown form; the result tells tests what happened.
InFormFlowResult runInFormControlCommand(const InFormCommand& command, client::data::ui::TInput_Znach_Form& form,
                                         const client::data::ReportingContext& context);

// The handler the data-entry window's "Контроль" calls.
std::function<void(client::data::ui::TInput_Znach_Form&)> inFormControlHandler(
    client::data::TDM& dm, client::base::Messages& messages, client::data::ReportingSelection& selection,
    ReportPresenter present = {});

}  // namespace client::formulas::ui
