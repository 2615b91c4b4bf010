// Saves the progress window and the check report preview of a demo deviation as PNG files, the
// report as PDF, and the demo's 7д filled from its template (7d.docx) for a look in an office suite:
//   formulas_screenshots DIR      (under Xvfb, or on the offscreen platform)
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include "client/base/scripted_messages.h"
#include "client/data/tdm.h"
#include "client/data/ui/tinput_znach_form.h"
#include "client/formulas/tests/yes_control_host.h"
#include "client/formulas/ui/check_report_preview.h"
#include "client/formulas/ui/in_form_control.h"
#include "client/formulas/ui/template_command.h"
#include "client/formulas/ui/tfm_progress.h"
#include "tools/zvitdb/demo_database.h"

using namespace client::formulas;
using namespace tools::zvitdb;

namespace {

bool save(QWidget& w, const QString& dir, const char* name)
{
    w.show();
    (void)QTest::qWaitForWindowExposed(&w);
    QTest::qWait(300);
    const QString path = QDir(dir).filePath(QString::fromLatin1(name));
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: formulas_screenshots DIR\n", stderr);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const QLocale locale(QLocale::Ukrainian, QLocale::Ukraine);

    ui::TfmProgress progress;
    progress.setRange(64);
    progress.setPosition(23);
    progress.setElapsed(QStringLiteral("0:00:02"));
    bool ok = save(progress, out, "tfm_progress.png");
    progress.hide();

    QTemporaryDir db;
    makeDemoDatabase(db.path());
    client::data::TDM dm(db.path(), locale);
    const int r020 = demoGridRow(kForm7d, QStringLiteral("020"));
    dm.run(QStringLiteral("update ZNACHENIE set ZNACHENIE=6421.5 where KOD_FORM=%1 and NOMER_COL=4 and NOMER_ROW=%2").arg(kForm7d).arg(r020));
    dm.run(QStringLiteral("update ZNACHENIE set ZNACHENIE=30000 where KOD_FORM=%1 and NOMER_COL=10 and NOMER_ROW=%2").arg(kForm7d).arg(r020));

    const ControlKeys keys{kForm7d, kDemoKodObj, kDemoKodStan, kDemoKodDanper, kKodKNone, kKodFGeneral, kKodZNone, kKodGNone};
    TdmInFormControlData data(dm, keys);
    client::formulas::testing::YesControlHost host;
    const InFormFlowResult run = runInFormControlFlow(false, host, data, locale);

    client::data::ReportingContext ctx;
    ctx.KodF = kKodFGeneral;
    ctx.KodK = kKodKNone;
    ctx.KodZ = kKodZNone;
    ctx.KodG = kKodGNone;
    ctx.id_k = ctx.id_z = ctx.id_g = QStringLiteral("0");
    ctx.id_f = QStringLiteral("1");
    ctx.local_period = QStringLiteral("01.10.2026");
    MemoContext memo = ui::memoContextFor(dm, ctx);
    memo.form_caption = QStringLiteral("№7д  Звіт про заборгованість за бюджетними коштами Бюджетна(грн.)");
    memo.form_type_zvitnost = 1;
    const PreparedReport report =
        prepareCheckReport(db.path(), kInFormLayoutFile, CheckReportSource::inForm(run.run.deviations, memo, locale));
    client::base::ScriptedMessages messages;
    ui::CheckReportPreview preview(report, messages);
    preview.resize(1100, 860);
    ok = save(preview, out, "check_report_preview.png") && ok;
    ok = preview.savePdf(QDir(out).filePath(QStringLiteral("check_report.pdf"))) && ok;
    preview.hide();

    // Inter-form: the 7д debtors no longer those of the balance.
    dm.run(QStringLiteral("update ZNACHENIE set ZNACHENIE=5330 where KOD_FORM=%1 and NOMER_COL=5 and NOMER_ROW=%2").arg(kForm7d).arg(r020));
    TdmInterFormControlData inter_data(dm, kDemoKodDanper, kDemoKodObj, 1);
    const InterFormFlowResult inter = runInterFormControlFlow(1, host, inter_data, locale);
    const PreparedReport inter_report = prepareCheckReport(
        db.path(), kInterFormLayoutFile, CheckReportSource::interForm(inter.run.deviations, memo, 1, locale));
    ui::CheckReportPreview inter_preview(inter_report, messages);
    inter_preview.resize(1100, 860);
    ok = save(inter_preview, out, "inter_form_report_preview.png") && ok;
    inter_preview.hide();

    struct Selection : client::data::ReportingSelection {
        client::data::ReportingContext ctx;
        client::data::ReportingContext reportingContext() const override { return ctx; }
        void redoClassifierLookups() override {}
    } selection;
    selection.ctx = ctx;
    selection.ctx.KodObj = kDemoKodObj;
    selection.ctx.KodStan = kDemoKodStan;
    selection.ctx.KodDanper = kDemoKodDanper;
    selection.ctx.has_selected_form = true;
    selection.ctx.selected_form = {QStringLiteral("Звіт про заборгованість за бюджетними коштами"), QStringLiteral("7д"),
                                   QString::number(kForm7d)};
    client::data::ui::TInput_Znach_Form entry(dm, messages, selection);
    entry.show();
    const std::filesystem::path target = QFile::encodeName(out).toStdString();
    const TemplateOutputResult filled = ui::runTemplateCommand(
        {dm, messages, target, [](const std::filesystem::path& file) {
             std::printf("filled %s\n", file.c_str());
             return true;
         }},
        entry, selection.ctx);
    ok = filled.error.isEmpty() && ok;
    return ok ? 0 : 1;
}
