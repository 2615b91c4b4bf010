#include "client/formulas/ui/template_command.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QProgressBar>
#include <QUrl>

#include "client/data/form_grid.h"
#include "client/data/locale_format.h"
#include "client/data/tdm.h"
#include "client/data/ui/tinput_znach_form.h"
#include "client/formulas/tdm_control_data.h"

namespace client::formulas::ui {
namespace {

using client::data::Query;

QString n(qint64 value) { return QString::number(value); }

// The file of the DB folder with this name, matched without regard to case as the tables are.
std::filesystem::path fileInFolder(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    for (const QString& entry : dir.entryList(QDir::Files))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return QFile::encodeName(dir.filePath(entry)).toStdString();
    return QFile::encodeName(dir.filePath(name)).toStdString();
}

QString idOrZero(const QString& id) { return id.trimmed().isEmpty() ? QStringLiteral("0") : id.trimmed(); }

}  // namespace

QList<QStringList> templateCells(const client::data::FormGrid& grid)
{
    QList<QStringList> cells;
    for (int r = 0; r < grid.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < grid.columnCount(); ++c)
            row << grid.cell(c, r);
        cells << row;
    }
    return cells;
}

TemplateSource templateSourceFor(client::data::TDM& dm, const client::data::ReportingContext& c,
                                 const std::filesystem::path& archiver_folder)
{
    TemplateSource source;
    Query& q = dm.qForms;
    q.setSql(QStringLiteral("Select * From S_Form Where Kod_Form = ") + n(c.selected_form.kod_form.toLongLong()));
    q.open();
    if (!q.isEmpty()) {
        source.file_name = q.text(QStringLiteral("File_Name2")).trimmed();
        source.round_to_whole = static_cast<int>(q.integer(QStringLiteral("RoundToWhole")));
    }
    q.close();
    TemplateOutputRequest& r = source.request;
    r.templatePath = fileInFolder(dm.databaseName(), source.file_name);
    r.archiverFolder = archiver_folder;
    r.locale = dm.locale();

    Query& sorg = dm.qRow;
    sorg.setSql(QStringLiteral("Select * From SORG "));
    sorg.open();
    for (sorg.first(); !sorg.eof(); sorg.next())
        r.attributes.push_back({sorg.text(QStringLiteral("SYS_NAME")), sorg.text(QStringLiteral("SOFT_NAME")),
                                sorg.text(QStringLiteral("SOFT_KOD"))});
    sorg.close();

    r.period.shownText = c.local_period;
    r.period.date = client::data::parseDate(c.local_period, dm.locale());
    if (r.period.date.isValid()) {
        // The period text can be typed, so it goes in as a parameter.
        Query& danper = dm.quDanper;
        danper.setSql(QStringLiteral("select PERIOD from LOCDANPER where NACHALO = :NACHALO"));
        danper.setParam(QStringLiteral("NACHALO"), r.period.date);
        danper.open();
        if (!danper.isEmpty())
            r.period.quarterText = danper.text(QStringLiteral("PERIOD"));
        danper.close();
    }

    r.classifiers.expenditureId = idOrZero(c.id_k);
    r.classifiers.fundId = idOrZero(c.id_f);
    r.classifiers.fundName = classifierName(dm, 2, c.KodF);
    r.classifiers.orderId = idOrZero(c.id_z);
    r.classifiers.orderName = classifierName(dm, 3, c.KodZ);
    r.classifiers.moneyId = idOrZero(c.id_g);
    r.classifiers.moneyName = classifierName(dm, 1000, c.KodG);
    return source;
}

