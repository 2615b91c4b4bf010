#include "client/formulas/ui/in_form_control.h"

#include <QLabel>
#include <QTableWidget>

#include "client/data/tdm.h"
#include "client/data/ui/tinput_znach_form.h"
#include "client/formulas/ui/window_control_host.h"

namespace client::formulas::ui {
namespace {

// The organisation's code of the last run, for a SORG row whose code is empty.
QString& previousOrganisationCode()
{
    static QString kod;
    return kod;
}

QTableWidget* deviationGrid(QWidget& window, const char* name, int column_count)
{
    auto* grid = window.findChild<QTableWidget*>(QString::fromLatin1(name));
    if (!grid) {
        grid = new QTableWidget(0, column_count, &window);
        grid->setObjectName(QString::fromLatin1(name));
        grid->hide();
    }
    return grid;
}

}  // namespace

MemoContext memoContextFor(client::data::TDM& dm, const client::data::ReportingContext& c)
{
    const OrganisationIdentity identity = readOrganisationIdentity(dm, previousOrganisationCode());
    previousOrganisationCode() = identity.soft_kod;
    MemoContext memo;
    memo.soft_kod = identity.soft_kod;
    memo.soft_name = identity.soft_name;
    memo.klasifik_id = c.id_k.isEmpty() ? QStringLiteral("0") : c.id_k;
    memo.fond_id = c.id_f.isEmpty() ? QStringLiteral("0") : c.id_f;
    memo.fond_name = classifierName(dm, 2, c.KodF);
    memo.zamov_id = c.id_z.isEmpty() ? QStringLiteral("0") : c.id_z;
    memo.zamov_name = classifierName(dm, 3, c.KodZ);
    memo.kosht_id = c.id_g.isEmpty() ? QStringLiteral("0") : c.id_g;
    memo.kosht_name = classifierName(dm, 1000, c.KodG);
    memo.local_period = c.local_period;
    return memo;
}

ControlKeys controlKeysFor(qint64 kod_form, const client::data::ReportingContext& c)
{
    return {kod_form, c.KodObj, c.KodStan, c.KodDanper, c.KodK, c.KodF, c.KodZ, c.KodG};
}

void fillDeviationGrid(QTableWidget& grid, const std::vector<QStringList>& rows, int column_count)
{
    grid.clear();
    grid.setColumnCount(column_count);
    grid.setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < column_count && c < rows[r].size(); ++c)
            grid.setItem(r, c, new QTableWidgetItem(rows[r][c]));
}

InFormFlowResult runInFormControlCommand(const InFormCommand& command, client::data::ui::TInput_Znach_Form& form,
                                         const client::data::ReportingContext& context)
{
    const ControlKeys keys = controlKeysFor(form.CurrentKodForm.toLongLong(), context);
    WindowControlHost host(command.messages, &form);
    TdmInFormControlData data(command.dm, keys);
    InFormFlowResult result = runInFormControlFlow(form.DataChanged, host, data, command.dm.locale());

    // A run refused before it checked anything leaves the previous list as it was.
    const bool has_run = result.outcome != ControlOutcome::Unsaved && result.outcome != ControlOutcome::Declined &&
                         result.outcome != ControlOutcome::NoFormulas;
    if (has_run) {
        std::vector<QStringList> rows;
        for (const InFormDeviation& d : result.run.deviations)
            rows.push_back(d.columns());
        fillDeviationGrid(*deviationGrid(form, "sgKontrol2", 5), rows, 5);
    }

    if (result.outcome == ControlOutcome::Report) {
        MemoContext memo = memoContextFor(command.dm, context);
        if (const auto* caption = form.findChild<QLabel*>(QStringLiteral("Label4")))
            memo.form_caption = caption->text();
        memo.form_type_zvitnost = form.FormTypeZvitnost;
        const CheckReportSource source = CheckReportSource::inForm(result.run.deviations, memo, command.dm.locale());
        const PreparedReport report = prepareCheckReport(command.dm.databaseName(), kInFormLayoutFile, source);
        const ReportPresenter present = command.present ? command.present : previewPresenter(command.messages);
        present(report, &form);
    }
    return result;
}

std::function<void(client::data::ui::TInput_Znach_Form&)> inFormControlHandler(
    client::data::TDM& dm, client::base::Messages& messages, client::data::ReportingSelection& selection,
    ReportPresenter present)
{
    return [&dm, &messages, &selection, present](client::data::ui::TInput_Znach_Form& form) {
        runInFormControlCommand({dm, messages, present}, form, selection.reportingContext());
    };
}

}  // namespace client::formulas::ui
