#pragma once

// Renders a check report layout into a QTextDocument: the page header's memo views, the band's
// column captions and one band line per record, all in one table whose header rows (page header
// and captions) the document repeats at the top of every printed page. The document is ready for
// QPrintPreviewDialog (print it on the dialog's QPrinter after applyPageLayout) and for PDF.

#include <memory>

#include <QString>
#include <QStringList>

#include "client/formulas/report_layout.h"

class QPagedPaintDevice;
class QTextDocument;

namespace client::formulas {

// What the report does with a named memo view before it is printed.
struct MemoAction {
    enum class Kind { Keep, Fill, Hide };
    Kind kind = Kind::Keep;
    QString text;               // the new text for Fill
};

// The data behind one report: its records, its variables and its memo rules.
class ReportSource {
public:
    virtual ~ReportSource() = default;
    virtual int recordCount() const = 0;
    // The text of variable `name` for record `record` (from 0); empty when it has none.
    virtual QString variable(const QString& name, int record) const = 0;
    virtual MemoAction memo(const QString& view_name) const = 0;
};

// "[NAME]" in a band cell becomes variable(NAME, record); "[LINE]" is the band line's number from 1.
QString substituteVariables(const QString& text, const ReportSource& source, int record);

std::unique_ptr<QTextDocument> renderCheckReport(const ReportLayout& layout, const ReportSource& source);

// A report ready for the preview: the layout read from the DB folder (or the built-in one), its
// warnings for the log, and the rendered document.
struct PreparedReport {
    ReportLayout layout;
    QStringList warnings;
    std::unique_ptr<QTextDocument> document;
};
PreparedReport prepareCheckReport(const QString& db_dir, const QString& layout_file, const ReportSource& source);

// A4 in the layout's orientation and margins.
void applyPageLayout(QPagedPaintDevice& device, const ReportLayout& layout);

// Paints the document on the device page by page within the device's margins, with the page
// number at the bottom right; the header rows repeat on every page. The document itself is not
// changed (a copy is laid out for the device), so it may be printed on several devices, such as
// a preview dialog's printers. False when the device cannot be painted on.
bool printReport(const QTextDocument& document, QPagedPaintDevice& device);

struct PdfExport {
    bool is_written = false;
    QString error;              // why nothing was written
};
PdfExport exportReportPdf(const QTextDocument& document, const ReportLayout& layout, const QString& path);

}  // namespace client::formulas
