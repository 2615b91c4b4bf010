#include "client/formulas/template_output.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "client/formulas/docx_conversion.h"
#include "client/formulas/docx_document.h"
#include "client/formulas/template_builder.h"
#include "client/formulas/tests/docx_test_support.h"

namespace client::formulas {
namespace {

namespace fs = std::filesystem;
using testing::isSoundPackage;
using testing::paragraphXml;
using testing::readMainPart;
using testing::writeDocx;

const QString kEmDash = QString(QChar(0x2014));

class TemplateOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dbFolder());
        request_.archiverFolder = fs::path(dir_.path().toStdString()) / "Kelpak";
        request_.period = {"01.04.2024", QStringLiteral("I квартал"), QDate(2024, 4, 1)};
        request_.locale = QLocale::c();
    }

    fs::path dbFolder() const { return fs::path(dir_.path().toStdString()) / "DB"; }

    // Runs the output and opens the filled copy.
    std::unique_ptr<DocxDocument> run(const fs::path& templatePath)
    {
        request_.templatePath = templatePath;
        result_ = runTemplateOutput(request_);
        EXPECT_EQ(result_.error, QString()) << result_.error.toStdString();
        if (!result_.error.isEmpty())
            return nullptr;
        EXPECT_EQ(result_.filledPath.parent_path(), request_.archiverFolder);
        EXPECT_TRUE(isSoundPackage(result_.filledPath));
        DocxOpenResult opened = DocxDocument::open(result_.filledPath);
        EXPECT_TRUE(opened.document) << opened.error.toStdString();
        return std::move(opened.document);
    }

    QTemporaryDir dir_;
    TemplateOutputRequest request_;
    TemplateOutputResult result_;
};

TemplateForm makeForm(int kodForm, const QString& number, int roundToWhole, QList<QStringList> cells)
{
    TemplateForm form;
    form.kodForm = kodForm;
    form.nomerForm = number;
    form.roundToWhole = roundToWhole;
    form.keyColumn = 2;
    form.cells = std::move(cells);
    return form;
}

// Column 1 names, column 2 codes (both header columns), rows 1 and 2 headings.
QList<QStringList> gridWithRows(const QList<QStringList>& dataRows, int valueColumns)
{
    QStringList markers{"", "1", "1"};
    QStringList headings{"1", QStringLiteral("Показник"), QStringLiteral("Код")};
    QStringList numbers{"1", "1", "2"};
    for (int c = 0; c < valueColumns; ++c) {
        markers << "";
        headings << QStringLiteral("Гр. %1").arg(c + 3);
        numbers << QString::number(c + 3);
    }
    QList<QStringList> cells{markers, headings, numbers};
    for (const QStringList& row : dataRows)
        cells << (QStringList{""} + row);
    return cells;
}

