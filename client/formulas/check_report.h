#pragma once

// The check report's data: the report variables read from the deviation list of the run, and
// the fill rules of the named memo views (organisation, period, form, classifier choices,
// reporting type). CheckReportSource serves both to the layout renderer.

#include <vector>

#include <QLocale>
#include <QString>
#include <QStringList>

#include "client/formulas/control_checks.h"
#include "client/formulas/report_render.h"

namespace client::formulas {

// What the memo views show, as the data-entry and main windows hold it when the report runs.
struct MemoContext {
    QString soft_kod;           // organisation's code (SORG row "за ЄДРПОУ")
    QString soft_name;          // organisation's name
    QString klasifik_id;        // expenditure classification ID as typed ("0": not given)
    QString fond_id;            // fund kind ID and name
    QString fond_name;
    QString zamov_id;           // order kind ID and name
    QString zamov_name;
    QString kosht_id;           // money kind ID and name
    QString kosht_name;
    QString local_period;       // the local period as the main window shows it
    QString form_caption;       // number, name and type suffix of the shown form
    int form_type_zvitnost = 0; // 1 budget, 2 self-supporting
};

MemoAction checkReportMemo(const QString& view_name, const MemoContext& context);

using DeviationRows = std::vector<QStringList>;

// The variable's text for one record. The in-form variables read in_form, the inter-form ones
// inter_form; a column the list does not have, or an inter-form variable without an inter-form
// list, gives empty text, as does an unknown name. Names match without regard to case.
QString checkReportVariable(const QString& name, int record, const DeviationRows& in_form,
                            const DeviationRows* inter_form, int reporting_type, const QLocale& locale);

class CheckReportSource : public ReportSource {
public:
    static CheckReportSource inForm(const std::vector<InFormDeviation>& deviations, MemoContext context,
                                    const QLocale& locale);
    static CheckReportSource interForm(const std::vector<InterFormDeviation>& deviations, MemoContext context,
                                       int reporting_type, const QLocale& locale);

    int recordCount() const override;
    QString variable(const QString& name, int record) const override;
    MemoAction memo(const QString& view_name) const override;

private:
    CheckReportSource(MemoContext context, int reporting_type, const QLocale& locale);

    DeviationRows in_form_;
    DeviationRows inter_form_;
    bool has_inter_form_ = false;   // the report prints an inter-form run
    MemoContext context_;
    int reporting_type_;
    QLocale locale_;
};

}  // namespace client::formulas
