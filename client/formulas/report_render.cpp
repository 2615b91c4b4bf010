#include "client/formulas/report_render.h"

// One outer table carries the whole report. Its first rows are the page header (one merged row
// per header line, holding a borderless inner table when the line has several memos) and the
// caption row; QTextTableFormat::setHeaderRowCount makes the paginated document repeat them on
// every page, which is what a page header is. Only caption and band cells get borders.

#include <algorithm>
#include <map>

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

namespace client::formulas {
namespace {

constexpr qreal kBorderWidth = 0.5;
constexpr qreal kCellPadding = 2;
const QColor kCaptionBackground(0xE8, 0xE8, 0xE8);

Qt::Alignment qtAlignment(Alignment a)
{
    switch (a) {
    case Alignment::Center:
        return Qt::AlignHCenter;
    case Alignment::Right:
        return Qt::AlignRight;
    case Alignment::Left:
        break;
    }
    return Qt::AlignLeft;
}

// Percent widths; columns without one share what the others leave (at least 1% each).
QList<QTextLength> widthConstraints(const std::vector<int>& percents)
{
    int fixed = 0;
    int open = 0;
    for (int p : percents) {
        fixed += p;
        open += p == 0 ? 1 : 0;
    }
    const qreal share = open ? std::max<qreal>(1, (100 - fixed) / static_cast<qreal>(open)) : 0;
    QList<QTextLength> lengths;
    for (int p : percents)
        lengths << QTextLength(QTextLength::PercentageLength, p ? p : share);
    return lengths;
}

void insertText(QTextCursor& cursor, const QString& text, Alignment alignment, bool is_bold, int font_size)
{
    QTextBlockFormat block = cursor.blockFormat();
    block.setAlignment(qtAlignment(alignment));
    cursor.setBlockFormat(block);
    QTextCharFormat chars;
    if (is_bold)
        chars.setFontWeight(QFont::Bold);
    if (font_size > 0)
        chars.setFontPointSize(font_size);
    // Line breaks of a text become paragraph breaks of the cell, in the cell's alignment.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            cursor.insertBlock(block);
        cursor.insertText(lines.at(i), chars);
    }
}

void setCellBorder(QTextTableCell cell, const QBrush& brush)
{
    QTextTableCellFormat format = cell.format().toTableCellFormat();
    format.setBorder(kBorderWidth);
    format.setBorderBrush(brush);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    cell.setFormat(format);
}

struct ShownMemo {
    const MemoView* view;
    QString text;
};

// The header lines in order, each with its memos as the report shows them; a line whose memos
// are all hidden or empty is left out.
std::vector<std::vector<ShownMemo>> headerLines(const ReportLayout& layout, const ReportSource& source)
{
    std::map<int, std::vector<ShownMemo>> by_line;
    for (const MemoView& view : layout.header) {
        const MemoAction action = source.memo(view.name);
        if (action.kind == MemoAction::Kind::Hide) {
            by_line[view.line].push_back({&view, QString()});
            continue;
        }
        by_line[view.line].push_back({&view, action.kind == MemoAction::Kind::Fill ? action.text : view.text});
    }
    std::vector<std::vector<ShownMemo>> lines;
    for (auto& [line, memos] : by_line) {
        if (std::any_of(memos.begin(), memos.end(), [](const ShownMemo& m) { return !m.text.isEmpty(); }))
            lines.push_back(std::move(memos));
    }
    return lines;
}

void fillHeaderCell(QTextTableCell cell, const std::vector<ShownMemo>& memos)
{
    QTextCursor cursor = cell.firstCursorPosition();
    if (memos.size() == 1) {
        const MemoView& v = *memos.front().view;
        insertText(cursor, memos.front().text, v.alignment, v.is_bold, v.font_size);
        return;
    }
    std::vector<int> percents;
    for (const ShownMemo& m : memos)
        percents.push_back(m.view->width_percent);
    QTextTableFormat inner;
    inner.setBorder(0);
    inner.setCellSpacing(0);
    inner.setCellPadding(0);
    inner.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    inner.setColumnWidthConstraints(widthConstraints(percents));
    QTextTable* table = cursor.insertTable(1, static_cast<int>(memos.size()), inner);
    for (int i = 0; i < static_cast<int>(memos.size()); ++i) {
        QTextCursor memo_cursor = table->cellAt(0, i).firstCursorPosition();
        const MemoView& v = *memos[i].view;
        insertText(memo_cursor, memos[i].text, v.alignment, v.is_bold, v.font_size);
    }
}

}  // namespace

QString substituteVariables(const QString& text, const ReportSource& source, int record)
{
    static const QRegularExpression kVariable(QStringLiteral("\\[([A-Za-z0-9_]+)\\]"));
    QString out;
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = kVariable.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(at, m.capturedStart() - at);
        const QString name = m.captured(1);
        out += name.compare(QLatin1String("LINE"), Qt::CaseInsensitive) == 0 ? QString::number(record + 1)
                                                                             : source.variable(name, record);
        at = m.capturedEnd();
    }
    return out + text.mid(at);
}

