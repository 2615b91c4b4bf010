#include "client/data/ui/form_export.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <xlsxwriter.h>

#include "client/data/grid_clipboard.h"

namespace client::data::ui {

FormTable formTable(const FormGrid& grid, QStringList context)
{
    FormTable t;
    t.context = std::move(context);
    bool in_heading = true;
    for (int r = 1; r < grid.rowCount(); ++r) {
        QStringList row;
        QList<bool> values;
        for (int c = 1; c < grid.columnCount(); ++c) {
            row << (grid.isDisabled(c, r) ? QString() : grid.cell(c, r));
            values << grid.isValueCell(c, r);
        }
        const bool is_heading = r < grid.fixedRowCount() || grid.isHeaderRow(r);
        if (in_heading && is_heading)
            ++t.heading_rows;
        else
            in_heading = false;
        t.cells << row;
        t.is_value << values;
    }
    return t;
}

QString plainNumber(const QString& text, QChar decimal_point)
{
    QString s = withoutGrouping(text);
    if (decimal_point != QLatin1Char('.'))
        s.replace(decimal_point, QLatin1Char('.'));
    static const QRegularExpression kNumber(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    return kNumber.match(s).hasMatch() ? s : QString();
}

QByteArray csvBytes(const FormTable& table, QChar decimal_point)
{
    QString out;
    for (const QString& line : table.context)
        out += delimitedField(line, QLatin1Char(',')) + QStringLiteral("\r\n");
    out += QStringLiteral("\r\n");
    for (qsizetype r = 0; r < table.cells.size(); ++r) {
        QStringList fields;
        for (qsizetype c = 0; c < table.cells[r].size(); ++c) {
            const QString& text = table.cells[r][c];
            const QString number = table.is_value[r][c] ? plainNumber(text, decimal_point) : QString();
            fields << delimitedField(number.isEmpty() ? text : number, QLatin1Char(','));
        }
        out += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

QString writeCsv(const FormTable& table, QChar decimal_point, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(csvBytes(table, decimal_point)) < 0 || !file.commit())
        return QStringLiteral("Не вдалося записати файл %1: %2").arg(path, file.errorString());
    return {};
}

QString writeXlsx(const FormTable& table, QChar decimal_point, const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook* book = workbook_new(file.constData());
    if (!book)
        return QStringLiteral("Не вдалося створити файл %1.").arg(path);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Форма");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_row_t row = 0;
    for (const QString& line : table.context)
        worksheet_write_string(sheet, row++, 0, line.toUtf8().constData(), nullptr);
    ++row;
    for (qsizetype r = 0; r < table.cells.size(); ++r, ++row) {
        lxw_format* format = r < table.heading_rows ? bold : nullptr;
        for (qsizetype c = 0; c < table.cells[r].size(); ++c) {
            const QString& text = table.cells[r][c];
            const auto col = static_cast<lxw_col_t>(c);
            const QString number = table.is_value[r][c] ? plainNumber(text, decimal_point) : QString();
            if (!number.isEmpty())
                worksheet_write_number(sheet, row, col, number.toDouble(), format);
            else if (!text.isEmpty())
                worksheet_write_string(sheet, row, col, text.toUtf8().constData(), format);
        }
    }
    const lxw_error result = workbook_close(book);
    if (result != LXW_NO_ERROR)
        return QStringLiteral("Не вдалося записати файл %1: %2").arg(path, QString::fromUtf8(lxw_strerror(result)));
    return {};
}

void fillDocument(QTextDocument& document, const FormTable& table)
{
    document.clear();
    QTextCursor cursor(&document);
    QTextBlockFormat block;
    for (const QString& line : table.context) {
        cursor.insertText(line);
        cursor.insertBlock(block);
    }
    const int rows = static_cast<int>(table.cells.size());
    const int columns = rows ? static_cast<int>(table.cells[0].size()) : 0;
    if (!rows || !columns)
        return;
    QTextTableFormat format;
    format.setHeaderRowCount(table.heading_rows);
    format.setCellPadding(2);
    format.setCellSpacing(0);
    format.setBorder(1);
    format.setBorderBrush(Qt::black);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderCollapse(true);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    QTextTable* t = cursor.insertTable(rows, columns, format);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns && c < table.cells[r].size(); ++c) {
            QTextTableCell cell = t->cellAt(r, c);
            QTextCursor at = cell.firstCursorPosition();
            if (table.is_value[r][c]) {
                QTextBlockFormat right;
                right.setAlignment(Qt::AlignRight);
                at.setBlockFormat(right);
            }
            QTextCharFormat chars;
            if (r < table.heading_rows)
                chars.setFontWeight(QFont::Bold);
            at.insertText(table.cells[r][c], chars);
        }
}

}  // namespace client::data::ui
