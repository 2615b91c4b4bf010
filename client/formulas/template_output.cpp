// The run: copy the template (converting an old-format one), replace the placeholders in
// their fixed order (a value may itself hold a later placeholder's text and is then replaced
// too, as the word processor did), fill every form, save. Filling by codes keeps a cursor:
// each row's "@code@" is searched forward from where the previous row ended, wrapping to the
// start, so a group whose forms reuse row codes in successive tables fills each table with
// its own form as long as the tables stand in the order of the form numbers.
//
// The value walk of a row moves one table cell to the right per grid column after the key
// column. It never leaves the row of the code: a template row shorter than the grid would
// otherwise spill values into the next row's captions.

#include "client/formulas/template_output.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <system_error>

#include "client/formulas/docx_conversion.h"
#include "client/formulas/docx_document.h"
#include "client/formulas/docx_package.h"

namespace client::formulas {

namespace {

const QString kDisabledCell = QStringLiteral("*****");
const QString kValueMark = QStringLiteral("P#");
constexpr char16_t kEmDash = u'\u2014';   // 0x97 in code page 1251

// Forms whose templates are laid out by fixed cell positions instead of row codes.
constexpr int kFixedCellFormA = 234;
constexpr int kFixedCellFormB = 249;
constexpr int kFixedFirstRow = 3;
constexpr int kFixedFirstColumn = 4;
constexpr int kFixedLastLeftColumn = 8;   // columns 4-8 go to table 2, 9-14 to table 4
constexpr int kFixedLastColumn = 14;
constexpr int kFixedLeftTable = 2;
constexpr int kFixedRightTable = 4;
constexpr int kFixedRightColumnShift = 5;
constexpr int kFixedTotalRow = 62;
constexpr int kFixedTotalTableRow = 75;

// Grid rows first..last land at table row grid row + shift.
struct RowSection {
    int first;
    int last;
    int shift;
};
struct FixedLayout {
    int kodForm;
    RowSection left[3];    // table 2
    RowSection right[3];   // table 4
};
constexpr FixedLayout kFixedLayouts[] = {
    {kFixedCellFormB, {{5, 10, 1}, {11, 37, 3}, {38, 61, 5}}, {{5, 9, 2}, {10, 36, 4}, {37, 61, 6}}},
    {kFixedCellFormA, {{5, 14, 1}, {15, 41, 3}, {42, 61, 5}}, {{5, 12, 2}, {13, 39, 4}, {40, 61, 6}}},
};

const FixedLayout* fixedLayoutOf(int kodForm)
{
    for (const FixedLayout& layout : kFixedLayouts)
        if (layout.kodForm == kodForm)
            return &layout;
    return nullptr;
}

// Table row of grid row `row` in the left (table 2) or right (table 4) table; 0 = not written.
int fixedTableRow(const FixedLayout& layout, bool isRight, int row)
{
    if (row == kFixedFirstRow)
        return isRight ? 6 : 5;
    if (row == kFixedTotalRow)
        return kFixedTotalTableRow;
    for (const RowSection& section : isRight ? layout.right : layout.left)
        if (row >= section.first && row <= section.last)
            return row + section.shift;
    return 0;
}

void fillFixedCells(DocxDocument& document, const TemplateForm& form, const FixedLayout& layout,
                    std::vector<TemplateProblem>& problems)
{
    const int lastColumn = std::min(kFixedLastColumn, form.columnCount() - 1);
    for (int row = kFixedFirstRow; row < form.rowCount() && row <= kFixedTotalRow; ++row)
        for (int column = kFixedFirstColumn; column <= lastColumn; ++column) {
            const bool isRight = column > kFixedLastLeftColumn;
            const int tableRow = fixedTableRow(layout, isRight, row);
            if (tableRow == 0)
                continue;
            const int table = isRight ? kFixedRightTable : kFixedLeftTable;
            const int tableColumn = isRight ? column - kFixedRightColumnShift : column;
            if (!document.setCellText(table, tableRow, tableColumn, form.cell(column, row)))
                problems.push_back({TemplateProblem::Kind::MissingCell, form.nomerForm, {}, table, tableRow,
                                    tableColumn});
        }
}

bool isWritable(const QString& gridText)
{
    return !gridText.isEmpty() && gridText != kDisabledCell;
}

void fillByRowCodes(DocxDocument& document, const TemplateForm& form, const QLocale& locale,
                    std::vector<TemplateProblem>& problems, const std::function<void(int, int)>& progress)
{
    const int columnCount = form.columnCount();
    const int key = form.keyColumn;
    if (key < 1 || key >= columnCount) {
        problems.push_back({TemplateProblem::Kind::NoKeyColumn, form.nomerForm, {}, 0, 0, 0});
        return;
    }
    const int progressMaximum = std::max(0, form.rowCount() - 1);
    for (int row = 1; row < form.rowCount(); ++row) {
        if (progress)
            progress(row, progressMaximum);
        if (form.isHeaderRow(row))
            continue;
        bool hasValueCell = false;
        for (int column = key + 1; column < columnCount && !hasValueCell; ++column)
            hasValueCell = !form.isHeaderColumn(column) && form.cell(column, row) != kDisabledCell;
        const QString code = form.cell(key, row).trimmed();
        if (!hasValueCell || code.isEmpty())
            continue;
        if (!document.findWholeWord(u'@' + code + u'@')) {
            problems.push_back({TemplateProblem::Kind::RowCodeNotFound, form.nomerForm, code, 0, 0, 0});
            continue;
        }
        if (!document.selectionInTable()) {
            problems.push_back({TemplateProblem::Kind::RowNotInTable, form.nomerForm, code, 0, 0, 0});
            continue;
        }
        for (int column = key + 1; column < columnCount; ++column) {
            if (document.selectionAtRowEnd()) {
                for (int rest = column; rest < columnCount; ++rest)
                    if (isWritable(form.cell(rest, row))) {
                        problems.push_back({TemplateProblem::Kind::RowShortOfCells, form.nomerForm, code, 0, 0, 0});
                        break;
                    }
                break;
            }
            document.moveRightCell();
            const QString gridText = form.cell(column, row);
            if (gridText == kDisabledCell)
                continue;
            if (gridText.isEmpty()) {
                document.typeText(QString(QChar(kEmDash)));
                continue;
            }
            QString typed = formatTemplateValue(gridText, form.roundToWhole,
                                                form.integerCells.contains({column, row}), locale);
            const QString cellText = document.selectionText().trimmed();
            if (const qsizetype mark = cellText.indexOf(kValueMark); mark >= 0)
                typed = QString(cellText).replace(mark, kValueMark.size(), typed);
            document.typeText(typed);
        }
    }
    if (progress)
        progress(0, progressMaximum);
}

// Numbers of a group order numerically when both are numbers ("2" before "10").
bool formNumberLess(const QString& a, const QString& b)
{
    bool aIsNumber = false, bIsNumber = false;
    const qlonglong an = a.trimmed().toLongLong(&aIsNumber);
    const qlonglong bn = b.trimmed().toLongLong(&bIsNumber);
    if (aIsNumber && bIsNumber)
        return an < bn;
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

std::optional<QString> attribute(const std::vector<TemplateAttribute>& attributes, const char* sysName, bool wantsCode)
{
    const QString name = QString::fromUtf8(sysName);
    for (const TemplateAttribute& row : attributes)
        if (row.sysName == name)
            return wantsCode ? row.softKod : row.softName;
    return std::nullopt;
}

QString unlessZero(const QString& id, const QString& value)
{
    return id.trimmed() == QLatin1String("0") ? QString() : value;
}

}  // namespace

QString TemplateForm::cell(int column, int row) const
{
    if (row < 0 || row >= cells.size() || column < 0)
        return {};
    const QStringList& line = cells[row];
    return column < line.size() ? line[column] : QString();
}

int TemplateForm::columnCount() const
{
    qsizetype widest = 0;
    for (const QStringList& line : cells)
        widest = std::max(widest, line.size());
    return static_cast<int>(widest);
}

QString formatTemplateValue(const QString& gridText, int roundToWhole, bool isWholeNumberCell, const QLocale& locale)
{
    int decimals = 0;
    if (!isWholeNumberCell) {
        switch (roundToWhole) {
        case 0: decimals = 2; break;
        case 1: decimals = 0; break;
        case 2: decimals = 1; break;
        default: return gridText;
        }
    }
    QString normalized = gridText.trimmed();
    normalized.replace(u',', u'.');
    bool isNumber = false;
    const double value = QLocale::c().toDouble(normalized, &isNumber);
    if (!isNumber || !std::isfinite(value))
        return gridText;
    // Twelve decimals hold every digit a typed value has, so rounding the decimal text
    // rounds the value as typed (2.675 -> 2.68), not its binary neighbour.
    const QString exact = QString::number(std::fabs(value), 'f', 12);
    const qsizetype point = exact.indexOf(u'.');
    QString digits = exact.left(point) + exact.mid(point + 1, decimals);
    if (exact.at(point + 1 + decimals) >= u'5') {
        qsizetype i = digits.size() - 1;
        for (; i >= 0 && digits[i] == u'9'; --i)
            digits[i] = u'0';
        if (i < 0)
            digits.prepend(u'1');
        else
            digits[i] = QChar(digits[i].unicode() + 1);
    }
    QString text = digits.left(digits.size() - decimals);
    if (decimals > 0)
        text += locale.decimalPoint() + digits.right(decimals);
    const bool isZero = std::all_of(digits.begin(), digits.end(), [](QChar ch) { return ch == u'0'; });
    return value < 0 && !isZero ? u'-' + text : text;
}

std::vector<TemplatePlaceholder> templatePlaceholders(const std::vector<TemplateAttribute>& attributes,
                                                      const TemplatePeriod& period,
                                                      const TemplateClassifiers& classifiers)
{
    const char* const kName = "Назва організації";
    const char* const kActivity = "Вид економічної діяльності";
    const char* const kLegalForm = "Орг.-правова форма госп.";
    const char* const kTerritory = "Територія";
    const char* const kWorkers = "Середня кількість працівників";
    const char* const kBoss = "ПІБ керівника (для виводу в шаблон)";
    const char* const kAccountant = "ПІБ бухгалтера (для виводу в шаблон)";
    const char* const kAddress = "Адреса, телефон";
    auto name = [&](const char* sys) { return attribute(attributes, sys, false); };
    auto code = [&](const char* sys) { return attribute(attributes, sys, true); };
    auto fixed = [](const char* text) { return std::optional<QString>(QString::fromUtf8(text)); };

    const QDate& date = period.date;
    auto datePart = [&](auto make) { return date.isValid() ? std::optional<QString>(make()) : std::nullopt; };
    auto twoDigits = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    const auto year4 = datePart([&] { return QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')); });
    // The year before the period's, in four digits (the same as "20" + its last two digits
    // for every period from 2001 to 2100, and right for the others too).
    const auto previousYear =
        datePart([&] { return QStringLiteral("%1").arg(date.year() - 1, 4, 10, QLatin1Char('0')); });

    return {
        {"@name@", name(kName)},
        {"@SHORT_NAME_OBJ@", name(kName)},
        {"@edrpou@", code(kName)},
        {"@KOD_ZKPO@", code(kName)},
        {"@galuz@", fixed("")},
        {"@NAME_GALUZ@", fixed("")},
        {"@zkng@", fixed("")},
        {"@organ@", fixed("")},
        {"@spodu@", fixed("")},
        {"@dzm@", fixed("  ")},
        {"@mzm@", fixed("  ")},
        {"@yzm@", fixed("   ")},
        {"@nakaz_no@", fixed("")},
        {"@dial@", name(kActivity)},
        {"@KOD_KVED@", name(kActivity)},
        {"@kved@", code(kActivity)},
        {"@kopfg@", code(kLegalForm)},
        {"@n_kopfg@", name(kLegalForm)},
        {"@project@", fixed("")},
        {"@ter@", name(kTerritory)},
        {"@koatuu@", code(kTerritory)},
        {"@n_kfv@", fixed("")},
        {"@kfv@", fixed("")},
        {"@cnt_worker@", name(kWorkers)},
        {"@stan@", period.shownText},
        {"@kvartal@", period.quarterText},
        {"@year2@", year4},
        {"@boss@", name(kBoss)},
        {"@buh@", name(kAccountant)},
        {"@day@", datePart([&] { return twoDigits(date.day()); })},
        {"@DAY_DANPER@", datePart([&] { return QString::number(date.day()); })},
        {"@fin_date@", datePart([&] { return *year4 + QStringLiteral(" рік"); })},
        {"@month@", datePart([&] { return twoDigits(date.month()); })},
        {"@MONTH_DANPER@", datePart([&] { return QString::number(date.month()); })},
        {"@YEAR_DANPER@", previousYear},
        {"@year1@", previousYear},
        {"@year@", datePart([&] { return twoDigits(((date.year() % 100) + 100) % 100); })},
        {"@citi@", name(kAddress)},
        {"@klas@", unlessZero(classifiers.expenditureId, classifiers.expenditureId)},
        {"@fond@", unlessZero(classifiers.fundId, classifiers.fundName)},
        {"@kosh@", unlessZero(classifiers.moneyId, classifiers.moneyName)},
        {"@zam@", unlessZero(classifiers.orderId, classifiers.orderName)},
    };
}

void replaceTemplatePlaceholders(DocxDocument& document, const std::vector<TemplatePlaceholder>& placeholders)
{
    for (const TemplatePlaceholder& placeholder : placeholders)
        if (placeholder.value)
            document.replaceAll(placeholder.text, *placeholder.value);
}

void fillTemplateForm(DocxDocument& document, const TemplateForm& form, const QLocale& locale,
              std::vector<TemplateProblem>& problems, const std::function<void(int value, int maximum)>& progress)
{
    if (const FixedLayout* layout = fixedLayoutOf(form.kodForm))
        fillFixedCells(document, form, *layout, problems);
    else
        fillByRowCodes(document, form, locale, problems, progress);
}

TemplateOutputResult runTemplateOutput(const TemplateOutputRequest& request)
{
    namespace fs = std::filesystem;
    TemplateOutputResult result;
    const QString templateName = docxDisplayPath(request.templatePath);
    if (request.forms.empty()) {
        result.error = QStringLiteral("Немає форми для заповнення шаблону \"%1\".").arg(templateName);
        return result;
    }
    if (!request.period.date.isValid()) {
        result.error = QStringLiteral("Період \"%1\" не є датою; шаблон \"%2\" не заповнено.")
                           .arg(request.period.shownText, templateName);
        return result;
    }
    if (request.archiverFolder.empty()) {
        result.error = QStringLiteral("Не вказано папку архіватора, куди записується заповнений шаблон \"%1\".")
                           .arg(templateName);
        return result;
    }
    std::error_code ec;
    if (!fs::is_regular_file(request.templatePath, ec)) {
        result.error = QStringLiteral("Файл шаблону \"%1\" не знайдено.").arg(templateName);
        return result;
    }

    fs::path filled = request.archiverFolder / request.templatePath.filename();
    filled.replace_extension(".docx");
    DocxOpenResult opened;
    if (isDocxPackage(request.templatePath)) {
        opened = DocxDocument::openCopy(request.templatePath, filled);
    } else {
        const std::string extension = QString::fromStdString(request.templatePath.extension().string())
                                          .toLower().toStdString();
        if (extension == ".docx") {
            result.error = QStringLiteral("Файл шаблону \"%1\" пошкоджено: це не документ DOCX.").arg(templateName);
            return result;
        }
        // The old format is copied like any template first, so the converter reads a copy
        // in the archiver folder and the DB folder is never written.
        const fs::path copy = request.archiverFolder / request.templatePath.filename();
        if (fs::exists(copy, ec) && fs::equivalent(copy, request.templatePath, ec)) {
            result.error = QStringLiteral("Робоча копія шаблону \"%1\" збігається з самим шаблоном; "
                                          "вкажіть для неї іншу папку.")
                               .arg(templateName);
            return result;
        }
        fs::create_directories(request.archiverFolder, ec);
        fs::remove(copy, ec);
        if (!fs::copy_file(request.templatePath, copy, fs::copy_options::overwrite_existing, ec)) {
            result.error = QStringLiteral("Не вдалося скопіювати шаблон \"%1\" до \"%2\": %3")
                               .arg(templateName, docxDisplayPath(copy), QString::fromLocal8Bit(ec.message().c_str()));
            return result;
        }
        fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
        const DocxConversion conversion = convertToDocx(copy, request.archiverFolder, [&] {
            if (request.progress)
                request.progress(0, 0);
        });
        if (!conversion.error.isEmpty()) {
            result.error = conversion.error;
            return result;
        }
        filled = conversion.output;
        opened = DocxDocument::open(filled);
    }
    if (!opened.document) {
        result.error = opened.error;
        return result;
    }
    DocxDocument& document = *opened.document;

    replaceTemplatePlaceholders(document, templatePlaceholders(request.attributes, request.period, request.classifiers));

    std::vector<const TemplateForm*> order;
    for (const TemplateForm& form : request.forms)
        order.push_back(&form);
    std::stable_sort(order.begin(), order.end(), [](const TemplateForm* a, const TemplateForm* b) {
        return formNumberLess(a->nomerForm, b->nomerForm);
    });
    for (const TemplateForm* form : order)
        fillTemplateForm(document, *form, request.locale, result.problems, request.progress);

    if (const DocxStatus saved = document.save(); !saved.ok()) {
        result.error = saved.error;
        return result;
    }
    result.filledPath = filled;
    return result;
}

QString describeTemplateProblems(const std::vector<TemplateProblem>& problems)
{
    if (problems.empty())
        return {};
    QStringList lines{QStringLiteral("Шаблон заповнено не повністю:")};
    // Codes not found are many when a template belongs to another form: one line per form.
    std::map<QString, QStringList> missingCodes;
    QStringList order;
    for (const TemplateProblem& problem : problems)
        if (problem.kind == TemplateProblem::Kind::RowCodeNotFound) {
            if (!missingCodes.contains(problem.formNumber))
                order << problem.formNumber;
            missingCodes[problem.formNumber] << problem.rowCode;
        }
    for (const QString& form : order)
        lines << QStringLiteral("Форма № %1: у шаблоні немає рядків з кодами %2; їх значення не внесено.")
                     .arg(form, missingCodes[form].join(QStringLiteral(", ")));
    for (const TemplateProblem& problem : problems) {
        switch (problem.kind) {
        case TemplateProblem::Kind::RowCodeNotFound:
            break;
        case TemplateProblem::Kind::RowNotInTable:
            lines << QStringLiteral("Форма № %1: код рядка %2 стоїть у шаблоні поза таблицею; значення рядка не внесено.")
                         .arg(problem.formNumber, problem.rowCode);
            break;
        case TemplateProblem::Kind::RowShortOfCells:
            lines << QStringLiteral("Форма № %1: у рядку %2 шаблону бракує клітинок; частину значень не внесено.")
                         .arg(problem.formNumber, problem.rowCode);
            break;
        case TemplateProblem::Kind::NoKeyColumn:
            lines << QStringLiteral("Форма № %1 не має колонки з кодами рядків; її значення не внесено.")
                         .arg(problem.formNumber);
            break;
        case TemplateProblem::Kind::MissingCell:
            lines << QStringLiteral("Форма № %1: у шаблоні немає клітинки (таблиця %2, рядок %3, колонка %4).")
                         .arg(problem.formNumber)
                         .arg(problem.table)
                         .arg(problem.row)
                         .arg(problem.column);
            break;
        }
    }
    return lines.join(u'\n');
}

}  // namespace client::formulas