std::unique_ptr<QTextDocument> renderCheckReport(const ReportLayout& layout, const ReportSource& source)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(QFont(layout.font_family, layout.font_size));
    document->setMetaInformation(QTextDocument::DocumentTitle, layout.title);
    document->setDocumentMargin(0);

    const std::vector<std::vector<ShownMemo>> lines = headerLines(layout, source);
    const int column_count = std::max<int>(1, static_cast<int>(layout.columns.size()));
    const int header_rows = static_cast<int>(lines.size());
    const int caption_rows = layout.has_captions && !layout.columns.empty() ? 1 : 0;
    const int record_count = layout.columns.empty() ? 0 : std::max(0, source.recordCount());
    const int row_count = header_rows + caption_rows + record_count;
    if (row_count == 0)
        return document;

    std::vector<int> percents;
    for (const BandColumn& c : layout.columns)
        percents.push_back(c.width_percent);
    if (percents.empty())
        percents.push_back(100);

    QTextTableFormat outer;
    outer.setBorder(0);
    outer.setBorderCollapse(true);
    outer.setCellSpacing(0);
    outer.setCellPadding(kCellPadding);
    outer.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    outer.setColumnWidthConstraints(widthConstraints(percents));
    outer.setHeaderRowCount(header_rows + caption_rows);

    QTextCursor cursor(document.get());
    QTextTable* table = cursor.insertTable(row_count, column_count, outer);
    for (int row = 0; row < header_rows; ++row) {
        table->mergeCells(row, 0, 1, column_count);
        fillHeaderCell(table->cellAt(row, 0), lines[row]);
    }
    const QBrush border(Qt::black);
    if (caption_rows) {
        for (int col = 0; col < column_count; ++col) {
            QTextTableCell cell = table->cellAt(header_rows, col);
            setCellBorder(cell, border);
            QTextCharFormat background = cell.format();
            background.setBackground(kCaptionBackground);
            cell.setFormat(background);
            QTextCursor c = cell.firstCursorPosition();
            insertText(c, layout.columns[col].caption, Alignment::Center, /*is_bold=*/true, 0);
        }
    }
    for (int record = 0; record < record_count; ++record) {
        const int row = header_rows + caption_rows + record;
        for (int col = 0; col < column_count; ++col) {
            const BandColumn& column = layout.columns[col];
            QTextTableCell cell = table->cellAt(row, col);
            setCellBorder(cell, border);
            QTextCursor c = cell.firstCursorPosition();
            insertText(c, substituteVariables(column.text, source, record), column.alignment, false, 0);
        }
    }
    return document;
}

PreparedReport prepareCheckReport(const QString& db_dir, const QString& layout_file, const ReportSource& source)
{
    LayoutLoad load = loadReportLayout(db_dir, layout_file);
    std::unique_ptr<QTextDocument> document = renderCheckReport(load.layout, source);
    return {std::move(load.layout), std::move(load.warnings), std::move(document)};
}

void applyPageLayout(QPagedPaintDevice& device, const ReportLayout& layout)
{
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                     layout.is_landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(layout.margin_mm, layout.margin_mm, layout.margin_mm, layout.margin_mm),
                                     QPageLayout::Millimeter));
}

bool printReport(const QTextDocument& document, QPagedPaintDevice& device)
{
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    // Laid out in the device's own pixels, as QTextDocument::print does for its copy, but
    // without the 2 cm it adds to the device's margins: the layout's margins are the margins.
    const std::unique_ptr<QTextDocument> copy(document.clone());
    copy->documentLayout()->setPaintDevice(&device);
    const QFont footer_font(copy->defaultFont(), &device);
    const qreal footer_height = QFontMetricsF(footer_font, &device).height() * 1.5;
    const QSizeF page(device.width(), device.height() - footer_height);
    copy->setPageSize(page);
    const int page_count = copy->pageCount();
    for (int index = 0; index < page_count; ++index) {
        if (index > 0)
            device.newPage();
        painter.save();
        const QRectF view(0, index * page.height(), page.width(), page.height());
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = view;
        context.palette.setColor(QPalette::Text, Qt::black);
        copy->documentLayout()->draw(&painter, context);
        painter.restore();
        painter.setFont(footer_font);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, page.height(), page.width(), footer_height), Qt::AlignRight | Qt::AlignBottom,
                         QString::number(index + 1));
    }
    return painter.end();
}

PdfExport exportReportPdf(const QTextDocument& document, const ReportLayout& layout, const QString& path)
{
    {
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly))
            return {false, QStringLiteral("%1 cannot be written: %2").arg(path, probe.errorString())};
    }
    QPdfWriter writer(path);
    writer.setTitle(layout.title);
    writer.setCreator(QStringLiteral("zvitprep"));
    applyPageLayout(writer, layout);
    if (!printReport(document, writer) || QFileInfo(path).size() == 0)
        return {false, QStringLiteral("%1: the PDF could not be written").arg(path)};
    return {true, {}};
}

}  // namespace client::formulas
