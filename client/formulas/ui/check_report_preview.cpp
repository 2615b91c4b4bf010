#include "client/formulas/ui/check_report_preview.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QToolBar>

namespace client::formulas::ui {

CheckReportPreview::CheckReportPreview(const PreparedReport& report, client::base::Messages& messages, QWidget* parent)
    : QPrintPreviewDialog(parent), report_(report), messages_(messages)
{
    setObjectName(QStringLiteral("frRepCheck"));
    setWindowTitle(report.layout.title.isEmpty() ? QStringLiteral("Звіт") : report.layout.title);
    resize(1000, 780);
    applyPageLayout(*printer(), report.layout);
    connect(this, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) {
        printReport(*report_.document, *p);
    });
    if (auto* bar = findChild<QToolBar*>()) {
        bar->addSeparator();
        QAction* pdf = bar->addAction(QStringLiteral("PDF"));
        pdf->setObjectName(QStringLiteral("SavePdf"));
        pdf->setToolTip(QStringLiteral("Зберегти у PDF"));
        connect(pdf, &QAction::triggered, this, [this] { askAndSavePdf(); });
    }
}

bool CheckReportPreview::savePdf(const QString& path)
{
    const PdfExport result = exportReportPdf(*report_.document, report_.layout, path);
    if (!result.is_written)
        messages_.error(result.error);
    return result.is_written;
}

void CheckReportPreview::askAndSavePdf()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Зберегти у PDF"),
                                                      QDir::home().filePath(QStringLiteral("kontrol.pdf")),
                                                      QStringLiteral("PDF (*.pdf)"));
    if (!path.isEmpty())
        savePdf(path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".pdf"));
}

ReportPresenter previewPresenter(client::base::Messages& messages)
{
    return [&messages](const PreparedReport& report, QWidget* parent) {
        CheckReportPreview preview(report, messages, parent);
        preview.exec();
    };
}

}  // namespace client::formulas::ui
