#pragma once

// "Шаблон" of the data-entry window: the request for the template output built from the data
// module and the window's grid (every sheet of a form group in the order of their numbers, each
// rebuilt from its stored values), the run, one message for what found no place, and the filled
// copy opened in the desktop's application for the document type.

#include <filesystem>
#include <functional>

#include <QString>

#include "client/base/messages.h"
#include "client/data/reporting_context.h"
#include "client/formulas/template_output.h"

namespace client::data {
class TDM;
class FormGrid;
}
namespace client::data::ui {
class TInput_Znach_Form;
}

namespace client::formulas::ui {

// The grid as the template output reads it: cells[row][column], marker lanes included.
QList<QStringList> templateCells(const client::data::FormGrid& grid);

// The parts of the request that come from the tables: the template file and format rule of the
// selected form, SORG, the local period and its quarter, the classifier choices.
struct TemplateSource {
    TemplateOutputRequest request;   // without forms
    QString file_name;               // S_FORM.File_Name2; empty when the form has no template
    int round_to_whole = 0;          // S_FORM.RoundToWhole of the selected form, for every form filled
};
TemplateSource templateSourceFor(client::data::TDM& dm, const client::data::ReportingContext& context,
                                 const std::filesystem::path& archiver_folder);
// One form's grid with its key column and whole-number cells.
TemplateForm templateFormFor(client::data::TDM& dm, qint64 kod_form, const QString& nomer_form, int round_to_whole,
                             const client::data::FormGrid& grid);

using DocumentOpener = std::function<bool(const std::filesystem::path& file)>;
// QDesktopServices: the desktop's default application for the file.
bool openWithDesktop(const std::filesystem::path& file);

struct TemplateCommand {
    client::data::TDM& dm;
    client::base::Messages& messages;
    std::filesystem::path archiver_folder;   // Kelpak_Dir
    DocumentOpener open;                     // empty: openWithDesktop
};
TemplateOutputResult runTemplateCommand(const TemplateCommand& command, client::data::ui::TInput_Znach_Form& form,
                                        const client::data::ReportingContext& context);

std::function<void(client::data::ui::TInput_Znach_Form&)> templateHandler(
    client::data::TDM& dm, client::base::Messages& messages, client::data::ReportingSelection& selection,
    std::function<std::filesystem::path()> archiver_folder, DocumentOpener open = {});

}  // namespace client::formulas::ui
