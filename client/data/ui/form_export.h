// The shown form as a table for the user's other programs: a spreadsheet file (.csv, .xlsx) and a
// printed page (print preview, printer, PDF). No widgets: built from the grid and the captions
// of the data-entry window.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "client/data/form_grid.h"

class QTextDocument;

namespace client::data::ui {

struct FormTable {
    QStringList context;         // "Підприємство: …", the period, the form, the classifiers
    QList<QStringList> cells;    // the grid's rows from 1 and columns from 1; disabled cells empty
    QList<QList<bool>> is_value; // a value cell (a number once it reads as one)
    int heading_rows = 0;        // the leading header rows, repeated on every printed page
};

FormTable formTable(const FormGrid& grid, QStringList context);

// A number typed in the workstation's way ("2 500,50", "-12,5") as the file writes it ("2500.50");
// empty when the text is not a number.
QString plainNumber(const QString& text, QChar decimal_point);

// RFC 4180 text (comma-separated, CR LF, quotes doubled), UTF-8 with a byte-order mark so
// spreadsheet programs read the Cyrillic; numbers with a point, the context lines first, then
// an empty line, then the table.
QByteArray csvBytes(const FormTable& table, QChar decimal_point);
// Writes csvBytes to `path`; empty on success, else the message for the user.
QString writeCsv(const FormTable& table, QChar decimal_point, const QString& path);

// A workbook (.xlsx) with one sheet: the context lines, an empty row, the table with its
// heading rows bold; value cells that read as numbers are written as numbers. Empty on
// success, else the message for the user.
QString writeXlsx(const FormTable& table, QChar decimal_point, const QString& path);

// The page: the context lines above the value table, its header rows repeated on each page.
void fillDocument(QTextDocument& document, const FormTable& table);

}  // namespace client::data::ui
