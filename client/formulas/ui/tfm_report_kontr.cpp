#include "client/formulas/ui/tfm_report_kontr.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "client/data/tdm.h"
#include "client/formulas/control_messages.h"
#include "client/formulas/tdm_control_data.h"
#include "client/formulas/ui/in_form_control.h"
#include "client/formulas/ui/window_control_host.h"

namespace client::formulas::ui {

TfmReportKontr::TfmReportKontr(client::data::TDM& dm, client::base::Messages& messages,
                               client::data::ReportingContext context, ReportPresenter present, QWidget* parent)
    : QDialog(parent), dm_(dm), messages_(messages), context_(std::move(context)), present_(std::move(present))
{
    setObjectName(QStringLiteral("TfmReportKontr"));
    setWindowTitle(QStringLiteral("Контроль"));
    mode_label_ = new QLabel(this);
    mode_label_->setObjectName(QStringLiteral("laMode"));
    control_button_ = new QPushButton(QStringLiteral("Контроль"), this);
    control_button_->setObjectName(QStringLiteral("bbKontrol"));
    grid_ = new QTableWidget(0, 7, this);
    grid_->setObjectName(QStringLiteral("sgKontrol"));
    grid_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mode_label_);
    layout->addWidget(grid_);
    layout->addWidget(control_button_);
    connect(control_button_, &QPushButton::clicked, this, [this] {
        try {
            bbKontrolClick();
        } catch (const std::exception& e) {
            messages_.error(QString::fromUtf8(e.what()));
        }
    });
}

void TfmReportKontr::setMode(const QString& mode)
{
    mode_ = mode;
    mode_label_->setText(mode);
}

InterFormFlowResult TfmReportKontr::bbKontrolClick()
{
    const int reporting_type = context_.reporting_type_code;
    WindowControlHost host(messages_, parentWidget() ? parentWidget() : this);
    TdmInterFormControlData run_data(dm_, context_.KodDanper, context_.KodObj, reporting_type);
    InterFormFlowResult result = runInterFormControlFlow(reporting_type, host, run_data, dm_.locale());

    std::vector<QStringList> rows;
    for (const InterFormDeviation& d : result.run.deviations)
        rows.push_back(d.columns());
    fillDeviationGrid(*grid_, rows, 7);

    if (result.outcome == ControlOutcome::Report) {
        MemoContext memo = memoContextFor(dm_, context_);
        memo.form_type_zvitnost = reporting_type;
        const CheckReportSource source =
            CheckReportSource::interForm(result.run.deviations, memo, reporting_type, dm_.locale());
        const PreparedReport report = prepareCheckReport(dm_.databaseName(), kInterFormLayoutFile, source);
        const ReportPresenter present = present_ ? present_ : previewPresenter(messages_);
        present(report, parentWidget() ? parentWidget() : this);
    }
    return result;
}

void runInterFormControlCommand(client::data::TDM& dm, client::base::Messages& messages,
                                const client::data::ReportingContext& context, QWidget* parent, ReportPresenter present)
{
    if (context.local_period.trimmed().isEmpty() || context.KodDanper == 0) {
        messages.plain(control_messages::kEnterPeriod);
        return;
    }
    if (context.reporting_type_code == 0) {
        messages.plain(control_messages::kEnterReportingType);
        return;
    }
    TfmReportKontr window(dm, messages, context, std::move(present), parent);
    window.setMode(kInterFormMode);
    window.bbKontrolClick();
}

}  // namespace client::formulas::ui
