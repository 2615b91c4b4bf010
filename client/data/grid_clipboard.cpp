#include "client/data/grid_clipboard.h"

#include <algorithm>

namespace client::data {
namespace {

bool is_group_blank(QChar c) { return c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F); }

}  // namespace

QString delimitedField(const QString& text, QChar separator)
{
    if (!text.contains(separator) && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString inner = text;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString withoutGrouping(const QString& text)
{
    const QString trimmed = text.trimmed();
    QString out;
    for (QChar c : trimmed) {
        if (is_group_blank(c))
            continue;
        if (!c.isDigit() && c != QLatin1Char(',') && c != QLatin1Char('.') && c != QLatin1Char('-') && c != QLatin1Char('+'))
            return trimmed;
        out += c;
    }
    return out;
}

QString copyRange(const FormGrid& grid, const CellRange& range)
{
    QString out;
    for (int r = range.top; r <= range.bottom; ++r) {
        QStringList cells;
        for (int c = range.left; c <= range.right; ++c)
            cells << (grid.isDisabled(c, r) ? QString() : delimitedField(grid.cell(c, r), QLatin1Char('\t')));
        out += cells.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    }
    return out;
}

std::vector<QStringList> parseTabSeparated(const QString& text)
{
    std::vector<QStringList> rows;
    QStringList row;
    QString cell;
    bool in_quotes = false, at_cell_start = true;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (in_quotes) {
            if (ch == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    cell += ch;
                    ++i;
                } else {
                    in_quotes = false;
                }
            } else {
                cell += ch;
            }
            continue;
        }
        if (ch == QLatin1Char('"') && at_cell_start) {
            in_quotes = true;
            at_cell_start = false;
        } else if (ch == QLatin1Char('\t')) {
            row << cell;
            cell.clear();
            at_cell_start = true;
        } else if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r')) {
            if (ch == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            row << cell;
            rows.push_back(row);
            row.clear();
            cell.clear();
            at_cell_start = true;
        } else {
            cell += ch;
            at_cell_start = false;
        }
    }
    if (!cell.isEmpty() || !row.isEmpty() || (!at_cell_start && rows.empty()))
        rows.push_back(row << cell);
    return rows;
}

PasteResult pasteTable(FormGrid& grid, CellPos anchor, const QString& text, const CellRange* fill)
{
    PasteResult result;
    const std::vector<QStringList> rows = parseTabSeparated(text);
    if (rows.empty())
        return result;
    auto put = [&](int c, int r, const QString& value) {
        if (grid.isValueCell(c, r)) {
            grid.setCell(c, r, withoutGrouping(value));
            ++result.written;
        } else {
            ++result.skipped;
        }
    };
    const bool is_single = rows.size() == 1 && rows[0].size() == 1;
    if (is_single && fill && (fill->right > fill->left || fill->bottom > fill->top)) {
        for (int r = fill->top; r <= fill->bottom; ++r)
            for (int c = fill->left; c <= fill->right; ++c)
                put(c, r, rows[0][0]);
        return result;
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (int j = 0; j < rows[i].size(); ++j)
            put(anchor.col + j, anchor.row + static_cast<int>(i), rows[i][j]);
    return result;
}

}  // namespace client::data
