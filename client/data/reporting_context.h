// The selection the main window holds while the client runs: organisation, state and period
// codes, the local period, the reporting type, the four classifier choices and the selected
// form. The main window is the only one that changes it; the data-entry window and the control
// runs read it through ReportingSelection, which also lets them ask for the classifier lookups
// to be redone (the codes may have changed since the main window last looked them up).
#pragma once

#include <QString>

namespace client::data {

struct FormListItem {
    QString caption;     // NAME_FORM
    QString nomer_form;  // sub-item 0
    QString kod_form;    // sub-item 1
};

struct ReportingContext {
    qint64 KodObj = 0;
    qint64 KodStan = 0;
    qint64 KodDanper = 0;
    QString period_date;       // NACHALO of DANPER as shown
    QString local_period;      // text of the period box
    QString reporting_type;    // text of the reporting-type box
    int reporting_type_code = 0;
    QString id_k, id_f, id_z, id_g;   // the four ID fields as typed
    QString name_k, name_f, name_z, name_g;   // the names the look-ups found beside them
    qint64 KodK = 0, KodF = 0, KodZ = 0, KodG = 0;
    bool has_selected_form = false;
    FormListItem selected_form;
};

class ReportingSelection {
public:
    virtual ~ReportingSelection() = default;
    virtual ReportingContext reportingContext() const = 0;
    // Redoes the ID lookups of the expenditure, fund and order fields (KodK, KodF, KodZ).
    virtual void redoClassifierLookups() = 0;
};

// The keys of one form's stored values: the form and the selection they belong to.
struct ValueKeys {
    qint64 kod_form = 0;
    qint64 KodObj = 0, KodStan = 0, KodDanper = 0;
    qint64 KodK = 0, KodF = 0, KodZ = 0, KodG = 0;

    static ValueKeys of(qint64 kod_form, const ReportingContext& c)
    {
        return {kod_form, c.KodObj, c.KodStan, c.KodDanper, c.KodK, c.KodF, c.KodZ, c.KodG};
    }
};

}  // namespace client::data
