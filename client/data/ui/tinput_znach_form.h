// The data-entry window "Ввод / редагування данних": one reporting form of the main window's
// selection as an editable grid, built afresh from the form's structure every time it is shown,
// with the stored values loaded, and the commands that work on the shown form: save, clear,
// and the hooks where in-form control and the template output plug in.
//
// State the control and template code read: CurrentKodForm, FormTypeZvitnost, DataChanged (set
// by every character typed, cleared when shown from the main window and by a save that went
// through), the grid itself and the form group in quTemp with dblForm on its current sheet.
#pragma once

#include <functional>
#include <optional>

#include <QDialog>

#include "client/base/messages.h"
#include "client/data/cell_values.h"
#include "client/data/grid_model.h"
#include "client/data/reporting_context.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace client::data {
class TDM;
}

namespace client::data::ui {

class GridView;

class TInput_Znach_Form : public QDialog {
    Q_OBJECT
public:
    TInput_Znach_Form(TDM& dm, client::base::Messages& messages, ReportingSelection& selection, QWidget* parent = nullptr);

    // The window's state.
    QString CurrentKodForm;
    int FormTypeZvitnost = 0;
    bool DataChanged = false;
    bool hasEditableCell() const { return model_->grid().hasEditableCell; }
    std::optional<qint64> mainFormCode() const { return main_form_code_; }
    bool checkKontrol() const;

    GridModel& gridModel() const { return *model_; }
    GridView& grid() const { return *grid_; }

    // The full build for the form selected in the main window (run each time the window is shown).
    void buildFromSelection();
    // Puts dblForm on the sheet with this form number; a change rebuilds the grid for that sheet
    // of the group (the template output walks the group this way). False when there is none.
    bool selectGroupForm(const QString& nomer_form);

    // "Зберегти": true when the values were stored.
    bool save();
    // "Очистити": true when the form was cleared.
    bool clearForm();

    // Where the later features plug in: while no handler is set, the button stays disabled.
    void setControlHandler(std::function<void(TInput_Znach_Form&)> handler);
    void setTemplateHandler(std::function<void(TInput_Znach_Form&)> handler);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildForGroupRecord();   // dblFormChange
    void applyFormInfo(const FormInfo& info, const QString& nomer, const QString& name);
    void buildGrid(qint64 kod_form, bool is_group_change);
    ValueKeys currentKeys();
    void showCellStatus(int col, int row);
    void setProgress(int position, int maximum);

    TDM& dm_;
    client::base::Messages& messages_;
    ReportingSelection& selection_;
    GridModel* model_;
    GridView* grid_;
    std::optional<qint64> main_form_code_;
    bool is_building_ = false;

    QLabel* date_label_;          // Label2
    QLabel* organisation_label_;  // Label3
    QLabel* form_label_;          // Label4
    QLabel* k_label_;             // Label5
    QLabel* f_label_;             // Label12
    QLabel* z_label_;             // Label13
    QLabel* g_label_;             // Label15
    QComboBox* form_box_;         // dblForm
    QCheckBox* check_box_;        // CheckBox1
    QStatusBar* status_;          // StatusBar1
    QLabel* column_panel_;
    QLabel* row_panel_;
    QLabel* template_panel_;
    QProgressBar* progress_;      // ProgressBar1
    QPushButton* save_button_;    // BitBtn1
    QPushButton* clear_button_;   // BitBtn3
    QPushButton* template_button_;// BitBtn6
    QPushButton* control_button_; // BitBtn7
    QPushButton* control_hidden_; // BitBtn4
    QPushButton* close_button_;   // BitBtn2
    std::function<void(TInput_Znach_Form&)> control_handler_;
    std::function<void(TInput_Znach_Form&)> template_handler_;
};

}  // namespace client::data::ui
