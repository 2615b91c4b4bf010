#include "client/formulas/check_report.h"

#include <filesystem>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "client/formulas/report_layout.h"
#include "client/formulas/report_render.h"
#include "client/formulas/tests/formula_test_support.h"
#include "client/formulas/tests/gui_test_application.h"

namespace client::formulas {
namespace {

using testing::commaLocale;
using testing::pointLocale;

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

TEST(ReportLayout, BuiltInDefaultsReadWithoutWarnings)
{
    for (const QString& name : {kInFormLayoutFile, kInterFormLayoutFile}) {
        SCOPED_TRACE(name.toStdString());
        const LayoutLoad load = parseReportLayout(defaultLayoutText(name));
        EXPECT_TRUE(load.warnings.isEmpty()) << load.warnings.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(load.layout.columns.empty());
    }
    const ReportLayout in_form = parseReportLayout(defaultLayoutText(kInFormLayoutFile)).layout;
    EXPECT_FALSE(in_form.is_landscape);
    ASSERT_EQ(in_form.columns.size(), 6u);
    EXPECT_EQ(in_form.columns[1].text, QStringLiteral("[ZNACHENIE]"));
    const ReportLayout inter_form = parseReportLayout(defaultLayoutText(QStringLiteral("saveextall.FRF"))).layout;
    EXPECT_TRUE(inter_form.is_landscape);
    EXPECT_EQ(inter_form.columns.back().text, QStringLiteral("[FORM2]"));
}

TEST(ReportLayout, ParsesAndWarnsLineByLine)
{
    const LayoutLoad load = parseReportLayout(QStringLiteral(
        "\xFEFF; comment\r\n"
        "[report]\r\n"
        "title = Звіт; з крапкою з комою\r\n"
        "ORIENTATION=landscape\n"
        "FontSize=200\n"                       // out of range: warned, default kept
        "[Memo meKod]\n"
        "Text=перший\\nдругий \\\\ кінець\n"
        "Align=Right\n"
        "[Memo meObj]\n"                       // no Line: below the lines used so far
        "Colour=red\n"                         // unknown key
        "[Memo meDate]\n"
        "Line=1\n"
        "[Column 3]\n"
        "Text=[REZULT2]\n"
        "[Column 1]\n"
        "Caption=Перша\n"
        "Width=abc\n"
        "[Picture]\n"                          // unknown section: its keys are skipped
        "Text=x\n"
        "just text\n"));
    const ReportLayout& l = load.layout;
    EXPECT_EQ(l.title, QStringLiteral("Звіт; з крапкою з комою"));
    EXPECT_TRUE(l.is_landscape);
    EXPECT_EQ(l.font_size, 9);
    ASSERT_EQ(l.header.size(), 3u);
    EXPECT_EQ(l.header[0].text, QStringLiteral("перший\nдругий \\ кінець"));
    EXPECT_EQ(l.header[0].alignment, Alignment::Right);
    EXPECT_EQ(l.header[0].line, 1);
    EXPECT_EQ(l.header[1].line, 2);
    EXPECT_EQ(l.header[2].line, 1);
    ASSERT_EQ(l.columns.size(), 2u);                    // in number order
    EXPECT_EQ(l.columns[0].caption, QStringLiteral("Перша"));
    EXPECT_EQ(l.columns[1].text, QStringLiteral("[REZULT2]"));
    EXPECT_EQ(load.warnings,
              (QStringList{QStringLiteral("line 5: FontSize must be a whole number from 4 to 72"),
                           QStringLiteral("line 10: unknown key Colour"),
                           QStringLiteral("line 17: Width must be a whole number from 0 to 100"),
                           QStringLiteral("line 18: unknown section [Picture]; its keys are skipped"),
                           QStringLiteral("line 20: neither a [section] nor a key=value line")}));
}

TEST(ReportLayout, LoadsFromTheDbFolderOrFallsBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LayoutLoad load = loadReportLayout(dir.path(), kInFormLayoutFile);
    EXPECT_TRUE(load.is_default);
    EXPECT_TRUE(load.warnings.isEmpty());
    EXPECT_EQ(load.layout.columns.size(), 6u);

    // The structure arrives from another platform: the name matches without regard to case.
    writeFile(dir.filePath(QStringLiteral("SAVEINT.FRF")), QStringLiteral("[Column 1]\nText=[REZULT1]\n"));
    load = loadReportLayout(dir.path(), kInFormLayoutFile);
    EXPECT_FALSE(load.is_default);
    ASSERT_EQ(load.layout.columns.size(), 1u);
    EXPECT_EQ(load.layout.columns[0].text, QStringLiteral("[REZULT1]"));
}

// The example in docs/report-layout.md is meant to be copied: it must parse cleanly.
TEST(ReportLayout, DocumentedExampleParses)
{
    const QString doc = readFile(QString::fromStdString(
        (std::filesystem::path(__FILE__).parent_path() / "../../../docs/report-layout.md").lexically_normal().string()));
    ASSERT_FALSE(doc.isEmpty());
    const qsizetype start = doc.indexOf(QStringLiteral("```ini\n"));
    ASSERT_GE(start, 0);
    const qsizetype end = doc.indexOf(QStringLiteral("```"), start + 7);
    const LayoutLoad load = parseReportLayout(doc.mid(start + 7, end - start - 7));
    EXPECT_TRUE(load.warnings.isEmpty()) << load.warnings.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(load.layout.columns.size(), 3u);
    EXPECT_EQ(load.layout.columns[1].text, QStringLiteral("[FORM_INT]\n[ZNACHENIE2] [REZULT2]"));
    EXPECT_EQ(load.layout.header.back().line, 2);
}

MemoContext sampleContext()
{
    MemoContext c;
    c.soft_kod = QStringLiteral("02125237");
    c.soft_name = QStringLiteral("Управління освіти");
    c.klasifik_id = QStringLiteral("0");
    c.fond_id = QStringLiteral("1");
    c.fond_name = QStringLiteral("Загальний фонд");
    c.zamov_id = QStringLiteral("0");
    c.zamov_name = QStringLiteral("не вказано");
    c.kosht_id = QStringLiteral("3");
    c.kosht_name = QStringLiteral("Власні кошти");
    c.local_period = QStringLiteral("01.10.2026");
    c.form_caption = QStringLiteral("Форма 2 Звіт про надходження (грн.)");
    c.form_type_zvitnost = 1;
    return c;
}

TEST(CheckReportMemos, FillAndHideRules)
{
    using Kind = MemoAction::Kind;
    MemoContext c = sampleContext();
    struct Case {
        const char* view;
        Kind kind;
        const char* text;
    };
    for (const Case& k : {Case{"meKod", Kind::Fill, "02125237"}, Case{"meObj", Kind::Fill, "Управління освіти"},
                          Case{"meDate", Kind::Fill, "01.10.2026"},
                          Case{"meForm", Kind::Fill, "Форма 2 Звіт про надходження (грн.)"},
                          Case{"meZvitn", Kind::Fill, "Бюджетна(грн.)"},
                          Case{"meKlasifik", Kind::Keep, ""}, Case{"MemoKlasifik", Kind::Hide, ""},
                          Case{"meFond", Kind::Fill, "Загальний фонд"}, Case{"MemoFond", Kind::Keep, ""},
                          Case{"meZamov", Kind::Keep, ""}, Case{"MemoZamov", Kind::Hide, ""},
                          Case{"meKosht", Kind::Fill, "Власні кошти"}, Case{"MemoKosht", Kind::Keep, ""},
                          Case{"meTitle", Kind::Keep, ""}, Case{"mekod", Kind::Keep, ""}}) {
        SCOPED_TRACE(k.view);
        const MemoAction a = checkReportMemo(QString::fromUtf8(k.view), c);
        EXPECT_EQ(a.kind, k.kind);
        EXPECT_EQ(a.text, QString::fromUtf8(k.text));
    }
    c.klasifik_id = QStringLiteral("123");
    EXPECT_EQ(checkReportMemo(QStringLiteral("meKlasifik"), c).text, QStringLiteral("0123"));
    EXPECT_EQ(checkReportMemo(QStringLiteral("MemoKlasifik"), c).kind, Kind::Keep);
    c.form_type_zvitnost = 2;
    EXPECT_EQ(checkReportMemo(QStringLiteral("meZvitn"), c).text, QStringLiteral("Госпрозрахункова(тис.грн.)"));
}

TEST(CheckReportVariables, ReadTheirListColumns)
{
    const DeviationRows in_form = {{"рядок 010, графа 3", "100", "Ф1", "(100)+(40)=", "140"}};
    const DeviationRows inter_form = {{"2", "ліва", "права", "10", "12", "(10)=", "(12)=", "k", "1234,5", "v"}};
    struct Case {
        const char* name;
        bool has_inter_form;
        int reporting_type;
        const char* text;
    };
    for (const Case& c : {Case{"ZNACHENIE", false, 1, "рядок 010, графа 3"}, Case{"REZULT1", false, 1, "100"},
                          Case{"form_int", false, 1, "Ф1"}, Case{"ZNACHENIE2", false, 1, "(100)+(40)="},
                          Case{"REZULT2", false, 1, "140"}, Case{"NOMER", false, 1, ""},    // no inter-form list
                          Case{"NOMER", true, 1, "2"}, Case{"FORMULA2", true, 1, "права"}, Case{"FORM2", true, 1, "(12)="},
                          Case{"VID_ID", true, 1, "ліва"}, Case{"KONTRREZ", true, 1, "k"},
                          Case{"REZ", true, 1, "1234,5"}, Case{"REZ", true, 2, "1234,5"}, Case{"VIDH", true, 1, "v"},
                          Case{"ZNACH1", true, 1, ""},                                          // no column 10
                          Case{"UNKNOWN", true, 1, ""}}) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.reporting_type));
        EXPECT_EQ(checkReportVariable(QString::fromUtf8(c.name), 0, in_form, c.has_inter_form ? &inter_form : nullptr,
                                      c.reporting_type, commaLocale()),
                  QString::fromUtf8(c.text));
    }
    // REZ in thousands is shown with one decimal.
    const DeviationRows rez = {{"", "", "", "", "", "", "", "", "1234,56"}, {"", "", "", "", "", "", "", "", ""}};
    EXPECT_EQ(checkReportVariable(QStringLiteral("REZ"), 0, {}, &rez, 2, commaLocale()), QStringLiteral("1234,6"));
    EXPECT_EQ(checkReportVariable(QStringLiteral("REZ"), 1, {}, &rez, 2, commaLocale()), QString());
    EXPECT_EQ(checkReportVariable(QStringLiteral("REZULT1"), 5, in_form, nullptr, 1, commaLocale()), QString());
}

