#include "client/formulas/tdm_control_data.h"

#include <QStringList>

#include "client/data/tdm.h"

namespace client::formulas {
namespace {

using client::data::Query;
using client::data::TDM;

QString n(qint64 value) { return QString::number(value); }

// BLOB columns come back as bytes; formula texts are UTF-8.
QString textOf(const Query& q, const char* field)
{
    const QVariant v = q.value(QString::fromLatin1(field));
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return q.text(QString::fromLatin1(field));
}

ControlFormula formulaOf(const Query& q)
{
    ControlFormula f;
    f.kod_formula = static_cast<int>(q.integer(QStringLiteral("KOD_FORMULA")));
    f.nomer_col = static_cast<int>(q.integer(QStringLiteral("NOMER_COL")));
    f.nomer_row = static_cast<int>(q.integer(QStringLiteral("NOMER_ROW")));
    f.depend = textOf(q, "DEPEND").trimmed();
    f.target_value = q.number(QStringLiteral("ZNACHENIE"));
    f.name = textOf(q, "NAME");
    f.name_long = textOf(q, "NAME_LONG");
    f.is_abs = static_cast<int>(q.integer(QStringLiteral("IS_ABS")));
    f.znak = textOf(q, "ZNAK");
    return f;
}

}  // namespace

void RecreateWorkTable(TDM& dm)
{
    dm.quTempK.close();
    dm.deleteTableFiles(QStringLiteral("Temp"));
    dm.quTempK.setSql(QStringList{
        QStringLiteral("CREATE TABLE \"Temp.DB\""), QStringLiteral("("), QStringLiteral("KOD_FORMULA  INTEGER,"),
        QStringLiteral("NOMER_COL INTEGER,"), QStringLiteral("NOMER_ROW INTEGER,"), QStringLiteral("DEPEND VARCHAR(15),"),
        QStringLiteral("ZNACHENIE NUMERIC(15, 2),"), QStringLiteral("NAME BLOB,"), QStringLiteral("NAME_LONG BLOB,"),
        QStringLiteral("IS_ABS INTEGER,"), QStringLiteral("ZNAK VARCHAR(2)"), QStringLiteral(")")});
    dm.quTempK.execSql();
    dm.quTempK.setSql(QStringLiteral("select * from Temp"));
}

std::vector<ControlFormula> readWorkTable(TDM& dm)
{
    Query& q = dm.quTempK;
    if (q.sql() != QLatin1String("select * from Temp"))
        q.setSql(QStringLiteral("select * from Temp"));
    q.open();
    std::vector<ControlFormula> rows;
    for (q.first(); !q.eof(); q.next())
        rows.push_back(formulaOf(q));
    return rows;
}

OrganisationIdentity readOrganisationIdentity(TDM& dm, const QString& previous_kod)
{
    OrganisationIdentity identity{previous_kod, {}};
    Query& q = dm.qFind;
    q.setSql(QStringLiteral("Select * From SORG"));
    q.open();
    if (q.locate(QStringLiteral("Kod_Name"), QStringLiteral("за ЄДРПОУ"))) {
        const QString kod = q.text(QStringLiteral("Soft_Kod"));
        if (!kod.isEmpty())
            identity.soft_kod = kod;
        identity.soft_name = q.text(QStringLiteral("Soft_Name"));
    }
    q.close();
    return identity;
}

QString classifierName(TDM& dm, int family, qint64 kod)
{
    Query& q = dm.qFind;
    q.setSql(QStringLiteral("select NAME from KLASIFIK where KOD_PARENT=") + n(family) + QStringLiteral(" and KOD=") + n(kod));
    q.open();
    const QString name = q.isEmpty() ? QString() : q.text(QStringLiteral("NAME"));
    q.close();
    return name;
}

// The formulas of the form and period, each with the stored value of its target cell (0 when
// the cell has none). Written as one LEFT JOIN from the formulas rather than a join united with
// a NOT EXISTS: SQLite then walks the formulas and finds each target value through the index on
// form, column and row, instead of scanning every formula for each stored value (4,000 formulas
// over 10,000 values took 12 s). DISTINCT keeps the set the union made.
QStringList formulaSelectionSql(const ControlKeys& k)
{
    return {QStringLiteral("select distinct f.KOD_FORMULA, f.NOMER_COL, f.NOMER_ROW, f.DEPEND, coalesce(z.ZNACHENIE, 0) as "
                           "ZNACHENIE, f.NAME, f.NAME_LONG, f.is_abs, f.znak"),
            QStringLiteral("from FORMULA_NEW f left join ZNACHENIE z on z.KOD_FORM=f.KOD_FORM and z.NOMER_COL=f.NOMER_COL "
                           "and z.NOMER_ROW=f.NOMER_ROW"),
            QStringLiteral("and z.KOD_DANPER=f.KOD_DANPER and z.KOD_OBJ=") + n(k.KodObj) + QStringLiteral(" and z.KOD_STAN=") +
                n(k.KodStan),
            QStringLiteral("and z.KOD_F=") + n(k.KodF) + QStringLiteral(" and z.KOD_K=") + n(k.KodK) +
                QStringLiteral(" and z.KOD_Z=") + n(k.KodZ) + QStringLiteral(" and z.KOD_G=") + n(k.KodG),
            QStringLiteral("where f.KOD_FORM=") + n(k.kod_form) + QStringLiteral(" and f.KOD_DANPER=") + n(k.KodDanper),
            QStringLiteral("order by f.NOMER_COL, f.NOMER_ROW, f.KOD_FORMULA")};
}

std::optional<double> TdmFormCellValues::storedValue(int nomer_col, int nomer_row) const
{
    const auto it = cells.find({nomer_col, nomer_row});
    return it == cells.end() ? std::nullopt : std::optional<double>(it->second);
}

QString TdmCellCaptions::rowCaption(int nomer_row) const
{
    Query& q = dm_.quSelRow;
    q.setSql(QStringLiteral("SELECT KOD_FORM, NOMER_ROW, NAME_CELL from DISABLE_CELL where KOD_KOORD=1 and KOD_FORM=") +
             n(kod_form_) + QStringLiteral(" and NOMER_ROW=") + n(nomer_row));
    q.open();
    const QString caption = q.isEmpty() ? QString() : q.text(QStringLiteral("NAME_CELL"));
    q.close();
    return caption;
}

QString TdmCellCaptions::columnCaption(int nomer_col) const
{
    Query& q = dm_.quSelCol;
    q.setSql(QStringLiteral("SELECT KOD_FORM, NOMER_COL, NAME_CELL from DISABLE_CELL where KOD_KOORD=2 and KOD_FORM=") +
             n(kod_form_) + QStringLiteral(" and NOMER_COL=") + n(nomer_col));
    q.open();
    const QString caption = q.isEmpty() ? QString() : q.text(QStringLiteral("NAME_CELL"));
    q.close();
    return caption;
}

TdmInFormControlData::TdmInFormControlData(TDM& dm, const ControlKeys& keys)
    : dm_(dm), keys_(keys), captions_(dm, keys.kod_form)
{
}

InFormSettings TdmInFormControlData::formSettings()
{
    InFormSettings settings;
    Query& q = dm_.quCount;
    q.setSql(QStringLiteral("select KOD_TYPE_ZVITNOST, CHECK_NEGATIVE from S_FORM where KOD_FORM=") + n(keys_.kod_form));
    q.open();
    if (!q.isEmpty()) {
        settings.reporting_type = static_cast<int>(q.integer(QStringLiteral("KOD_TYPE_ZVITNOST")));
        settings.is_negative_check = q.integer(QStringLiteral("CHECK_NEGATIVE")) != 0;
    }
    q.close();
    Query& rows = dm_.qRow;
    rows.setSql(QStringLiteral("select r.nomer_row from s_row r where r.kod_form=") + n(keys_.kod_form) +
                QStringLiteral(" and r.is_pos = 2 order by r.nomer_row"));
    rows.open();
    for (rows.first(); !rows.eof(); rows.next())
        settings.negative_rows.insert(static_cast<int>(rows.integer(QStringLiteral("nomer_row"))));
    rows.close();
    return settings;
}

std::vector<ControlFormula> TdmInFormControlData::selectFormulas()
{
    Query& q = dm_.quFKontr;
    q.setSql(formulaSelectionSql(keys_));
    q.open();
    std::vector<ControlFormula> formulas;
    for (q.first(); !q.eof(); q.next())
        formulas.push_back(formulaOf(q));
    q.close();
    return formulas;
}

void TdmInFormControlData::prepareRun(const std::vector<ControlFormula>& work_rows)
{
    Query& zn = dm_.quZnKontr;
    zn.setParam(QStringLiteral("Kod_Form"), keys_.kod_form);
    zn.setParam(QStringLiteral("KOD_DANPER"), keys_.KodDanper);
    zn.setParam(QStringLiteral("KOD_K"), keys_.KodK);
    zn.setParam(QStringLiteral("KOD_F"), keys_.KodF);
    zn.setParam(QStringLiteral("KOD_Z"), keys_.KodZ);
    zn.setParam(QStringLiteral("KOD_G"), keys_.KodG);
    zn.setParam(QStringLiteral("KOD_OBJ"), keys_.KodObj);
    zn.setParam(QStringLiteral("KOD_STAN"), keys_.KodStan);
    zn.open();
    values_.cells.clear();
    for (zn.first(); !zn.eof(); zn.next())
        values_.cells.emplace(std::pair{static_cast<int>(zn.integer(QStringLiteral("NOMER_COL"))),
                                        static_cast<int>(zn.integer(QStringLiteral("NOMER_ROW")))},
                              zn.number(QStringLiteral("ZNACHENIE")));

    RecreateWorkTable(dm_);
    // One transaction and one prepared insert for all rows: a commit per row (the live query's
    // post) cost an fdatasync each, four thousand of them for a thousand formulas.
    {
        TDM::Transaction tx(dm_, {QStringLiteral("Temp")});
        TDM::Statement& insert = tx.prepare(
            QStringLiteral("insert into Temp (KOD_FORMULA, NOMER_COL, NOMER_ROW, DEPEND, ZNACHENIE, NAME, NAME_LONG, IS_ABS, "
                           "ZNAK) values (:KOD_FORMULA, :NOMER_COL, :NOMER_ROW, :DEPEND, :ZNACHENIE, :NAME, :NAME_LONG, "
                           ":IS_ABS, :ZNAK)"));
        for (const ControlFormula& f : work_rows) {
            const std::pair<const char*, QVariant> row[] = {
                {"KOD_FORMULA", f.kod_formula}, {"NOMER_COL", f.nomer_col}, {"NOMER_ROW", f.nomer_row},
                {"DEPEND", f.depend.isEmpty() ? QVariant() : QVariant(f.depend.left(kWorkTableDependLength))},
                {"ZNACHENIE", f.target_value}, {"NAME", f.name}, {"NAME_LONG", f.name_long}, {"IS_ABS", f.is_abs},
                {"ZNAK", f.znak}};
            for (const auto& [name, value] : row)
                insert.setParam(QString::fromLatin1(name), value);
            insert.execSql();
        }
        tx.commit();
    }
    dm_.quTempK.open();
}

TdmInterFormValues::TdmInterFormValues(TDM& dm, qint64 kod_danper, qint64 kod_obj)
    : dm_(dm), kod_danper_(kod_danper), kod_obj_(kod_obj)
{
}

std::optional<double> TdmInterFormValues::flagSum(int kod_form, int nomer_col, int nomer_row) const
{
    Query& q = dm_.quRazrah_Flag;
    q.setParam(QStringLiteral("Kod_Form"), kod_form);
    q.setParam(QStringLiteral("Nomer_Col"), nomer_col);
    q.setParam(QStringLiteral("Nomer_Row"), nomer_row);
    q.setParam(QStringLiteral("KOD_DANPER"), kod_danper_);
    q.setParam(QStringLiteral("KOD_OBJ"), kod_obj_);
    q.open();
    std::optional<double> sum;
    if (!q.isEmpty() && !q.isNull(QStringLiteral("SUM OF ZNACHENIE")))
        sum = q.number(QStringLiteral("SUM OF ZNACHENIE"));
    q.close();
    return sum;
}

bool TdmInterFormValues::formHasValues(int kod_form) const
{
    Query& q = dm_.quFormExist_Flag;
    q.setParam(QStringLiteral("Kod_Form"), kod_form);
    q.setParam(QStringLiteral("KOD_DANPER"), kod_danper_);
    q.setParam(QStringLiteral("KOD_OBJ"), kod_obj_);
    q.open();
    const bool has_values = !q.isEmpty();
    q.close();
    return has_values;
}

QString TdmInterFormValues::formNumber(int kod_form) const
{
    Query& q = dm_.quSave;
    q.setSql(QStringLiteral("select NOMER_FORM from S_FORM where KOD_FORM=") + n(kod_form));
    q.open();
    const QString number = q.isEmpty() ? QString() : q.text(QStringLiteral("NOMER_FORM"));
    q.close();
    return number;
}

TdmInterFormControlData::TdmInterFormControlData(TDM& dm, qint64 kod_danper, qint64 kod_obj, int reporting_type)
    : dm_(dm), kod_danper_(kod_danper), reporting_type_(reporting_type), values_(dm, kod_danper, kod_obj)
{
}

std::vector<FormulaPair> TdmInterFormControlData::selectPairs()
{
    Query& q = dm_.quViewKontr;
    q.setParam(QStringLiteral("KOD_DANPER"), kod_danper_);
    q.setParam(QStringLiteral("KOD_TYPE_ZVITNOST"), reporting_type_);
    q.open();
    std::vector<FormulaPair> pairs;
    for (q.first(); !q.eof(); q.next()) {
        FormulaPair p;
        p.kod_form = static_cast<int>(q.integer(QStringLiteral("KOD_FORM")));
        p.name_long = textOf(q, "NAME_LONG");
        p.name_long_1 = textOf(q, "NAME_LONG_1");
        p.name = textOf(q, "NAME");
        p.name_1 = textOf(q, "NAME_1");
        p.is_abs = static_cast<int>(q.integer(QStringLiteral("is_abs")));
        p.is_abs_1 = static_cast<int>(q.integer(QStringLiteral("is_abs_1")));
        pairs.push_back(p);
    }
    q.close();
    return pairs;
}

}  // namespace client::formulas
