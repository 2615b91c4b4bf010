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

SaveOutcome saveValues(TDM& dm, const ValueKeys& keys, int type_zvitnost, bool check_kontrol, FormGrid& grid,
                       QChar separator, const SaveProgress& progress)
{
    const QString form = n(keys.kod_form);
    Query& q = dm.qRow;

    q.setSql(QStringLiteral("select f.roundtowhole from s_form f where f.kod_form = ") + form);
    q.open();
    const qint64 round_to_whole = q.isEmpty() ? 0 : q.integer(QStringLiteral("roundtowhole"));
    q.setSql(QStringLiteral("select r.nomer_row from s_row r where r.kod_form=") + form +
             QStringLiteral(" and r.is_pos in(1,2) order by r.nomer_row"));
    q.open();
    std::set<qint64> non_negative_rows;
    for (q.first(); !q.eof(); q.next())
        non_negative_rows.insert(q.integer(QStringLiteral("nomer_row")));
    q.close();
    Query& ic = dm.quIntegerCell;
    ic.setParam(QStringLiteral("kod_form"), keys.kod_form);
    ic.open();
    std::set<std::pair<qint64, qint64>> whole_cells;
    for (ic.first(); !ic.eof(); ic.next())
        whole_cells.insert({ic.integer(QStringLiteral("nomer_col")), ic.integer(QStringLiteral("nomer_row"))});
    ic.close();

    // Separator pass: every cell, captions included, loses its commas.
    for (int c = 1; c < grid.columnCount(); ++c)
        for (int r = 1; r < grid.rowCount(); ++r)
            if (grid.cell(c, r).contains(QLatin1Char(',')))
                grid.setCell(c, r, withPoints(grid.cell(c, r)));

    const int maximum = (grid.columnCount() - 1) * (grid.rowCount() - 1);
    int position = 0;
    auto stop = [&](SaveProblem::Kind kind, CellPos cell, QString message) {
        if (progress)
            progress(0, maximum);
        SaveOutcome out;
        out.problem = SaveProblem{kind, cell, std::move(message)};
        return out;
    };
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
                    return stop(SaveProblem::Kind::NotANumber, {c, r}, kNotANumberMessage);
            }
            // A number the table cannot hold (beyond the double range, or so small it would be
            // stored as 0) is no correct value either; type 2 is checked as it will be stored.
            if (!(type_zvitnost == 2 ? value->shifted(3) : *value).isFiniteDouble())
                return stop(SaveProblem::Kind::NotANumber, {c, r}, kNotANumberMessage);
            if (non_negative_rows.count(r) && value->isBelowZero())
                return stop(SaveProblem::Kind::Negative, {c, r}, negativeRowMessage(grid.cell(1, r)));
            if (whole_cells.count({c, r}) && value->hasFraction())
                return stop(SaveProblem::Kind::WholeCell, {c, r}, wholeCellMessage(grid.cell(2, r)));
            if (round_to_whole == 1 && value->hasFraction())
                return stop(SaveProblem::Kind::WholeForm, {c, r}, wholeFormMessage());
            if (round_to_whole == 2 && value->decimalPlaces() > 1)
                return stop(SaveProblem::Kind::OneDecimal, {c, r}, oneDecimalMessage());
        }
    }

    // A budget form keeps no zero rows: a cell holding exactly "0" is not stored, and is emptied
    // in the grid once the save has gone through (a failed save leaves the grid as typed).
    const auto is_blanked_zero = [&](int c, int r) { return type_zvitnost == 1 && grid.cell(c, r) == QLatin1String("0"); };

    SaveOutcome out;
    {
        TDM::Transaction tx(dm, {QStringLiteral("ZNACHENIE")});
        dm.qForms.setSql(QStringLiteral("Delete From Znachenie Where ") + selectionCondition(keys));
        dm.qForms.execSql();
        const QString insert =
            QStringLiteral("Insert Into Znachenie(Kod_Form,Kod_Obj,Kod_DanPer,Nomer_Row,Nomer_Col,Znachenie,Check_Kontrol,"
                           "Kod_Stan,Kod_F,Kod_K,Kod_Z,Kod_G) Values(") +
            form + QLatin1Char(',') + n(keys.KodObj) + QLatin1Char(',') + n(keys.KodDanper) +
            QStringLiteral(",:Nomer_Row,:Nomer_Col,:Znachenie,") +
            (check_kontrol ? QStringLiteral("1,") : QStringLiteral("0,")) + n(keys.KodStan) + QLatin1Char(',') + n(keys.KodF) +
            QLatin1Char(',') + n(keys.KodK) + QLatin1Char(',') + n(keys.KodZ) + QLatin1Char(',') + n(keys.KodG) + QLatin1Char(')');
        // Prepared once for the whole form: the cell and its value are bound per insert.
        TDM::Statement& insert_cell = tx.prepare(insert);
        for (int c = 1; c < grid.columnCount(); ++c) {
            for (int r = 1; r < grid.rowCount(); ++r) {
                if (!grid.isValueCell(c, r) || grid.cell(c, r).isEmpty() || is_blanked_zero(c, r))
                    continue;
                // Validated above, so it reads; the typed text goes in as a bound value.
                const auto value = DecimalText::parse(grid.cell(c, r), separator);
                const DecimalText stored = type_zvitnost == 2 ? value->shifted(3) : *value;
                insert_cell.setParam(QStringLiteral("Nomer_Row"), r);
                insert_cell.setParam(QStringLiteral("Nomer_Col"), c);
                insert_cell.setParam(QStringLiteral("Znachenie"), stored.toPointText());
                insert_cell.execSql();
                ++out.stored_count;
            }
        }
        tx.commit();
    }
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