TEST_F(TemplateOutputTest, ReplacesEveryPlaceholderInOrder)
{
    request_.attributes = {
        {QStringLiteral("Назва організації"), QStringLiteral("ТОВ Зоря"), "12345678"},
        {QStringLiteral("Вид економічної діяльності"), QStringLiteral("Виробництво хліба"), "10.71"},
        {QStringLiteral("Орг.-правова форма госп."), QStringLiteral("Приватне підприємство"), "240"},
        {QStringLiteral("Територія"), QStringLiteral("м. Київ"), "8000000000"},
        {QStringLiteral("ПІБ керівника (для виводу в шаблон)"), QStringLiteral("Іваненко І.І."), ""},
        {QStringLiteral("ПІБ бухгалтера (для виводу в шаблон)"), QStringLiteral("Петренко П.П."), ""},
        {QStringLiteral("Адреса, телефон"), QStringLiteral("вул. Хрещатик, 1"), ""},
    };
    request_.classifiers = {"0", "1", QStringLiteral("Загальний фонд"), "0", QStringLiteral("Власні"), "2",
                            QStringLiteral("Держзамовлення")};
    request_.forms = {makeForm(7, "1", 0, gridWithRows({}, 1))};
    const std::pair<const char*, QString> expected[] = {
        {"@name@", QStringLiteral("ТОВ Зоря")}, {"@SHORT_NAME_OBJ@", QStringLiteral("ТОВ Зоря")},
        {"@edrpou@", "12345678"}, {"@KOD_ZKPO@", "12345678"},
        {"@galuz@", ""}, {"@NAME_GALUZ@", ""}, {"@zkng@", ""}, {"@organ@", ""}, {"@spodu@", ""},
        {"@dzm@", "  "}, {"@mzm@", "  "}, {"@yzm@", "   "}, {"@nakaz_no@", ""},
        {"@dial@", QStringLiteral("Виробництво хліба")}, {"@KOD_KVED@", QStringLiteral("Виробництво хліба")},
        {"@kved@", "10.71"}, {"@kopfg@", "240"}, {"@n_kopfg@", QStringLiteral("Приватне підприємство")},
        {"@project@", ""}, {"@ter@", QStringLiteral("м. Київ")}, {"@koatuu@", "8000000000"},
        {"@n_kfv@", ""}, {"@kfv@", ""},
        {"@cnt_worker@", "@cnt_worker@"},   // no SORG row: the placeholder stays
        {"@stan@", "01.04.2024"}, {"@kvartal@", QStringLiteral("I квартал")}, {"@year2@", "2024"},
        {"@boss@", QStringLiteral("Іваненко І.І.")}, {"@buh@", QStringLiteral("Петренко П.П.")},
        {"@day@", "01"}, {"@DAY_DANPER@", "1"}, {"@fin_date@", QStringLiteral("2024 рік")},
        {"@month@", "04"}, {"@MONTH_DANPER@", "4"}, {"@YEAR_DANPER@", "2023"}, {"@year1@", "2023"},
        {"@year@", "24"}, {"@citi@", QStringLiteral("вул. Хрещатик, 1")},
        {"@klas@", ""}, {"@fond@", QStringLiteral("Загальний фонд")}, {"@kosh@", ""},
        {"@zam@", QStringLiteral("Держзамовлення")},
    };
    std::string body;
    for (const auto& [placeholder, value] : expected)
        body += paragraphXml({std::string("[") + placeholder + "]"});
    // Split over differently formatted runs, twice in a paragraph, in another case.
    body += paragraphXml({"[@bo", "*ss", "@|", "@NAME@", "|@name@]"});
    writeDocx(dbFolder() / "f1.docx", body);

    auto document = run(dbFolder() / "f1.docx");
    ASSERT_TRUE(document);
    const QStringList lines = document->text().split(u'\n');
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(expected)) + 1);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(lines[static_cast<qsizetype>(i)], u'[' + expected[i].second + u']');
    }
    EXPECT_EQ(lines.last(), QStringLiteral("[Іваненко І.І.|ТОВ Зоря|ТОВ Зоря]"));
    EXPECT_TRUE(result_.problems.empty());
}

struct FormatCase {
    const char* text;
    int roundToWhole;
    bool isWholeNumberCell;
    bool isCommaLocale;
    const char* expected;
};
class TemplateValueFormat : public ::testing::TestWithParam<FormatCase> {};
TEST_P(TemplateValueFormat, FollowsTheFormsRule)
{
    const FormatCase& c = GetParam();
    const QLocale locale = c.isCommaLocale ? QLocale(QLocale::Ukrainian, QLocale::Ukraine) : QLocale::c();
    EXPECT_EQ(formatTemplateValue(QString::fromUtf8(c.text), c.roundToWhole, c.isWholeNumberCell, locale),
              QString::fromUtf8(c.expected));
}
INSTANTIATE_TEST_SUITE_P(Rules, TemplateValueFormat, ::testing::Values(
    FormatCase{"1234.5", 0, false, false, "1234.50"},
    FormatCase{"1234,5", 0, false, true, "1234,50"},
    FormatCase{"1234567.891", 0, false, true, "1234567,89"},   // no grouping
    FormatCase{"2.675", 0, false, false, "2.68"},              // as typed, not as stored in binary
    FormatCase{"9.995", 0, false, false, "10.00"},
    FormatCase{"-0.004", 0, false, false, "0.00"},
    FormatCase{"-1234.565", 0, false, false, "-1234.57"},
    FormatCase{"12.5", 1, false, false, "13"},
    FormatCase{"-1.5", 1, false, false, "-2"},
    FormatCase{"2,25", 2, false, true, "2,3"},
    FormatCase{"7.6", 2, true, false, "8"},                    // a whole-number cell, whatever the rule
    FormatCase{"7.25", 5, true, true, "7"},
    FormatCase{"7,25", 5, false, true, "7,25"},                // no rule: as typed
    FormatCase{"abc", 0, false, false, "abc"},
    FormatCase{"  42 ", 1, false, false, "42"}));

