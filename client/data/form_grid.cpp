#include "client/data/form_grid.h"

#include <algorithm>

#include "client/data/tdm.h"

namespace client::data {
namespace {

const QString& empty_text()
{
    static const QString empty;
    return empty;
}

QString code(qint64 kod) { return QString::number(kod); }

}  // namespace

void FormGrid::resize(int column_count, int row_count)
{
    column_count_ = std::max(column_count, 1);
    row_count_ = std::max(row_count, 1);
    cells_.assign(static_cast<std::size_t>(column_count_) * static_cast<std::size_t>(row_count_), QString());
    fixed_column_count_ = std::min(2, column_count_ - 1);
    fixed_row_count_ = std::min(kFixedRowCount, row_count_ - 1);
    current = {};
}

const QString& FormGrid::cell(int col, int row) const
{
    if (!contains(col, row))
        return empty_text();
    return cells_[static_cast<std::size_t>(col) * static_cast<std::size_t>(row_count_) + static_cast<std::size_t>(row)];
}

void FormGrid::setCell(int col, int row, const QString& text)
{
    if (contains(col, row))
        cells_[static_cast<std::size_t>(col) * static_cast<std::size_t>(row_count_) + static_cast<std::size_t>(row)] = text;
}

bool FormGrid::isValueCell(int col, int row) const
{
    return col >= 1 && row >= 1 && contains(col, row) && !isHeaderColumn(col) && !isHeaderRow(row) && !isDisabled(col, row);
}

void FormGrid::computeFixedCounts()
{
    int fixed = 2;
    for (int c = 2; c < column_count_; ++c) {
        if (cell(c, 0) != cell(c - 1, 0))
            break;
        ++fixed;
    }
    // A grid keeps at least one scrolling column and row, however odd the structure.
    fixed_column_count_ = std::clamp(fixed, 0, std::max(column_count_ - 1, 0));
    fixed_row_count_ = std::clamp(kFixedRowCount, 0, std::max(row_count_ - 1, 0));
}

CellPos FormGrid::firstDataLanes() const
{
    CellPos pos{1, 1};
    while (pos.col < column_count_ - 1 && isHeaderColumn(pos.col))
        ++pos.col;
    while (pos.row < row_count_ - 1 && isHeaderRow(pos.row))
        ++pos.row;
    return pos;
}

std::optional<CellPos> FormGrid::firstEditableCell() const
{
    for (int r = 1; r < row_count_; ++r)
        for (int c = 1; c < column_count_; ++c)
            if (isValueCell(c, r))
                return CellPos{c, r};
    return std::nullopt;
}

bool FormGrid::canSelect(int col, int row) const
{
    if (!contains(col, row) || col == 0 || row == 0)
        return false;
    if (col < fixed_column_count_ || row < fixed_row_count_)
        return false;
    if (hasEditableCell && (isDisabled(col, row) || isHeaderRow(row) || isHeaderColumn(col)))
        return false;
    return true;
}

std::optional<CellPos> FormGrid::nextByEnter(CellPos from) const
{
    for (int r = std::max(from.row, 1); r < row_count_; ++r)
        for (int c = (r == from.row ? from.col + 1 : 1); c < column_count_; ++c)
            if (c >= 1 && canSelect(c, r))
                return CellPos{c, r};
    return std::nullopt;
}

std::optional<CellPos> FormGrid::jump(CellPos from, JumpDirection direction) const
{
    const bool is_horizontal = direction == JumpDirection::Left || direction == JumpDirection::Right;
    const int step = (direction == JumpDirection::Left || direction == JumpDirection::Up) ? -1 : 1;
    if (is_horizontal) {
        for (int c = from.col + step; c >= 1 && c < column_count_; c += step)
            if (!isHeaderColumn(c) && !isDisabled(c, from.row))
                return canSelect(c, from.row) ? std::optional<CellPos>(CellPos{c, from.row}) : std::nullopt;
    } else {
        for (int r = from.row + step; r >= 1 && r < row_count_; r += step)
            if (!isHeaderRow(r) && !isDisabled(from.col, r))
                return canSelect(from.col, r) ? std::optional<CellPos>(CellPos{from.col, r}) : std::nullopt;
    }
    return std::nullopt;
}

FormInfo readFormInfo(TDM& dm, qint64 kod_form)
{
    FormInfo info;
    info.kod_form = kod_form;
    Query& q = dm.qForms;
    q.setSql(QStringLiteral("Select * From S_Form Where Kod_Form = ") + code(kod_form));
    q.open();
    if (!q.isEmpty()) {
        info.nomer_form = q.text(QStringLiteral("Nomer_Form"));
        info.name_form = q.text(QStringLiteral("Name_Form"));
        info.type_zvitnost = static_cast<int>(q.integer(QStringLiteral("Kod_Type_Zvitnost")));
        info.file_name2 = q.text(QStringLiteral("File_Name2"));
        if (!q.isNull(QStringLiteral("Kod_Main_Form")))
            info.kod_main_form = q.integer(QStringLiteral("Kod_Main_Form"));
        info.round_to_whole = static_cast<int>(q.integer(QStringLiteral("RoundToWhole")));
    }
    q.close();
    return info;
}

FormGrid buildFormGrid(TDM& dm, qint64 kod_form)
{
    const QString form = code(kod_form);
    Query& q = dm.qForms;
    auto count = [&](const QString& table) {
        q.setSql(QStringLiteral("Select Count(*) as C1 From ") + table + QStringLiteral(" Where Kod_Form = ") + form);
        q.open();
        const qint64 n = q.integer(QStringLiteral("C1"));
        q.close();
        return static_cast<int>(n);
    };
    FormGrid grid;
    const int columns = count(QStringLiteral("S_Column")) + 1;
    const int rows = count(QStringLiteral("S_Row")) + 1;
    grid.resize(columns, rows);

    q.setSql(QStringLiteral("Select * From S_Column Where kod_Prizn = 1 and Kod_Form = ") + form);
    q.open();
    for (q.first(); !q.eof(); q.next())
        grid.setCell(static_cast<int>(q.integer(QStringLiteral("Nomer_Grid"))), 0, kHeaderMark);
    q.setSql(QStringLiteral("Select * From S_Row Where Kod_Prizn = 1 and Kod_Form = ") + form);
    q.open();
    for (q.first(); !q.eof(); q.next())
        grid.setCell(0, static_cast<int>(q.integer(QStringLiteral("Nomer_Grid"))), kHeaderMark);

    q.setSql(QStringLiteral("Select D.Name_Cell,C.Nomer_Grid as nCol,R.Nomer_Grid as nRow From Disable_Cell D "
                            "join S_Column C on (D.Nomer_Col = C.Nomer_Col) and (D.Kod_Form = C.Kod_Form) "
                            "join S_Row R on (D.Nomer_Row = R.Nomer_Row) and (D.Kod_Form = R.Kod_Form) "
                            "Where D.Kod_Prizn = 1 and D.Kod_Form = ") +
             form);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        const QString name = q.text(QStringLiteral("Name_Cell"));
        if (name != kFormulaCellName)
            grid.setCell(static_cast<int>(q.integer(QStringLiteral("nCol"))), static_cast<int>(q.integer(QStringLiteral("nRow"))),
                         name);
    }
    q.close();

    grid.computeFixedCounts();
    grid.current = grid.firstDataLanes();
    return grid;
}

void placeOnFirstEditableCell(FormGrid& grid)
{
    grid.hasEditableCell = false;
    if (const auto first = grid.firstEditableCell()) {
        grid.current = *first;
        grid.hasEditableCell = true;
    }
}

}  // namespace client::data