std::vector<InFormDeviation> sampleDeviations(int count)
{
    std::vector<InFormDeviation> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({QStringLiteral("рядок %1, графа 3").arg(10 * (i + 1), 3, 10, QLatin1Char('0')),
                        QStringLiteral("%1,5").arg(100 + i), QStringLiteral("Рядок %1 = сума рядків 010-040").arg(i),
                        QStringLiteral("(100)+(40,5)-((15)*2)="), QStringLiteral("110,5")});
    return rows;
}

class CheckReportRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testing::ensureGuiApplication())
            GTEST_SKIP() << "the test executable has a non-GUI application object";
    }
};

TEST_F(CheckReportRender, InFormDocumentHoldsRowsAndMemos)
{
    const ReportLayout layout = parseReportLayout(defaultLayoutText(kInFormLayoutFile)).layout;
    const CheckReportSource source = CheckReportSource::inForm(sampleDeviations(3), sampleContext(), commaLocale());
    const std::unique_ptr<QTextDocument> document = renderCheckReport(layout, source);
    const QString text = document->toPlainText();
    for (const char* expected : {"РЕЗУЛЬТАТИ КОНТРОЛЮ ДАНИХ ФОРМИ", "02125237", "Управління освіти", "01.10.2026",
                                 "Форма 2 Звіт про надходження (грн.)", "Бюджетна(грн.)", "Вид фонду:",
                                 "Загальний фонд", "Власні кошти", "Місце помилки", "рядок 010, графа 3",
                                 "рядок 030, графа 3", "102,5", "Рядок 2 = сума рядків 010-040",
                                 "(100)+(40,5)-((15)*2)=", "110,5"}) {
        SCOPED_TRACE(expected);
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected)));
    }
    // Choices that are not given hide their labels, and their lines are left out.
    EXPECT_FALSE(text.contains(QStringLiteral("Код видатків:")));
    EXPECT_FALSE(text.contains(QStringLiteral("Вид замовлення:")));
    EXPECT_EQ(document->metaInformation(QTextDocument::DocumentTitle), QStringLiteral("Результати контролю форми"));

    // Band lines in the order of the deviation list, numbered from 1.
    const qsizetype first = text.indexOf(QStringLiteral("рядок 010"));
    const qsizetype third = text.indexOf(QStringLiteral("рядок 030"));
    EXPECT_LT(first, third);
    EXPECT_TRUE(text.contains(QStringLiteral("3\nрядок 030, графа 3\n102,5")));
}