struct WalkCase {
    int roundToWhole;
    bool isCommaLocale;
    QStringList row010;   // expected document cells of the three value columns
    QStringList row020;
    QStringList row030;
};
class TemplateValueWalk : public TemplateOutputTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(TemplateValueWalk, WritesEveryRowByItsCode)
{
    const WalkCase& c = GetParam();
    TemplateLayout layout{"1", QStringLiteral("Баланс"), {{"3", "A"}, {"4", "B"}, {"5", "C"}}, {}};
    layout.rows = {{"010", QStringLiteral("Доходи"), false, {2}},
                 {"", QStringLiteral("Розділ II"), false, {}},
                 {"020", QStringLiteral("Витрати"), false, {}},
                 {"030", QStringLiteral("Вирахування"), true, {}},
                 {"040", QStringLiteral("Усього"), false, {0, 1, 2}}};
    ASSERT_TRUE(TemplateBuilder(layout).save(dbFolder() / "f1.docx").ok());
    const std::string templateXml = readMainPart(dbFolder() / "f1.docx");

    TemplateForm form = makeForm(7, "1", c.roundToWhole, gridWithRows({
        {QStringLiteral("Доходи"), "010", "1234.5", "", "*****"},
        {QStringLiteral("Розділ II"), "", "", "", ""},
        {QStringLiteral("Витрати"), "020", "12.345", "7", "0.5"},
        {QStringLiteral("Вирахування"), "030", "1234.5", "2,25", "-3"},
        {QStringLiteral("Усього"), "040", "*****", "*****", "*****"},
    }, 3));
    form.cells[4][0] = "1";         // the section row is a header row
    form.integerCells = {{4, 5}};   // row 020, column 4
    request_.forms = {form};
    if (c.isCommaLocale)
        request_.locale = QLocale(QLocale::Ukrainian, QLocale::Ukraine);
    int progressCalls = 0;
    request_.progress = [&](int, int maximum) {
        ++progressCalls;
        EXPECT_EQ(maximum, 7);
    };

    auto document = run(dbFolder() / "f1.docx");
    ASSERT_TRUE(document);
    const QStringList* expected[] = {&c.row010, nullptr, &c.row020, &c.row030};
    for (int row = 0; row < 4; ++row) {
        if (!expected[row])
            continue;
        for (int column = 0; column < 3; ++column) {
            SCOPED_TRACE(::testing::Message() << "row " << row << " column " << column);
            EXPECT_EQ(document->cellText(1, row + 3, column + 3), (*expected[row])[column]);
        }
    }
    for (int column = 3; column <= 5; ++column)
        EXPECT_EQ(document->cellText(1, 7, column), "X");
    EXPECT_EQ(document->cellText(1, 3, 2), "@010@");
    EXPECT_EQ(document->cellText(1, 3, 1), QStringLiteral("Доходи"));
    EXPECT_TRUE(result_.problems.empty());
    EXPECT_GT(progressCalls, 0);
    EXPECT_EQ(readMainPart(dbFolder() / "f1.docx"), templateXml) << "the template itself stays as it was";
}

INSTANTIATE_TEST_SUITE_P(Rules, TemplateValueWalk, ::testing::Values(
    WalkCase{0, false, {"1234.50", kEmDash, "X"}, {"12.35", "7", "0.50"}, {"(1234.50)", "(2.25)", "(-3.00)"}},
    WalkCase{2, true, {"1234,5", kEmDash, "X"}, {"12,3", "7", "0,5"}, {"(1234,5)", "(2,3)", "(-3,0)"}}));

