// The control and template commands through the real data-entry window on the offscreen
// platform, against copies of the demo database: the buttons, the questions and messages, the
// progress window with Esc, the hidden deviation grids, the report handed to the preview, the
// preview's PDF, and the filled template read back through the document engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include "client/base/scripted_messages.h"
#include "client/data/tests/demo_copy.h"
#include "client/data/ui/tinput_znach_form.h"
#include "client/formulas/control_messages.h"
#include "client/formulas/docx_document.h"
#include "client/formulas/ui/check_report_preview.h"
#include "client/formulas/ui/in_form_control.h"
#include "client/formulas/ui/template_command.h"
#include "client/formulas/ui/tfm_progress.h"
#include "client/formulas/ui/tfm_report_kontr.h"
#include "client/formulas/ui/window_control_host.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using namespace client::formulas;
using namespace client::formulas::ui;
using namespace client::data;
using namespace client::base;
using namespace tools::zvitdb;
using client::data::testing::DemoCopy;
using client::data::ui::TInput_Znach_Form;
namespace text = client::formulas::control_messages;

namespace {

struct FakeSelection : ReportingSelection {
    ReportingContext ctx;
    ReportingContext reportingContext() const override { return ctx; }
    void redoClassifierLookups() override {}
};

class ControlWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        sel.ctx.KodObj = kDemoKodObj;
        sel.ctx.KodStan = kDemoKodStan;
        sel.ctx.KodDanper = kDemoKodDanper;
        sel.ctx.local_period = QStringLiteral("01.10.2026");
        sel.ctx.reporting_type_code = 1;
        sel.ctx.id_k = QStringLiteral("0");
        sel.ctx.id_f = QStringLiteral("1");
        sel.ctx.id_z = QStringLiteral("0");
        sel.ctx.id_g = QStringLiteral("0");
        sel.ctx.KodK = kKodKNone;
        sel.ctx.KodF = kKodFGeneral;
        sel.ctx.KodZ = kKodZNone;
        sel.ctx.KodG = kKodGNone;
        sel.ctx.has_selected_form = true;
    }
    void openForm(qint64 kod_form, const QString& nomer, const QString& caption)
    {
        sel.ctx.selected_form = {caption, nomer, QString::number(kod_form)};
        form = std::make_unique<TInput_Znach_Form>(dm(), messages, sel);
        form->setControlHandler(inFormControlHandler(dm(), messages, sel, presenter()));
        form->setTemplateHandler(templateHandler(
            dm(), messages, sel, [this] { return std::filesystem::path(kelpak.path().toStdString()); },
            [this](const std::filesystem::path& p) { opened.push_back(p); return true; }));
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    ReportPresenter presenter()
    {
        return [this](const PreparedReport& report, QWidget*) { reports << report.document->toPlainText(); };
    }
    void setValue(qint64 kod_form, int col, int row, double value)
    {
        dm().run(QStringLiteral("update ZNACHENIE set ZNACHENIE=:V where KOD_FORM=%1 and NOMER_COL=%2 and NOMER_ROW=%3")
                     .arg(kod_form).arg(col).arg(row),
                 {{QStringLiteral("V"), value}});
    }
    void click(const char* button) { form->findChild<QPushButton*>(QString::fromLatin1(button))->click(); }
    QTableWidget* hiddenGrid(QWidget& w, const char* name) { return w.findChild<QTableWidget*>(QString::fromLatin1(name)); }

    TDM& dm() { return *db.dm; }
    DemoCopy db;
    QTemporaryDir kelpak;
    ScriptedMessages messages;
    FakeSelection sel;
    std::unique_ptr<TInput_Znach_Form> form;
    QStringList reports;
    std::vector<std::filesystem::path> opened;
};

const int k020 = demoGridRow(kForm7d, QStringLiteral("020"));

TEST_F(ControlWindows, InFormControlShowsTheReportOfTheDeviation)
{
    setValue(kForm7d, 4, k020, 6421);
    openForm(kForm7d, QStringLiteral("7д"), QStringLiteral("Звіт про заборгованість за бюджетними коштами"));
    messages.script(mrYes);
    click("BitBtn7");
    ASSERT_FALSE(messages.shown().empty());
    EXPECT_EQ(messages.shown()[0].text, text::kInFormQuestion);
    EXPECT_EQ(messages.shown()[0].title, text::kInFormQuestionCaption);
    ASSERT_EQ(reports.size(), 1);
    for (const char* expected : {"рядок 020, графа 4", "6421", "(6420)+(0)=", "№7д  Звіт про заборгованість", "02145678"})
        EXPECT_TRUE(reports[0].contains(QString::fromUtf8(expected))) << expected;
    QTableWidget* list = hiddenGrid(*form, "sgKontrol2");
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->isVisible());
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->item(0, 2)->text(), QStringLiteral("р.020 = р.030 + р.380, гр.4"));
    EXPECT_EQ(messages.shown().size(), 1u);   // the question only: the report is the answer

    // Refused for unsaved typing: the list of the last run stays.
    form->DataChanged = true;
    click("BitBtn7");
    EXPECT_EQ(messages.texts().last(), text::kDataNotSaved);
    EXPECT_EQ(list->rowCount(), 1);
}

