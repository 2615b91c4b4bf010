#pragma once

// The template output of a reporting form: the form's word-processor template is copied to
// the archiver folder, its placeholders get the organisation's attributes and the period's
// dates, the grid's values are written into its tables, and the filled copy is saved for the
// desktop's application to open. The inputs are plain values the data-entry window collects;
// nothing here reads the database. A template is never changed, only its copy.

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QDate>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace client::formulas {

class DocxDocument;

// One SORG row.
struct TemplateAttribute {
    QString sysName;    // SYS_NAME, the attribute's name ("Назва організації", ...)
    QString softName;   // SOFT_NAME, its value
    QString softKod;    // SOFT_KOD, its code
};

struct TemplatePeriod {
    QString shownText;     // the local period as the window shows it ("@stan@")
    QString quarterText;   // LocDANPER.PERIOD of that period ("@kvartal@"); empty when it has none
    QDate date;            // the local period read as a date in the workstation's format
};

// The classifier choices of the main window as its fields show them.
struct TemplateClassifiers {
    QString expenditureId;   // Edit3
    QString fundId;          // Edit5
    QString fundName;        // Edit6
    QString moneyId;         // Edit1
    QString moneyName;       // Edit2
    QString orderId;         // Edit7
    QString orderName;       // Edit8
};

// One form's grid as the data-entry window holds it: row 0 and column 0 are the marker lanes
// ("1" marks a header column in row 0 and a header row in column 0), "*****" a disabled cell.
struct TemplateForm {
    int kodForm = 0;                            // KOD_FORM; 234 and 249 go to fixed table cells
    QString nomerForm;                          // NOMER_FORM: orders a group, names the form in messages
    int roundToWhole = 0;                       // S_FORM.RoundToWhole: 0 "0.00", 1 "0", 2 "0.0", else as typed
    int keyColumn = 0;                          // grid column holding the row codes (DISABLE_CELL Kod_Koord 3)
    QList<QStringList> cells;                   // cells[row][column], ragged rows allowed
    std::set<std::pair<int, int>> integerCells; // (column, row) of the "IntegerCell" cells: always "0"

    QString cell(int column, int row) const;
    int rowCount() const { return static_cast<int>(cells.size()); }
    int columnCount() const;
    bool isHeaderRow(int row) const { return cell(0, row) == QLatin1String("1"); }
    bool isHeaderColumn(int column) const { return cell(column, 0) == QLatin1String("1"); }
};

struct TemplateOutputRequest {
    std::filesystem::path templatePath;     // the form's template in the DB folder (S_FORM.File_Name2)
    std::filesystem::path archiverFolder;   // Kelpak_Dir: the filled copy goes there
    std::vector<TemplateAttribute> attributes;   // every SORG row
    TemplatePeriod period;
    TemplateClassifiers classifiers;
    std::vector<TemplateForm> forms;        // the shown form, or every form of its group; filled in
                                            // the order of their numbers
    QLocale locale;                         // decimal separator of the written values
    // Optional: called per grid row (value of maximum), and with (0, 0) while an old-format
    // template is converted (busy, amount unknown); the window may process its events there.
    std::function<void(int value, int maximum)> progress;
};

// Something the template had no place for; the run goes on and the caller reports them once.
struct TemplateProblem {
    enum class Kind {
        RowCodeNotFound,   // no "@code@" for a row that has values: the row is skipped
        RowNotInTable,     // "@code@" stands outside a table: the row is skipped
        RowShortOfCells,   // the template row ends before the grid's values do
        NoKeyColumn,       // the form has no key column: nothing of it is written
        MissingCell,       // a fixed cell (forms 234, 249) the template's tables lack
    };
    Kind kind = Kind::RowCodeNotFound;
    QString formNumber;
    QString rowCode;
    int table = 0;   // MissingCell: the cell, all from 1
    int row = 0;
    int column = 0;
};

struct TemplateOutputResult {
    std::filesystem::path filledPath;       // the saved copy (a .docx) when `error` is empty
    QString error;                          // the run failed; the text names the file and why
    std::vector<TemplateProblem> problems;  // filled, but these rows or cells found no place
};

TemplateOutputResult runTemplateOutput(const TemplateOutputRequest& request);

// One message listing the problems of a run, for the window to show once at the end.
QString describeTemplateProblems(const std::vector<TemplateProblem>& problems);

// The building blocks of the run, for callers that hold an open document.

struct TemplatePlaceholder {
    QString text;                   // e.g. "@name@"
    std::optional<QString> value;   // none: the attribute row is missing, the text stays
};
// Every placeholder in replacement order with its value.
std::vector<TemplatePlaceholder> templatePlaceholders(const std::vector<TemplateAttribute>& attributes,
                                                      const TemplatePeriod& period,
                                                      const TemplateClassifiers& classifiers);
void replaceTemplatePlaceholders(DocxDocument& document, const std::vector<TemplatePlaceholder>& placeholders);

// Writes one form's values by its row codes, or into the fixed cells of forms 234 and 249.
void fillTemplateForm(DocxDocument& document, const TemplateForm& form, const QLocale& locale,
              std::vector<TemplateProblem>& problems,
              const std::function<void(int value, int maximum)>& progress = {});

// A grid value as the template shows it: with the decimals of the form's rule (none for a
// whole-number cell), rounded half away from zero, the locale's decimal separator, no
// grouping. A text that is not a number, or a form without a rule, is shown as typed.
QString formatTemplateValue(const QString& gridText, int roundToWhole, bool isWholeNumberCell,
                            const QLocale& locale);

}  // namespace client::formulas
