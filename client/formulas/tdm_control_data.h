#pragma once

// The control runs' data on the data module: the formula selection of in-form control and its
// work table "Temp.DB", the stored values and captions of the controlled form, the pairs of the
// control forms and the sums of inter-form control, and what the check report's memo views
// show of the organisation and the classifier choices. Every statement runs through the named
// queries of TDM; codes are written into the texts as decimal integers, nothing typed is.
// Database errors pass through as DbError for the window's handler to show.

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "client/formulas/check_report.h"
#include "client/formulas/control_flow.h"

namespace client::data {
class TDM;
}

namespace client::formulas {

// The form and the selection a run works on (the main window's ReportingContext).
struct ControlKeys {
    qint64 kod_form = 0;
    qint64 KodObj = 0, KodStan = 0, KodDanper = 0;
    qint64 KodK = 0, KodF = 0, KodZ = 0, KodG = 0;
};

// Drops and creates the work table "Temp.DB" (its files are deleted first; a failed delete is
// left to the CREATE to report), leaving quTempK on "select * from Temp".
void RecreateWorkTable(client::data::TDM& dm);
// The rows of the work table in the order appended.
std::vector<ControlFormula> readWorkTable(client::data::TDM& dm);

// The SORG row whose Kod_Name is "за ЄДРПОУ": its code (the previous one when it is empty) and name.
struct OrganisationIdentity {
    QString soft_kod;
    QString soft_name;
};
OrganisationIdentity readOrganisationIdentity(client::data::TDM& dm, const QString& previous_kod = {});

// The NAME of the classifier whose KOD is `kod` in the family (1, 2, 3, 1000); empty when none.
QString classifierName(client::data::TDM& dm, int family, qint64 kod);

// The formula selection statement (quFKontr) for one form and selection.
QStringList formulaSelectionSql(const ControlKeys& keys);

class TdmFormCellValues : public FormCellValues {
public:
    std::optional<double> storedValue(int nomer_col, int nomer_row) const override;
    std::map<std::pair<int, int>, double> cells;   // the first row of each cell
};

class TdmCellCaptions : public CellCaptions {
public:
    TdmCellCaptions(client::data::TDM& dm, qint64 kod_form) : dm_(dm), kod_form_(kod_form) {}
    QString rowCaption(int nomer_row) const override;
    QString columnCaption(int nomer_col) const override;

private:
    client::data::TDM& dm_;
    qint64 kod_form_;
};

class TdmInFormControlData : public InFormControlData {
public:
    TdmInFormControlData(client::data::TDM& dm, const ControlKeys& keys);
    InFormSettings formSettings() override;
    std::vector<ControlFormula> selectFormulas() override;
    void prepareRun(const std::vector<ControlFormula>& work_rows) override;
    const FormCellValues& cellValues() override { return values_; }
    const CellCaptions& captions() override { return captions_; }

private:
    client::data::TDM& dm_;
    ControlKeys keys_;
    TdmFormCellValues values_;
    TdmCellCaptions captions_;
};

// Sums and form tests for one period and organisation, over every state and classifier code.
class TdmInterFormValues : public InterFormValues {
public:
    TdmInterFormValues(client::data::TDM& dm, qint64 kod_danper, qint64 kod_obj);
    std::optional<double> flagSum(int kod_form, int nomer_col, int nomer_row) const override;
    bool formHasValues(int kod_form) const override;
    QString formNumber(int kod_form) const override;

private:
    client::data::TDM& dm_;
    qint64 kod_danper_, kod_obj_;
};

class TdmInterFormControlData : public InterFormControlData {
public:
    TdmInterFormControlData(client::data::TDM& dm, qint64 kod_danper, qint64 kod_obj, int reporting_type);
    std::vector<FormulaPair> selectPairs() override;
    const InterFormValues& values() override { return values_; }

private:
    client::data::TDM& dm_;
    qint64 kod_danper_;
    int reporting_type_;
    TdmInterFormValues values_;
};

}  // namespace client::formulas
