// The main window "Вибір форми": it holds the ReportingContext (period, reporting type, local
// period, the four classifier choices, the selected form) and starts everything else. The show
// step reads the period, the local periods, the reporting types and the organisation; the form
// list shows the forms of the chosen reporting type or, after "Заповнені форми", the forms that
// hold values with their classifier IDs. Classifier IDs are looked up as they change (the
// expenditure classification only among entries valid at the period date), names when their
// field is left. Changing the local period deletes every stored value, after two questions.
//
// Commands of other subsystems plug in through hooks; a button whose hook is not set is disabled.
#pragma once

#include <functional>
#include <memory>

#include <QComboBox>
#include <QDate>
#include <QMainWindow>

#include "client/data/reporting_context.h"

class QBoxLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace client::data {
class SorgModel;
}

namespace client::shell {

class ClientApplication;
class TVidatki_List_Form;

// The period box tells when its list is about to drop down.
class PeriodComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
signals:
    void aboutToDropDown();
};

class TMain_Form : public QMainWindow, public client::data::ReportingSelection {
    Q_OBJECT
public:
    explicit TMain_Form(ClientApplication& app);
    ~TMain_Form() override;

    // The show step (also rerun after a return of reporting and a structure update).
    void refresh();

    // ReportingSelection: what the data-entry window and the control runs read.
    client::data::ReportingContext reportingContext() const override;
    void redoClassifierLookups() override;

    enum Family { Expenditure = 1, Fund = 2, Order = 3, Money = 1000 };
    // Sets an ID field and looks it up (also when the text does not change).
    void setClassifierId(Family family, const QString& id);
    void lookupById(Family family);
    void lookupByName(Family family);
    void showClassifierList(Family family);

    void reportingTypeChosen();
    void periodChanged();
    void openDataEntry();
    void showFilledForms();
    void runInterFormControl();
    void openInstruction();
    bool isFilledFormsView() const { return is_filled_view_; }

    // How modal windows are shown (exec by default; tests answer them).
    std::function<int(QDialog&)> run_modal;
    // Opens a document in the desktop's default application; false when that failed.
    std::function<bool(const QString&)> open_document;
    // Commands that later work fills in.
    std::function<void()> on_inter_form_control, on_transfer, on_return, on_structure_update, on_internet;
    void updateHookButtons();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Group {
        QLineEdit* id = nullptr;
        QLineEdit* name = nullptr;
        QPushButton* list = nullptr;
        qint64* code = nullptr;
    };
    Group& group(Family family);
    // The window's parts, top to bottom; each connects its buttons.
    QBoxLayout* buildTopPanel(QWidget* central);
    QWidget* buildSorgGrid(QWidget* central);
    QBoxLayout* buildTypePanel(QWidget* central);
    QWidget* buildFormList(QWidget* central);
    QWidget* buildClassifierPanel(QWidget* central);
    QBoxLayout* buildBottomRow(QWidget* central);
    void connectFields();
    // A slot that runs `handler` inside guarded(), and one that runs a hook when it is set.
    std::function<void()> guardedSlot(std::function<void()> handler);
    std::function<void()> hookSlot(std::function<void()> TMain_Form::*hook);
    int runModal(QDialog& dialog);
    void setListView(bool filled);
    void formListChanged(QTreeWidgetItem* current);
    QTreeWidgetItem* selectedForm() const;
    void setPeriodText(const QString& text);
    void restorePeriod();
    void sorgKey(QKeyEvent* event);
    void cancelEmptyInsertedRow();

    ClientApplication& app_;
    client::data::ReportingContext ctx_;
    QDate period_date_;
    bool is_filled_view_ = false;
    bool is_setting_period_ = false;
    bool is_filling_list_ = false;
    int remembered_period_index_ = -1;
    int inserted_sorg_row_ = -1;   // a row added in the organisation grid, until the grid is left
    QString accepted_period_;

    QLabel* period_ = nullptr;               // Label7
    QWidget* period_panel_ = nullptr;
    PeriodComboBox* period_box_ = nullptr;   // ComboBox1
    QComboBox* type_box_ = nullptr;          // ComboBox2
    QTableView* sorg_grid_ = nullptr;        // dbgSorg
    std::unique_ptr<client::data::SorgModel> sorg_model_;
    QTreeWidget* list_ = nullptr;            // ListView1
    QWidget* classifier_panel_ = nullptr;
    QLineEdit* parent2_ = nullptr;           // Edit10
    Group expenditure_, fund_, order_, money_;
    QPushButton *update_button_ = nullptr, *transfer_button_ = nullptr, *internet_button_ = nullptr,
                *return_button_ = nullptr, *control_button_ = nullptr;
};

}  // namespace client::shell