TEST_F(TemplateOutputTest, ReportsRowsWithoutAPlaceAndFillsTheRest)
{
    const std::string cell = "<w:tc>" + paragraphXml({"."}) + "</w:tc>";
    writeDocx(dbFolder() / "f2.docx",
              paragraphXml({"@020@ outside a table"}) +
                  "<w:tbl><w:tr><w:tc>" + paragraphXml({"@010@"}) + "</w:tc>" + cell + cell +
                  "</w:tr><w:tr><w:tc>" + paragraphXml({"@050@"}) + "</w:tc>" + cell + cell + cell +
                  "</w:tr></w:tbl>");
    request_.forms = {makeForm(8, "2", 1, gridWithRows({
        {"a", "010", "1", "2", "3"},
        {"b", "020", "4", "5", "6"},
        {"c", "030", "7", "8", "9"},
        {"d", "050", "10", "11", ""},
        {"e", "060", "*****", "*****", "*****"},   // nothing to write: not searched, not reported
    }, 3))};
    TemplateForm keyless = request_.forms.front();
    keyless.nomerForm = "3";
    keyless.keyColumn = 0;
    request_.forms.push_back(keyless);

    auto document = run(dbFolder() / "f2.docx");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->cellText(1, 1, 2), "1");
    EXPECT_EQ(document->cellText(1, 1, 3), "2");
    // Row 010's third value had no cell: it did not spill into row 050.
    EXPECT_EQ(document->cellText(1, 2, 1), "@050@");
    EXPECT_EQ(document->cellText(1, 2, 2), "10");
    EXPECT_EQ(document->cellText(1, 2, 4), kEmDash);
    EXPECT_EQ(document->text().split(u'\n').first(), "@020@ outside a table");

    using Kind = TemplateProblem::Kind;
    ASSERT_EQ(result_.problems.size(), 4u);
    EXPECT_EQ(result_.problems[0].kind, Kind::RowShortOfCells);
    EXPECT_EQ(result_.problems[0].rowCode, "010");
    EXPECT_EQ(result_.problems[1].kind, Kind::RowNotInTable);
    EXPECT_EQ(result_.problems[1].rowCode, "020");
    EXPECT_EQ(result_.problems[2].kind, Kind::RowCodeNotFound);
    EXPECT_EQ(result_.problems[2].rowCode, "030");
    EXPECT_EQ(result_.problems[3].kind, Kind::NoKeyColumn);
    EXPECT_EQ(result_.problems[3].formNumber, "3");
    const QString message = describeTemplateProblems(result_.problems);
    for (const char* part : {"030", "020", "010", "№ 3"})
        EXPECT_TRUE(message.contains(QString::fromUtf8(part))) << message.toStdString();
}

TEST_F(TemplateOutputTest, FillsAGroupInTheOrderOfItsFormNumbers)
{
    std::string body;
    for (int table = 0; table < 3; ++table) {
        body += paragraphXml({"Table"}) + "<w:tbl>";
        for (const char* code : {"010", "020"})
            body += std::string("<w:tr><w:tc>") + paragraphXml({std::string("@") + code + "@"}) +
                    "</w:tc><w:tc><w:p/></w:tc></w:tr>";
        body += "</w:tbl>";
    }
    writeDocx(dbFolder() / "group.docx", body);
    for (int number : {10, 2, 3})
        request_.forms.push_back(makeForm(100 + number, QString::number(number), 1, gridWithRows({
            {"a", "010", QString::number(number * 100 + 1)},
            {"b", "020", QString::number(number * 100 + 2)},
        }, 1)));

    auto document = run(dbFolder() / "group.docx");
    ASSERT_TRUE(document);
    const char* expected[3][2] = {{"201", "202"}, {"301", "302"}, {"1001", "1002"}};
    for (int table = 0; table < 3; ++table)
        for (int row = 0; row < 2; ++row) {
            SCOPED_TRACE(::testing::Message() << "table " << table + 1 << " row " << row + 1);
            EXPECT_EQ(document->cellText(table + 1, row + 1, 2), expected[table][row]);
        }
    EXPECT_TRUE(result_.problems.empty());
}

