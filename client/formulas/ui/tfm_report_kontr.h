#pragma once

// The inter-form control window "Контроль". The main window makes it for one run, sets the mode,
// presses "Контроль" (bbKontrol) without showing it, and destroys it after the run; the window
// keeps the run's deviation list in its hidden grid sgKontrol while the report is shown.

#include <QDialog>

#include "client/base/messages.h"
#include "client/data/reporting_context.h"
#include "client/formulas/control_flow.h"
#include "client/formulas/ui/check_report_preview.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace client::data {
class TDM;
}

namespace client::formulas::ui {

inline const QString kInterFormMode = QStringLiteral("Міжформовий");

class TfmReportKontr : public QDialog {
    Q_OBJECT
public:
    TfmReportKontr(client::data::TDM& dm, client::base::Messages& messages, client::data::ReportingContext context,
                   ReportPresenter present = {}, QWidget* parent = nullptr);

    void setMode(const QString& mode);
    const QString& mode() const { return mode_; }

    // "Контроль": the inter-form run for the selection's period, organisation and reporting type.
    InterFormFlowResult bbKontrolClick();

    QTableWidget& deviationGrid() const { return *grid_; }

private:
    client::data::TDM& dm_;
    client::base::Messages& messages_;
    client::data::ReportingContext context_;
    ReportPresenter present_;
    QString mode_;
    QLabel* mode_label_;
    QPushButton* control_button_;   // bbKontrol
    QTableWidget* grid_;            // sgKontrol
};

// The main window's "Міжформовий контроль": refuses without a period or a reporting type,
// otherwise makes the window, runs it hidden and destroys it.
void runInterFormControlCommand(client::data::TDM& dm, client::base::Messages& messages,
                                const client::data::ReportingContext& context, QWidget* parent,
                                ReportPresenter present = {});

}  // namespace client::formulas::ui