TEST_F(ControlWindows, InFormControlRefusalsAndClosingMessage)
{
    openForm(kForm7d, QStringLiteral("7д"), QStringLiteral("7д"));
    form->DataChanged = true;
    click("BitBtn7");
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, text::kDataNotSaved);

    form->DataChanged = false;
    click("BitBtn7");   // not answered Yes: nothing more
    EXPECT_EQ(messages.shown().size(), 2u);

    messages.script(mrYes);
    click("BitBtn7");
    EXPECT_EQ(messages.texts().last(), text::kNoErrors);
    ASSERT_NE(hiddenGrid(*form, "sgKontrol2"), nullptr);
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_EQ(hiddenGrid(*form, "sgKontrol2")->rowCount(), 0);
}

TEST_F(ControlWindows, ProgressWindowEscStopsTheRun)
{
    WindowControlHost host(messages, nullptr);
    host.openProgress(4);
    TfmProgress* window = host.progress();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("TfmProgress"));
    EXPECT_EQ(window->windowTitle(), text::kProgressCaption);
    EXPECT_EQ(window->size(), QSize(580, 96));
    EXPECT_TRUE(window->isModal());   // no second run can start from the window behind it
    EXPECT_TRUE(host.stepProgress(0, QStringLiteral("0:00:01")));
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("laTime"))->text(), QStringLiteral("0:00:01"));
    EXPECT_EQ(window->findChild<QProgressBar*>(QStringLiteral("Progress"))->maximum(), 4);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());   // the run closes it, not the key
    EXPECT_FALSE(host.stepProgress(1, QStringLiteral("0:00:02")));
    host.closeProgress();
    EXPECT_EQ(host.progress(), nullptr);
}

TEST_F(ControlWindows, EscDuringARunEndsItWithoutReportOrMessage)
{
    setValue(kForm7d, 4, k020, 6421);
    openForm(kForm7d, QStringLiteral("7д"), QStringLiteral("7д"));
    messages.script(mrYes);
    // Pressed as soon as the progress window processes its first events.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("TfmProgress") && w->isVisible())
                QTest::keyClick(w, Qt::Key_Escape);
    });
    const InFormFlowResult r = runInFormControlCommand({dm(), messages, presenter()}, *form, sel.ctx);
    EXPECT_EQ(r.outcome, ControlOutcome::Cancelled);
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_EQ(messages.shown().size(), 1u);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->objectName() == QLatin1String("TfmProgress") && w->isVisible());
}

TEST_F(ControlWindows, InterFormControlFromTheMainWindow)
{
    ReportingContext ctx = sel.ctx;
    ctx.local_period.clear();
    runInterFormControlCommand(dm(), messages, ctx, nullptr, presenter());
    ctx = sel.ctx;
    ctx.reporting_type_code = 0;
    runInterFormControlCommand(dm(), messages, ctx, nullptr, presenter());
    EXPECT_EQ(messages.texts(), (QStringList{text::kEnterPeriod, text::kEnterReportingType}));

    runInterFormControlCommand(dm(), messages, sel.ctx, nullptr, presenter());   // not answered Yes
    EXPECT_EQ(messages.shown().back().text, text::kInterFormQuestion);
    EXPECT_EQ(messages.shown().back().title, text::kInterFormQuestionCaption);

    messages.script(mrYes);
    runInterFormControlCommand(dm(), messages, sel.ctx, nullptr, presenter());
    EXPECT_EQ(messages.texts().last(), text::kNoDeviations);

    setValue(kForm7d, 5, k020, 5330);
    TfmReportKontr window(dm(), messages, sel.ctx, presenter());
    window.setMode(kInterFormMode);
    messages.script(mrYes);
    EXPECT_EQ(window.bbKontrolClick().outcome, ControlOutcome::Report);
    ASSERT_EQ(reports.size(), 1);
    for (const char* expected : {"К-1", "Баланс, р.180 гр.4", "7д, р.020 гр.5", "5180", "5330", "Бюджетна(грн.)"})
        EXPECT_TRUE(reports[0].contains(QString::fromUtf8(expected))) << expected << "\n" << reports[0].toStdString();
    ASSERT_EQ(window.deviationGrid().rowCount(), 1);
    EXPECT_EQ(window.deviationGrid().objectName(), QStringLiteral("sgKontrol"));
    EXPECT_EQ(window.deviationGrid().item(0, 4)->text(), QStringLiteral("5330"));
}