// Tables 2 and 4 of 75 rows and 9 cells, every cell "."; tables 1 and 3 are decoys.
std::string fixedCellTemplate(int rowCount)
{
    const std::string decoy = "<w:tbl><w:tr><w:tc>" + paragraphXml({"decoy"}) + "</w:tc></w:tr></w:tbl>";
    std::string big = "<w:tbl>";
    for (int row = 0; row < rowCount; ++row) {
        big += "<w:tr>";
        for (int column = 0; column < 9; ++column)
            big += "<w:tc>" + paragraphXml({"."}) + "</w:tc>";
        big += "</w:tr>";
    }
    big += "</w:tbl>";
    return decoy + paragraphXml({""}) + big + paragraphXml({""}) + decoy + paragraphXml({""}) + big;
}

TemplateForm fixedCellForm(int kodForm)
{
    QList<QStringList> cells;
    for (int row = 0; row <= 63; ++row) {
        QStringList line;
        for (int column = 0; column <= 15; ++column)
            line << QStringLiteral("%1:%2").arg(column).arg(row);
        cells << line;
    }
    return makeForm(kodForm, QString::number(kodForm), 0, cells);
}

struct FixedCase {
    int kodForm;
    int gridColumn;
    int gridRow;
    int table;
    int tableRow;
    int tableColumn;
};

TEST_F(TemplateOutputTest, FixedCellFormsGoToTheirTableCells)
{
    writeDocx(dbFolder() / "fixed.docx", fixedCellTemplate(75));
    const FixedCase cases[] = {
        {249, 4, 3, 2, 5, 4},    {249, 9, 3, 4, 6, 4},    {249, 5, 5, 2, 6, 5},    {249, 5, 10, 2, 11, 5},
        {249, 6, 11, 2, 14, 6},  {249, 8, 37, 2, 40, 8},  {249, 7, 38, 2, 43, 7},  {249, 4, 61, 2, 66, 4},
        {249, 4, 62, 2, 75, 4},  {249, 9, 5, 4, 7, 4},    {249, 14, 9, 4, 11, 9},  {249, 10, 10, 4, 14, 5},
        {249, 12, 36, 4, 40, 7}, {249, 13, 37, 4, 43, 8}, {249, 11, 61, 4, 67, 6}, {249, 14, 62, 4, 75, 9},
        {234, 4, 3, 2, 5, 4},    {234, 9, 3, 4, 6, 4},    {234, 4, 14, 2, 15, 4},  {234, 4, 15, 2, 18, 4},
        {234, 8, 41, 2, 44, 8},  {234, 8, 42, 2, 47, 8},  {234, 4, 61, 2, 66, 4},  {234, 5, 62, 2, 75, 5},
        {234, 9, 12, 4, 14, 4},  {234, 9, 13, 4, 17, 4},  {234, 14, 39, 4, 43, 9}, {234, 14, 40, 4, 46, 9},
        {234, 10, 62, 4, 75, 5},
    };
    for (int kodForm : {249, 234}) {
        SCOPED_TRACE(kodForm);
        request_.forms = {fixedCellForm(kodForm)};
        auto document = run(dbFolder() / "fixed.docx");
        ASSERT_TRUE(document);
        for (const FixedCase& c : cases) {
            if (c.kodForm != kodForm)
                continue;
            SCOPED_TRACE(::testing::Message() << "grid " << c.gridColumn << ":" << c.gridRow);
            EXPECT_EQ(document->cellText(c.table, c.tableRow, c.tableColumn),
                      QStringLiteral("%1:%2").arg(c.gridColumn).arg(c.gridRow));
        }
        // Grid row 4 and rows past 62 are not written; table rows between sections stay.
        EXPECT_EQ(document->cellText(2, 5, 4), "4:3");
        EXPECT_EQ(document->cellText(2, 4, 4), ".");
        EXPECT_EQ(document->cellText(2, 74, 4), ".");
        EXPECT_EQ(document->cellText(2, 5, 9), ".") << "table 2 takes columns 4 to 8 only";
        EXPECT_EQ(document->cellText(4, 6, 3), ".");
        EXPECT_EQ(document->cellText(1, 1, 1), "decoy");
        EXPECT_EQ(document->cellText(3, 1, 1), "decoy");
        EXPECT_TRUE(result_.problems.empty());
    }

    writeDocx(dbFolder() / "short.docx", fixedCellTemplate(10));
    request_.forms = {fixedCellForm(249)};
    auto document = run(dbFolder() / "short.docx");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->cellText(2, 6, 5), "5:5");
    ASSERT_FALSE(result_.problems.empty());
    EXPECT_EQ(result_.problems.front().kind, TemplateProblem::Kind::MissingCell);
    EXPECT_EQ(result_.problems.front().table, 4);   // grid row 9 goes to table 4's row 11
    EXPECT_EQ(result_.problems.front().row, 11);
    EXPECT_EQ(result_.problems.front().column, 4);
}

