// The values of a form's cells between ZNACHENIE and the data-entry grid: loading, the
// validated save and clearing.
//
// A save either stores every value cell of the grid or changes nothing stored: validation runs
// over every cell before anything is written, and the delete of the form's old values and the
// inserts of the new ones run as one transaction, rolled back when any statement fails (the
// error then reaches the caller as a DbError; the grid keeps what the user typed).
//
// Loading divides by 1000 for reporting type 2 and saving multiplies back, so a value typed in
// thousands is stored in hryvnias like every other form. Stored texts use a point; the grid
// shows the workstation's decimal separator.
#pragma once

#include <functional>
#include <optional>

#include <QChar>
#include <QString>

#include "client/data/form_grid.h"
#include "client/data/reporting_context.h"

namespace client::data {

class TDM;

inline const QString kSavedMessage = QStringLiteral("Введені дані збережені.");
inline const QString kNotANumberMessage =
    QStringLiteral("Дані у цій клітинці не є коректними. Збереження даних припинено. Виправте помилку.");
inline const QString kClearQuestion = QStringLiteral("Ви впевнені, що бажаєте очистити форму?");

struct SaveProblem {
    enum class Kind { NotANumber, Negative, WholeCell, WholeForm, OneDecimal };
    Kind kind;
    CellPos cell;      // made current before the message
    QString message;
    // The not-a-number case is a warning with OK; the rule violations are errors with "Yes".
    bool isWarning() const { return kind == Kind::NotANumber; }
};

struct SaveOutcome {
    std::optional<SaveProblem> problem;   // the save stopped here, nothing stored changed
    int stored_count = 0;
};

// Called with (position, maximum) as the validation pass visits cells, and (0, maximum) at the end.
using SaveProgress = std::function<void(int, int)>;

// Reads the stored values into the grid. Returns the Check_Kontrol of the first value read, if any.
std::optional<int> loadValues(TDM& dm, const ValueKeys& keys, int type_zvitnost, FormGrid& grid, QChar separator);

// Validates the grid's value cells and, when all pass, replaces the form's stored values for
// the selection in one transaction. The grid is changed as the user would see it: commas turned
// into points, unreadable texts retried with the locale's separator, type-1 zeros blanked.
SaveOutcome saveValues(TDM& dm, const ValueKeys& keys, int type_zvitnost, bool check_kontrol, FormGrid& grid,
                       QChar separator, const SaveProgress& progress = {});

// Deletes the form's stored values for the selection.
void deleteStoredValues(TDM& dm, const ValueKeys& keys);
// Empties every cell outside the header rows and columns that is not disabled.
void clearValueCells(FormGrid& grid);

// The rule messages, as the save shows them.
QString negativeRowMessage(const QString& row_name);
QString wholeCellMessage(const QString& row_number);
QString wholeFormMessage();
QString oneDecimalMessage();

}  // namespace client::data