TEST_F(ControlWindows, PreviewSavesThePdf)
{
    setValue(kForm7d, 4, k020, 6421);
    openForm(kForm7d, QStringLiteral("7д"), QStringLiteral("7д"));
    messages.script(mrYes);
    InFormCommand command{dm(), messages, {}};
    const QString pdf = kelpak.filePath(QStringLiteral("kontrol.pdf"));
    bool saved = false;
    command.present = [&](const PreparedReport& report, QWidget* parent) {
        CheckReportPreview preview(report, messages, parent);
        EXPECT_EQ(preview.objectName(), QStringLiteral("frRepCheck"));
        saved = preview.savePdf(pdf);
    };
    runInFormControlCommand(command, *form, sel.ctx);
    EXPECT_TRUE(saved);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
}

QString documentText(const std::filesystem::path& path)
{
    auto opened = DocxDocument::open(path);
    EXPECT_TRUE(opened.document) << opened.error.toStdString();
    return opened.document ? opened.document->text() : QString();
}

TEST_F(ControlWindows, TemplateOpensTheFilledCopy)
{
    openForm(kForm7d, QStringLiteral("7д"), QStringLiteral("7д"));
    click("BitBtn6");
    ASSERT_EQ(opened.size(), 1u) << messages.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QString::fromStdString(opened[0].parent_path().string()), kelpak.path());
    const QString doc = documentText(opened[0]);
    for (const char* expected : {"Загальноосвітня школа I-III ступенів № 17", "02145678", "IV квартал", "2026",
                                 "6420,00", "21345,67", "Загальний фонд"})
        EXPECT_TRUE(doc.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_FALSE(doc.contains(QStringLiteral("@name@")));
    EXPECT_TRUE(QFile::exists(QDir(db.path()).filePath(QStringLiteral("7d.docx"))));   // the template stays as it was
}

TEST_F(ControlWindows, MissingTemplateIsNamedAndNothingOpens)
{
    ASSERT_TRUE(QFile::remove(QDir(db.path()).filePath(QStringLiteral("7d.docx"))));
    openForm(kForm7d, QStringLiteral("7д"), QStringLiteral("7д"));
    click("BitBtn6");
    EXPECT_TRUE(opened.empty());
    ASSERT_FALSE(messages.shown().empty());
    EXPECT_EQ(messages.shown().back().type, DialogType::Error);
    EXPECT_TRUE(messages.shown().back().text.contains(QStringLiteral("7d.docx"))) << messages.shown().back().text.toStdString();
}

TEST_F(ControlWindows, TemplateOfAGroupFillsEverySheet)
{
    sel.ctx.KodF = kKodFNone;
    sel.ctx.id_f = QStringLiteral("0");
    sel.ctx.reporting_type_code = 2;
    openForm(kFormBalanceAssets, QStringLiteral("1-А"), QStringLiteral("Баланс. Актив"));
    click("BitBtn6");
    ASSERT_EQ(opened.size(), 1u) << messages.texts().join(QLatin1Char('\n')).toStdString();
    const QString doc = documentText(opened[0]);
    // 1-А row 1300 and 1-П row 1900, shown in thousands with one decimal (RoundToWhole 2).
    const auto shown = [&](qint64 kod_form, const char* code) {
        const double v = dm().run(QStringLiteral("select ZNACHENIE from ZNACHENIE where KOD_FORM=%1 and NOMER_COL=4 and NOMER_ROW=%2")
                                      .arg(kod_form).arg(demoGridRow(kod_form, QString::fromLatin1(code)))).rows[0][0].toDouble();
        return QLocale(QLocale::Ukrainian, QLocale::Ukraine).toString(v / 1000, 'f', 1).remove(QChar(0xA0));
    };
    EXPECT_TRUE(doc.contains(shown(kFormBalanceAssets, "1300"))) << shown(kFormBalanceAssets, "1300").toStdString();
    EXPECT_TRUE(doc.contains(shown(kFormBalanceLiabilities, "1900"))) << shown(kFormBalanceLiabilities, "1900").toStdString();
    EXPECT_EQ(form->CurrentKodForm, QString::number(kFormBalanceLiabilities));   // the last sheet stays shown
}

}  // namespace