TEST_F(TemplateOutputTest, FailuresComeBackAsErrorsNamingTheFile)
{
    writeDocx(dbFolder() / "ok.docx", paragraphXml({"x"}));
    std::ofstream(dbFolder() / "bad.docx") << "plain text";
    request_.forms = {makeForm(7, "1", 0, gridWithRows({}, 1))};
    struct ErrorCase {
        const char* templateName;
        bool hasForms;
        bool hasDate;
        bool hasFolder;
        const char* mentions;
    };
    for (const ErrorCase& c : {ErrorCase{"missing.docx", true, true, true, "missing.docx"},
                               ErrorCase{"bad.docx", true, true, true, "bad.docx"},
                               ErrorCase{"ok.docx", false, true, true, "ok.docx"},
                               ErrorCase{"ok.docx", true, false, true, "31.02.2024"},
                               ErrorCase{"ok.docx", true, true, false, "ok.docx"}}) {
        SCOPED_TRACE(c.mentions);
        TemplateOutputRequest request = request_;
        request.templatePath = dbFolder() / c.templateName;
        if (!c.hasForms)
            request.forms.clear();
        if (!c.hasDate)
            request.period = {"31.02.2024", "", QDate()};
        if (!c.hasFolder)
            request.archiverFolder.clear();
        const TemplateOutputResult result = runTemplateOutput(request);
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.mentions))) << result.error.toStdString();
        EXPECT_TRUE(result.filledPath.empty());
    }
}

TEST_F(TemplateOutputTest, OldFormatTemplateNeedsTheOfficeConverter)
{
    std::ofstream(dbFolder() / "old.doc") << "\xD0\xCF\x11\xE0 not really";
    request_.forms = {makeForm(7, "1", 0, gridWithRows({}, 1))};
    request_.templatePath = dbFolder() / "old.doc";
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray("/nonexistent"));
    const TemplateOutputResult result = runTemplateOutput(request_);
    qputenv("PATH", path);
    EXPECT_TRUE(result.error.contains("old.doc")) << result.error.toStdString();
    EXPECT_TRUE(result.error.contains("LibreOffice")) << result.error.toStdString();
}

TEST_F(TemplateOutputTest, OldFormatTemplateIsConvertedAndFilled)
{
    if (findOfficeConverter().isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    TemplateLayout layout{"5", QStringLiteral("Звіт"), {{"3", "A"}}, {{"010", QStringLiteral("Доходи"), true, {}}}};
    const fs::path scratch = fs::path(dir_.path().toStdString()) / "scratch";
    fs::create_directories(scratch);
    ASSERT_TRUE(TemplateBuilder(layout).save(scratch / "f5.docx").ok());
    const DocxConversion toDoc = convertWithOffice(scratch / "f5.docx", dbFolder(), "doc", {}, std::chrono::minutes(2));
    ASSERT_EQ(toDoc.error, QString()) << toDoc.error.toStdString();
    ASSERT_FALSE(isDocxPackage(toDoc.output));

    request_.attributes = {{QStringLiteral("Назва організації"), QStringLiteral("ТОВ Зоря"), "1"}};
    request_.forms = {makeForm(7, "5", 0, gridWithRows({{QStringLiteral("Доходи"), "010", "12.5"}}, 1))};
    int busyCalls = 0;
    request_.progress = [&](int, int maximum) { busyCalls += maximum == 0; };
    auto document = run(toDoc.output);
    ASSERT_TRUE(document);
    EXPECT_EQ(result_.filledPath.filename(), "f5.docx");
    EXPECT_GT(busyCalls, 0) << "the window is given time while the converter works";
    EXPECT_TRUE(document->text().contains(QStringLiteral("ТОВ Зоря")));
    EXPECT_EQ(document->cellText(1, 3, 3), "(12.50)");
}

}  // namespace
}  // namespace client::formulas
