#include "client/data/cell_values.h"

#include <set>
#include <utility>

#include "client/data/decimal_text.h"
#include "client/data/locale_format.h"
#include "client/data/tdm.h"

namespace client::data {
namespace {

const QString kRetry = QStringLiteral("\r\nВиправте помилку та повторіть збереження даних.");

QString n(qint64 v) { return QString::number(v); }

QString selectionCondition(const ValueKeys& k)
{
    return QStringLiteral("Kod_Form = ") + n(k.kod_form) + QStringLiteral(" and Kod_Obj = ") + n(k.KodObj) +
           QStringLiteral(" and Kod_Stan = ") + n(k.KodStan) + QStringLiteral(" and Kod_DanPer = ") + n(k.KodDanper) +
           QStringLiteral(" and Kod_K = ") + n(k.KodK) + QStringLiteral(" and Kod_F = ") + n(k.KodF) +
           QStringLiteral(" and Kod_Z = ") + n(k.KodZ) + QStringLiteral(" and Kod_G = ") + n(k.KodG);
}

QString withPoints(QString text)
{
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}

}  // namespace

QString negativeRowMessage(const QString& row_name)
{
    return QStringLiteral("Рядок \"") + row_name + QStringLiteral("\" заповнюється без знака \"мінус\" !") + kRetry;
}
QString wholeCellMessage(const QString& row_number)
{
    return QStringLiteral("Рядок № ") + row_number + QStringLiteral(" заповнюється без десяткового знаку !") + kRetry;
}
QString wholeFormMessage() { return QStringLiteral("Форма заповнюється без десяткового знаку !") + kRetry; }
QString oneDecimalMessage() { return QStringLiteral("Форма заповнюється тільки з одним десятковим знаком !") + kRetry; }

std::optional<int> loadValues(TDM& dm, const ValueKeys& keys, int type_zvitnost, FormGrid& grid, QChar separator)
{
    // Only the four columns the grid uses are read: the rows are those of "Select *", and a
    // hundred-by-sixty form loads in a fraction of the time all thirteen took.
    Query& q = dm.qForms;
    q.setSql(QStringLiteral("Select Nomer_Col, Nomer_Row, Znachenie, Check_Kontrol From Znachenie Where Kod_Form = ") +
             n(keys.kod_form) + QStringLiteral(" and Kod_Obj = ") + n(keys.KodObj) + QStringLiteral(" and Kod_DanPer = ") +
             n(keys.KodDanper) + QStringLiteral(" and Kod_K = ") + n(keys.KodK) + QStringLiteral(" and Kod_F = ") +
             n(keys.KodF) + QStringLiteral(" and Kod_Z = ") + n(keys.KodZ) + QStringLiteral(" and Kod_G = ") + n(keys.KodG) +
             QStringLiteral(" and Kod_Stan = ") + n(keys.KodStan));
    q.open();
    std::optional<int> first_check;
    const int col = q.fieldIndex(QStringLiteral("Nomer_Col"));
    const int row = q.fieldIndex(QStringLiteral("Nomer_Row"));
    const int znachenie = q.fieldIndex(QStringLiteral("Znachenie"));
    for (q.first(); !q.eof(); q.next()) {
        if (!first_check)
            first_check = static_cast<int>(q.integer(QStringLiteral("Check_Kontrol")));
        double value = q.number(znachenie);
        if (type_zvitnost == 2)
            value /= 1000;
        grid.setCell(static_cast<int>(q.integer(col)), static_cast<int>(q.integer(row)), formatGeneral(value, separator));
    }
    q.close();
    return first_check;
}

namespace {

// What the reporting structure says about a form's values.
struct SaveRules {
    qint64 round_to_whole = 0;                          // S_FORM.RoundToWhole: 1 whole, 2 one decimal
    std::set<qint64> non_negative_rows;                 // rows with IS_POS 1 or 2
    std::set<std::pair<qint64, qint64>> whole_cells;    // (column, row) that take whole numbers
};

SaveRules readSaveRules(TDM& dm, const ValueKeys& keys)
{
    const QString form = n(keys.kod_form);
    SaveRules rules;
    Query& q = dm.qRow;
    q.setSql(QStringLiteral("select f.roundtowhole from s_form f where f.kod_form = ") + form);
    q.open();
    rules.round_to_whole = q.isEmpty() ? 0 : q.integer(QStringLiteral("roundtowhole"));
    q.setSql(QStringLiteral("select r.nomer_row from s_row r where r.kod_form=") + form +
             QStringLiteral(" and r.is_pos in(1,2) order by r.nomer_row"));
    q.open();
    for (q.first(); !q.eof(); q.next())
        rules.non_negative_rows.insert(q.integer(QStringLiteral("nomer_row")));
    q.close();
    Query& ic = dm.quIntegerCell;
    ic.setParam(QStringLiteral("kod_form"), keys.kod_form);
    ic.open();
    for (ic.first(); !ic.eof(); ic.next())
        rules.whole_cells.insert({ic.integer(QStringLiteral("nomer_col")), ic.integer(QStringLiteral("nomer_row"))});
    ic.close();
    return rules;
}

// Separator pass: every cell, captions included, loses its commas.
void pointsForCommas(FormGrid& grid)
{
    for (int c = 1; c < grid.columnCount(); ++c)
        for (int r = 1; r < grid.rowCount(); ++r)
            if (grid.cell(c, r).contains(QLatin1Char(',')))
                grid.setCell(c, r, withPoints(grid.cell(c, r)));
}

// The first value cell, column by column, that breaks a rule; progress counts every cell visited.
std::optional<SaveProblem> firstInvalidCell(FormGrid& grid, const SaveRules& rules, int type_zvitnost,
                                            QChar separator, const SaveProgress& progress, int maximum)
{
    int position = 0;
    for (int c = 1; c < grid.columnCount(); ++c) {
        for (int r = 1; r < grid.rowCount(); ++r) {
            if (progress)
                progress(++position, maximum);
            if (!grid.isValueCell(c, r) || grid.cell(c, r).isEmpty())
                continue;
            auto value = DecimalText::parse(grid.cell(c, r), separator);
            if (!value) {
                QString retry = grid.cell(c, r);
                retry.replace(QLatin1Char(','), separator).replace(QLatin1Char('.'), separator);
                grid.setCell(c, r, retry);
                value = DecimalText::parse(retry, separator);
                if (!value)
                    return SaveProblem{SaveProblem::Kind::NotANumber, {c, r}, kNotANumberMessage};
            }
            // A number the table cannot hold (beyond the double range, or so small it would be
            // stored as 0) is no correct value either; type 2 is checked as it will be stored.
            if (!(type_zvitnost == 2 ? value->shifted(3) : *value).isFiniteDouble())
                return SaveProblem{SaveProblem::Kind::NotANumber, {c, r}, kNotANumberMessage};
            if (rules.non_negative_rows.count(r) && value->isBelowZero())
                return SaveProblem{SaveProblem::Kind::Negative, {c, r}, negativeRowMessage(grid.cell(1, r))};
            if (rules.whole_cells.count({c, r}) && value->hasFraction())
                return SaveProblem{SaveProblem::Kind::WholeCell, {c, r}, wholeCellMessage(grid.cell(2, r))};
            if (rules.round_to_whole == 1 && value->hasFraction())
                return SaveProblem{SaveProblem::Kind::WholeForm, {c, r}, wholeFormMessage()};
            if (rules.round_to_whole == 2 && value->decimalPlaces() > 1)
                return SaveProblem{SaveProblem::Kind::OneDecimal, {c, r}, oneDecimalMessage()};
        }
    }
    return std::nullopt;
}

// Replaces the form's stored values for the selection in one transaction; returns how many
// were stored. Cells for which `is_skipped` holds are left out.
template <class Skip>
int storeValues(TDM& dm, const ValueKeys& keys, int type_zvitnost, bool check_kontrol, const FormGrid& grid,
                QChar separator, Skip is_skipped)
{
    int stored_count = 0;
    TDM::Transaction tx(dm, {QStringLiteral("ZNACHENIE")});
    dm.qForms.setSql(QStringLiteral("Delete From Znachenie Where ") + selectionCondition(keys));
    dm.qForms.execSql();
    const QString insert =
        QStringLiteral("Insert Into Znachenie(Kod_Form,Kod_Obj,Kod_DanPer,Nomer_Row,Nomer_Col,Znachenie,Check_Kontrol,"
                       "Kod_Stan,Kod_F,Kod_K,Kod_Z,Kod_G) Values(") +
        n(keys.kod_form) + QLatin1Char(',') + n(keys.KodObj) + QLatin1Char(',') + n(keys.KodDanper) +
        QStringLiteral(",:Nomer_Row,:Nomer_Col,:Znachenie,") + (check_kontrol ? QStringLiteral("1,") : QStringLiteral("0,")) +
        n(keys.KodStan) + QLatin1Char(',') + n(keys.KodF) + QLatin1Char(',') + n(keys.KodK) + QLatin1Char(',') +
        n(keys.KodZ) + QLatin1Char(',') + n(keys.KodG) + QLatin1Char(')');
    // Prepared once for the whole form: the cell and its value are bound per insert.
    TDM::Statement& insert_cell = tx.prepare(insert);
    for (int c = 1; c < grid.columnCount(); ++c) {
        for (int r = 1; r < grid.rowCount(); ++r) {
            if (!grid.isValueCell(c, r) || grid.cell(c, r).isEmpty() || is_skipped(c, r))
                continue;
            // Validated before, so it reads; the typed text goes in as a bound value.
            const auto value = DecimalText::parse(grid.cell(c, r), separator);
            const DecimalText stored = type_zvitnost == 2 ? value->shifted(3) : *value;
            insert_cell.setParam(QStringLiteral("Nomer_Row"), r);
            insert_cell.setParam(QStringLiteral("Nomer_Col"), c);
            insert_cell.setParam(QStringLiteral("Znachenie"), stored.toPointText());
            insert_cell.execSql();
            ++stored_count;
        }
    }
    tx.commit();
    return stored_count;
}

}  // namespace

SaveOutcome saveValues(TDM& dm, const ValueKeys& keys, int type_zvitnost, bool check_kontrol, FormGrid& grid,
                       QChar separator, const SaveProgress& progress)
{
    const SaveRules rules = readSaveRules(dm, keys);
    pointsForCommas(grid);

    const int maximum = (grid.columnCount() - 1) * (grid.rowCount() - 1);
    SaveOutcome out;
    out.problem = firstInvalidCell(grid, rules, type_zvitnost, separator, progress, maximum);
    if (out.problem) {
        if (progress)
            progress(0, maximum);
        return out;
    }

    // A budget form keeps no zero rows: a cell holding exactly "0" is not stored, and is emptied
    // in the grid once the save has gone through (a failed save leaves the grid as typed).
    const auto is_blanked_zero = [&](int c, int r) { return type_zvitnost == 1 && grid.cell(c, r) == QLatin1String("0"); };
    out.stored_count = storeValues(dm, keys, type_zvitnost, check_kontrol, grid, separator, is_blanked_zero);
    for (int c = 1; c < grid.columnCount(); ++c)
        for (int r = 1; r < grid.rowCount(); ++r)
            if (grid.isValueCell(c, r) && is_blanked_zero(c, r))
                grid.setCell(c, r, QString());
    if (progress)
        progress(0, maximum);
    return out;
}

void deleteStoredValues(TDM& dm, const ValueKeys& keys)
{
    dm.qForms.setSql(QStringLiteral("Delete From Znachenie Where ") + selectionCondition(keys));
    dm.qForms.execSql();
}

void clearValueCells(FormGrid& grid)
{
    for (int c = 1; c < grid.columnCount(); ++c)
        for (int r = 1; r < grid.rowCount(); ++r)
            if (!grid.isHeaderColumn(c) && !grid.isHeaderRow(r) && !grid.isDisabled(c, r))
                grid.setCell(c, r, QString());
}

}  // namespace client::data