TemplateForm templateFormFor(client::data::TDM& dm, qint64 kod_form, const QString& nomer_form, int round_to_whole,
                             const client::data::FormGrid& grid)
{
    TemplateForm form;
    form.kodForm = static_cast<int>(kod_form);
    form.nomerForm = nomer_form;
    form.roundToWhole = round_to_whole;
    form.cells = templateCells(grid);
    Query& q = dm.qFind;
    q.setSql(QStringLiteral("Select * From Disable_Cell Where Kod_Form = ") + n(kod_form) + QStringLiteral(" and Kod_Koord = 3"));
    q.open();
    if (!q.isEmpty())
        form.keyColumn = static_cast<int>(q.integer(QStringLiteral("NOMER_COL")));
    q.setSql(QStringLiteral("select d.nomer_col, d.nomer_row from disable_cell d where d.name_cell = \"IntegerCell\" and d.kod_form = ") +
             n(kod_form));
    q.open();
    for (q.first(); !q.eof(); q.next())
        form.integerCells.insert({static_cast<int>(q.integer(QStringLiteral("nomer_col"))),
                                  static_cast<int>(q.integer(QStringLiteral("nomer_row")))});
    q.close();
    return form;
}

bool openWithDesktop(const std::filesystem::path& file)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(file.string().c_str())));
}

TemplateOutputResult runTemplateCommand(const TemplateCommand& command, client::data::ui::TInput_Znach_Form& form,
                                        const client::data::ReportingContext& context)
{
    auto* bar = form.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    if (bar)
        bar->setValue(0);
    TemplateSource source = templateSourceFor(command.dm, context, command.archiver_folder);
    if (source.file_name.isEmpty()) {
        TemplateOutputResult none;
        none.error = QStringLiteral("Для форми №%1 не вказано файл шаблону.").arg(context.selected_form.nomer_form);
        command.messages.error(none.error);
        return none;
    }
    TemplateOutputRequest& request = source.request;

    // A group is filled sheet by sheet: each sheet is shown, which rebuilds the grid from its
    // stored values, and read from the grid.
    Query& group = command.dm.quTemp;
    std::vector<std::pair<qint64, QString>> sheets;
    if (form.mainFormCode() && group.isOpen() && group.recordCount() >= 2)
        for (group.first(); !group.eof(); group.next())
            sheets.emplace_back(group.integer(QStringLiteral("KOD_FORM")), group.text(QStringLiteral("NOMER_FORM")));
    if (sheets.empty()) {
        request.forms.push_back(templateFormFor(command.dm, form.CurrentKodForm.toLongLong(),
                                                context.selected_form.nomer_form, source.round_to_whole,
                                                form.gridModel().grid()));
    } else {
        for (const auto& [kod, nomer] : sheets) {
            if (!form.selectGroupForm(nomer))
                continue;
            QApplication::processEvents();
            request.forms.push_back(templateFormFor(command.dm, kod, nomer, source.round_to_whole, form.gridModel().grid()));
        }
    }
    request.progress = [bar](int value, int maximum) {
        if (bar) {
            bar->setRange(0, std::max(0, maximum));
            bar->setValue(value);
        }
        QApplication::processEvents();
    };

    TemplateOutputResult result = runTemplateOutput(request);
    if (bar)
        bar->setValue(0);
    if (!result.error.isEmpty()) {
        command.messages.error(result.error);
        return result;
    }
    if (!result.problems.empty())
        command.messages.warn(describeTemplateProblems(result.problems));
    const DocumentOpener open = command.open ? command.open : DocumentOpener(openWithDesktop);
    if (!open(result.filledPath))
        command.messages.error(QStringLiteral("Не вдалося відкрити документ ") +
                               QFile::decodeName(result.filledPath.string().c_str()));
    return result;
}

std::function<void(client::data::ui::TInput_Znach_Form&)> templateHandler(
    client::data::TDM& dm, client::base::Messages& messages, client::data::ReportingSelection& selection,
    std::function<std::filesystem::path()> archiver_folder, DocumentOpener open)
{
    return [&dm, &messages, &selection, archiver_folder, open](client::data::ui::TInput_Znach_Form& form) {
        runTemplateCommand({dm, messages, archiver_folder(), open}, form, selection.reportingContext());
    };
}

}  // namespace client::formulas::ui