TEST_F(CheckReportRender, PreparedFromTheDbFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.filePath(QStringLiteral("SaveExtAll.frf")),
              QStringLiteral("[Report]\nTitle=Своя\nBogus=1\n[Column 1]\nText=<[NOMER]>\n"));
    InterFormDeviation deviation;
    deviation.form_number = QStringLiteral("7");
    const std::vector<InterFormDeviation> one = {deviation};
    const CheckReportSource source = CheckReportSource::interForm(one, sampleContext(), 1, pointLocale());
    const PreparedReport report = prepareCheckReport(dir.path(), kInterFormLayoutFile, source);
    EXPECT_EQ(report.layout.title, QStringLiteral("Своя"));
    EXPECT_EQ(report.warnings, QStringList{QStringLiteral("line 3: unknown key Bogus")});
    ASSERT_TRUE(report.document);
    EXPECT_TRUE(report.document->toPlainText().contains(QStringLiteral("<7>")));
}

TEST_F(CheckReportRender, InterFormDocumentAndEmptyVariables)
{
    const ReportLayout layout = parseReportLayout(QStringLiteral(
        "[Memo meZvitn]\n[Column 1]\nText=[NOMER]/[REZ1]/[ZNACH1]|\n[Column 2]\nText=[FORM1]\n")).layout;
    MemoContext context = sampleContext();
    context.form_type_zvitnost = 2;
    const std::vector<InterFormDeviation> deviations = {
        {QStringLiteral("7"), QStringLiteral("ліва"), QStringLiteral("права"), QStringLiteral("2,5"),
         QStringLiteral("0,01"), QStringLiteral("(2,5)="), QStringLiteral("(0,01)=")}};
    const CheckReportSource source = CheckReportSource::interForm(deviations, context, 2, commaLocale());
    EXPECT_EQ(source.recordCount(), 1);
    const QString text = renderCheckReport(layout, source)->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Госпрозрахункова(тис.грн.)")));
    EXPECT_TRUE(text.contains(QStringLiteral("7/2,5/|")));
    EXPECT_TRUE(text.contains(QStringLiteral("(2,5)=")));
}

