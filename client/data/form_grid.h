// The data-entry grid of one reporting form as plain data: cell texts at grid positions, the
// marker lanes (column 0 and row 0 hold "1" for header rows and columns), named and disabled
// cells, the fixed counts, the current cell, and the rules that say which cell may become
// current and where Enter and Ctrl+arrow go. The windows draw it and the values code fills and
// reads it; nothing here needs a display, so every rule is tested on its own.
//
// Built from S_FORM, S_COLUMN, S_ROW and DISABLE_CELL: the grid has one column more than the
// form has S_COLUMN rows and one row more than it has S_ROW rows; a structure column or row
// stands at its NOMER_GRID.
#pragma once

#include <optional>
#include <vector>

#include <QString>

namespace client::data {

class TDM;

inline const QString kDisabledCellMark = QStringLiteral("*****");
inline const QString kHeaderMark = QStringLiteral("1");
inline const QString kIntegerCellName = QStringLiteral("IntegerCell");
inline const QString kFormulaCellName = QStringLiteral("Tuvo_Formula");
inline constexpr int kFixedRowCount = 3;

struct CellPos {
    int col = 0;
    int row = 0;
    bool operator==(const CellPos&) const = default;
};

enum class JumpDirection { Left, Right, Up, Down };

class FormGrid {
public:
    // Empties every cell and gives the grid its size (at least the two marker lanes).
    void resize(int column_count, int row_count);
    int columnCount() const { return column_count_; }
    int rowCount() const { return row_count_; }
    bool contains(int col, int row) const { return col >= 0 && row >= 0 && col < column_count_ && row < row_count_; }

    // Out-of-range reads give an empty text and writes are dropped, so a stored value or a
    // caption that points outside the form cannot corrupt the grid.
    const QString& cell(int col, int row) const;
    void setCell(int col, int row, const QString& text);

    bool isHeaderColumn(int col) const { return cell(col, 0) == kHeaderMark; }
    bool isHeaderRow(int row) const { return cell(0, row) == kHeaderMark; }
    bool isDisabled(int col, int row) const { return cell(col, row) == kDisabledCellMark; }
    // A cell that takes a value: outside the marker lanes, in a data column and a data row, not disabled.
    bool isValueCell(int col, int row) const;

    // Fixed columns: the marker lane plus the leading run of columns, from column 1, that share
    // column 1's marker (at least 2). Fixed rows: 3. Both stay below the grid's size.
    void computeFixedCounts();
    int fixedColumnCount() const { return fixed_column_count_; }
    int fixedRowCount() const { return fixed_row_count_; }

    // The first column from 1 that is not a header column and the first such row.
    CellPos firstDataLanes() const;
    // The first value cell in reading order (rows from 1, columns from 1), if any.
    std::optional<CellPos> firstEditableCell() const;

    // Whether (col, row) may become current: never a marker lane or a fixed cell; while the
    // form has a value cell, never a disabled cell or a header row or column either.
    bool canSelect(int col, int row) const;
    bool hasEditableCell = false;
    CellPos current;

    // Enter: the next cell in reading order after `from` that may become current.
    std::optional<CellPos> nextByEnter(CellPos from) const;
    // Ctrl+arrow: the nearest column (row) in that direction that is not a header and whose
    // cell in the current row (column) is not disabled; none when it would leave the grid.
    std::optional<CellPos> jump(CellPos from, JumpDirection direction) const;

private:
    int column_count_ = 0;
    int row_count_ = 0;
    int fixed_column_count_ = 0;
    int fixed_row_count_ = 0;
    std::vector<QString> cells_;   // column-major: index col * row_count_ + row
};

// The S_FORM row of a form, as the data-entry window reads it.
struct FormInfo {
    qint64 kod_form = 0;
    QString nomer_form;
    QString name_form;
    int type_zvitnost = 0;       // 1 budget (hryvnias), 2 self-supporting (thousands); else as stored
    QString file_name2;
    std::optional<qint64> kod_main_form;
    int round_to_whole = 0;
};

// "Select * From S_Form Where Kod_Form = " + code, through qForms. A form that is not there
// comes back with its code only.
FormInfo readFormInfo(TDM& dm, qint64 kod_form);

// Sizes the grid from the counts of S_COLUMN and S_ROW, empties it, writes the markers and the
// named cells of DISABLE_CELL (all through qForms), then computes the fixed counts and puts the
// current cell on the first data lanes. The current cell on the first editable cell and
// hasEditableCell are left to the caller: a rebuild for another sheet of a group keeps them.
FormGrid buildFormGrid(TDM& dm, qint64 kod_form);

// The first editable cell becomes current and hasEditableCell says whether there was one.
void placeOnFirstEditableCell(FormGrid& grid);

}  // namespace client::data
