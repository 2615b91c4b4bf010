#pragma once

// The check report on the screen: a print preview of the rendered report that prints on any
// printer and saves the report as PDF. The control windows show reports through a
// ReportPresenter, which tests replace to look at the report instead of waiting on a dialog.

#include <functional>

#include <QPrintPreviewDialog>

#include "client/base/messages.h"
#include "client/formulas/report_render.h"

namespace client::formulas::ui {

class CheckReportPreview : public QPrintPreviewDialog {
    Q_OBJECT
public:
    // The report must outlive the dialog.
    CheckReportPreview(const PreparedReport& report, client::base::Messages& messages, QWidget* parent = nullptr);

    // Writes the report as PDF; a failure is shown through the messages.
    bool savePdf(const QString& path);

private:
    void askAndSavePdf();

    const PreparedReport& report_;
    client::base::Messages& messages_;
};

using ReportPresenter = std::function<void(const PreparedReport& report, QWidget* parent)>;
// The presenter of the running client: a modal CheckReportPreview.
ReportPresenter previewPresenter(client::base::Messages& messages);

}  // namespace client::formulas::ui