TEST_F(CheckReportRender, PdfExportOfBothDefaults)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<InterFormDeviation> pairs;
    for (int i = 0; i < 60; ++i)
        pairs.push_back({QStringLiteral("%1").arg(i % 7 + 1), QStringLiteral("Ф.2 р.010 гр.3 (всього доходів)"),
                         QStringLiteral("Ф.4 р.%1 гр.5").arg(i * 10, 3, 10, QLatin1Char('0')), QStringLiteral("1234,56"),
                         QStringLiteral("1200"), QStringLiteral("(1000)+(234,56)="), QStringLiteral("(1200)=")});
    // Enough lines for several pages, so the page header repeats.
    const CheckReportSource sources[] = {
        CheckReportSource::inForm(sampleDeviations(120), sampleContext(), commaLocale()),
        CheckReportSource::interForm(pairs, sampleContext(), 1, commaLocale())};
    const QString names[] = {kInFormLayoutFile, kInterFormLayoutFile};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const ReportLayout layout = parseReportLayout(defaultLayoutText(names[i])).layout;
        const std::unique_ptr<QTextDocument> document = renderCheckReport(layout, sources[i]);
        const QString path = dir.filePath(names[i] + QStringLiteral(".pdf"));
        const PdfExport written = exportReportPdf(*document, layout, path);
        ASSERT_TRUE(written.is_written) << written.error.toStdString();
        QFile pdf(path);
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        EXPECT_TRUE(bytes.startsWith("%PDF-"));
        EXPECT_GT(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 1);
        // To look at a report: ZVIT_KEEP_REPORT_PDF=/some/folder, then pdftoppm -png there.
        if (const QByteArray keep = qgetenv("ZVIT_KEEP_REPORT_PDF"); !keep.isEmpty())
            QFile::copy(path, QString::fromLocal8Bit(keep) + QLatin1Char('/') + names[i] + QStringLiteral(".pdf"));
    }
    const ReportLayout layout = parseReportLayout(defaultLayoutText(kInFormLayoutFile)).layout;
    const std::unique_ptr<QTextDocument> document = renderCheckReport(layout, sources[0]);
    const PdfExport refused = exportReportPdf(*document, layout, dir.filePath(QStringLiteral("no/such/folder/x.pdf")));
    EXPECT_FALSE(refused.is_written);
    EXPECT_FALSE(refused.error.isEmpty());
}

}  // namespace
}  // namespace client::formulas
