// Copy and paste of rectangular ranges as tab-separated text, the form spreadsheets put on the
// clipboard: rows end with a line break, cells are separated by tabs, and a cell holding a tab,
// a line break or a quote is quoted with doubled quotes inside. A paste writes only into value
// cells; every other position of the pasted table is skipped, so a range copied from the form
// goes back where it came from.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "client/data/form_grid.h"

namespace client::data {

struct CellRange {
    int left = 0, top = 0, right = 0, bottom = 0;   // inclusive
};

// A cell as a field of delimited text: quoted, with quotes doubled, when it holds the separator,
// a line break or a quote.
QString delimitedField(const QString& text, QChar separator);
// "1 234,50" -> "1234,50" when what is left is digits, separators and a sign; other text stays.
QString withoutGrouping(const QString& text);

// The texts of the range; disabled cells copy as empty texts.
QString copyRange(const FormGrid& grid, const CellRange& range);

// The rows and cells of tab-separated text (a final line break ends the last row only).
std::vector<QStringList> parseTabSeparated(const QString& text);

struct PasteResult {
    int written = 0;
    int skipped = 0;   // positions that fell on a cell that takes no value, or outside the grid
};
// Writes the table with its top-left cell at `anchor`. A single pasted cell fills every value
// cell of `fill` when that range is larger (spreadsheet habit). Blanks inside a number (the
// thousands grouping of a spreadsheet, "1 234,50") are dropped.
PasteResult pasteTable(FormGrid& grid, CellPos anchor, const QString& text, const CellRange* fill = nullptr);

}  // namespace client::data
