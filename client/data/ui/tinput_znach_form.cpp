#include "client/data/ui/tinput_znach_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QVBoxLayout>

#include "client/data/tdm.h"
#include "client/data/ui/grid_view.h"

namespace client::data::ui {
namespace {

const QString kBudgetSuffix = QStringLiteral(" Бюджетна(грн.)");
const QString kSelfSupportingSuffix = QStringLiteral(" Госпрозрахункова(тис.грн.)");
const QString kNotYet = QStringLiteral("Ця команда буде доступна в наступній версії.");

// The edge of every handler: what the data layer throws becomes an error box.
template <class Fn>
bool guarded(client::base::Messages& messages, Fn&& fn)
{
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        messages.error(QString::fromUtf8(e.what()));
        return false;
    }
}

QLabel* named_label(const char* name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton* named_button(const char* name, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TInput_Znach_Form::TInput_Znach_Form(TDM& dm, client::base::Messages& messages, ReportingSelection& selection, QWidget* parent)
    : QDialog(parent), dm_(dm), messages_(messages), selection_(selection)
{
    setObjectName(QStringLiteral("TInput_Znach_Form"));
    setWindowTitle(QStringLiteral("Ввод / редагування данних"));
    resize(779, 553);
    setMinimumSize(221, 196);

    model_ = new GridModel(this);
    auto* top = new QGridLayout;
    auto caption = [&](const char* name, const QString& text, int row, int col) {
        QLabel* l = named_label(name, text, this);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        top->addWidget(l, row, col);
    };
    caption("Label6", QStringLiteral("Дата"), 0, 0);
    date_label_ = named_label("Label2", {}, this);
    top->addWidget(date_label_, 0, 1);
    caption("Label7", QStringLiteral("Підприємство"), 1, 0);
    organisation_label_ = named_label("Label3", {}, this);
    top->addWidget(organisation_label_, 1, 1, 1, 5);
    caption("Label8", QStringLiteral("Форма"), 2, 0);
    form_label_ = named_label("Label4", {}, this);
    form_label_->setWordWrap(true);
    top->addWidget(form_label_, 2, 1, 1, 5);
    caption("Label9", QStringLiteral("Класифікація видатків"), 3, 0);
    k_label_ = named_label("Label5", {}, this);
    top->addWidget(k_label_, 3, 1);
    caption("Label11", QStringLiteral("Вид фонду"), 3, 2);
    f_label_ = named_label("Label12", {}, this);
    top->addWidget(f_label_, 3, 3);
    caption("Label10", QStringLiteral("Вид замовлення"), 4, 0);
    z_label_ = named_label("Label13", {}, this);
    top->addWidget(z_label_, 4, 1);
    caption("Label14", QStringLiteral("Вид коштів"), 4, 2);
    g_label_ = named_label("Label15", {}, this);
    top->addWidget(g_label_, 4, 3);
    caption("Label17", QStringLiteral("Номер форми"), 3, 4);
    form_box_ = new QComboBox(this);
    form_box_->setObjectName(QStringLiteral("dblForm"));
    form_box_->setMaxVisibleItems(8);
    // The program sets the sheet (the template output walks a group); the user does not pick,
    // since a change of sheet drops what was typed without a question.
    form_box_->setEnabled(false);
    top->addWidget(form_box_, 3, 5);
    top->setColumnStretch(5, 1);
    auto* measure = named_label("Label1", {}, this);
    measure->hide();

    check_box_ = new QCheckBox(QStringLiteral("Контроль даних"), this);
    check_box_->setObjectName(QStringLiteral("CheckBox1"));
    check_box_->setEnabled(false);
    check_box_->hide();

    grid_ = new GridView(*model_, this);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ProgressBar1"));
    progress_->setMaximumHeight(8);
    progress_->setTextVisible(false);
    progress_->setValue(0);

    save_button_ = named_button("BitBtn1", QStringLiteral("Зберегти"), this);
    clear_button_ = named_button("BitBtn3", QStringLiteral("Очистити"), this);
    template_button_ = named_button("BitBtn6", QStringLiteral("Шаблон"), this);
    control_button_ = named_button("BitBtn7", QStringLiteral("Контроль"), this);
    control_hidden_ = named_button("BitBtn4", QStringLiteral("Контроль"), this);
    control_hidden_->hide();
    close_button_ = named_button("BitBtn2", QStringLiteral("Закрити"), this);
    for (QPushButton* b : {template_button_, control_button_, control_hidden_}) {
        b->setEnabled(false);
        b->setToolTip(kNotYet);
    }
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {save_button_, clear_button_, template_button_, control_button_})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(close_button_);

    status_ = new QStatusBar(this);
    status_->setObjectName(QStringLiteral("StatusBar1"));
    status_->setSizeGripEnabled(false);
    column_panel_ = named_label("StatusPanelColumn", QStringLiteral("Колонка:"), status_);
    row_panel_ = named_label("StatusPanelRow", QStringLiteral("Рядок:"), status_);
    template_panel_ = named_label("StatusPanelTemplate", QStringLiteral("Шаблон:"), status_);
    column_panel_->setMinimumWidth(100);
    row_panel_->setMinimumWidth(100);
    template_panel_->setMinimumWidth(150);
    status_->addWidget(column_panel_);
    status_->addWidget(row_panel_);
    status_->addWidget(template_panel_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(grid_, 1);
    layout->addWidget(progress_);
    layout->addLayout(buttons);
    layout->addWidget(status_);

    connect(grid_, &GridView::typed, this, [this] { DataChanged = true; });
    connect(grid_, &GridView::cellEntered, this, &TInput_Znach_Form::showCellStatus);
    connect(save_button_, &QPushButton::clicked, this, [this] { save(); });
    connect(clear_button_, &QPushButton::clicked, this, [this] { clearForm(); });
    connect(close_button_, &QPushButton::clicked, this, &QDialog::reject);
    auto run_control = [this] {
        if (control_handler_)
            guarded(messages_, [&] { control_handler_(*this); });
    };
    connect(control_button_, &QPushButton::clicked, this, run_control);
    connect(control_hidden_, &QPushButton::clicked, this, run_control);
    connect(template_button_, &QPushButton::clicked, this, [this] {
        if (template_handler_)
            guarded(messages_, [&] { template_handler_(*this); });
    });

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TInput_Znach_Form::setControlHandler(std::function<void(TInput_Znach_Form&)> handler)
{
    control_handler_ = std::move(handler);
    for (QPushButton* b : {control_button_, control_hidden_}) {
        b->setEnabled(static_cast<bool>(control_handler_));
        b->setToolTip(control_handler_ ? QString() : kNotYet);
    }
}

void TInput_Znach_Form::setTemplateHandler(std::function<void(TInput_Znach_Form&)> handler)
{
    template_handler_ = std::move(handler);
    template_button_->setEnabled(static_cast<bool>(template_handler_));
    template_button_->setToolTip(template_handler_ ? QString() : kNotYet);
}

bool TInput_Znach_Form::checkKontrol() const { return check_box_->isChecked(); }

void TInput_Znach_Form::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window restored from the task bar keeps what was typed; only the program's show builds.
    if (event->spontaneous())
        return;
    buildFromSelection();
    grid_->setFocus();
}

void TInput_Znach_Form::applyFormInfo(const FormInfo& info, const QString& nomer, const QString& name)
{
    QString label = QStringLiteral("№") + nomer + QStringLiteral("  ") + name;
    if (info.type_zvitnost == 1) {
        label += kBudgetSuffix;
        FormTypeZvitnost = 1;
    } else if (info.type_zvitnost == 2) {
        label += kSelfSupportingSuffix;
        FormTypeZvitnost = 2;
    }
    form_label_->setText(label);
    template_panel_->setText(QStringLiteral("Шаблон : ") + info.file_name2);
}

void TInput_Znach_Form::buildFromSelection()
{
    guarded(messages_, [&] {
        const ReportingContext ctx = selection_.reportingContext();
        CurrentKodForm = ctx.selected_form.kod_form;
        DataChanged = false;
        const qint64 kod_form = CurrentKodForm.toLongLong();

        Query& q = dm_.qForms;
        q.setSql(QStringLiteral("Select * From Sorg"));
        q.open();
        q.locate(QStringLiteral("Sys_Name"), QStringLiteral("Назва організації"));
        organisation_label_->setText(q.isEmpty() ? QString() : q.text(QStringLiteral("Soft_Name")));
        q.close();
        date_label_->setText(ctx.local_period);
        k_label_->setText(ctx.id_k);
        f_label_->setText(ctx.id_f);
        z_label_->setText(ctx.id_z);
        g_label_->setText(ctx.id_g);

        const FormInfo info = readFormInfo(dm_, kod_form);
        applyFormInfo(info, ctx.selected_form.nomer_form, ctx.selected_form.caption);

        if (info.kod_main_form) {
            Query& group = dm_.quTemp;
            group.setSql(QStringLiteral("Select * From S_Form Where Kod_Main_Form = ") + QString::number(*info.kod_main_form) +
                         QStringLiteral(" and Kod_Danper = ") + QString::number(ctx.KodDanper) +
                         QStringLiteral(" order by Nomer_Form"));
            group.open();
            main_form_code_ = info.kod_main_form;
            const QSignalBlocker block(form_box_);
            form_box_->clear();
            for (group.first(); !group.eof(); group.next())
                form_box_->addItem(group.text(QStringLiteral("Nomer_Form")));
            if (group.locate(QStringLiteral("KOD_FORM"), QString::number(kod_form)))
                form_box_->setCurrentText(group.text(QStringLiteral("NOMER_FORM")));
        } else {
            main_form_code_.reset();
            const QSignalBlocker block(form_box_);
            form_box_->clear();
        }
        buildGrid(kod_form, false);
    });
}

bool TInput_Znach_Form::selectGroupForm(const QString& nomer_form)
{
    Query& group = dm_.quTemp;
    if (!main_form_code_ || !group.isOpen() || !group.locate(QStringLiteral("NOMER_FORM"), nomer_form))
        return false;
    if (form_box_->currentText() != nomer_form) {
        const QSignalBlocker block(form_box_);
        form_box_->setCurrentText(nomer_form);
        rebuildForGroupRecord();
    }
    return true;
}

void TInput_Znach_Form::rebuildForGroupRecord()
{
    guarded(messages_, [&] {
        Query& group = dm_.quTemp;
        const qint64 kod_form = group.integer(QStringLiteral("KOD_FORM"));
        const QString nomer = group.text(QStringLiteral("NOMER_FORM"));
        const QString name = group.text(QStringLiteral("NAME_FORM"));
        CurrentKodForm = QString::number(kod_form);
        applyFormInfo(readFormInfo(dm_, kod_form), nomer, name);
        buildGrid(kod_form, true);
        grid_->setFocus();
    });
}

void TInput_Znach_Form::buildGrid(qint64 kod_form, bool is_group_change)
{
    const bool had_editable_cell = model_->grid().hasEditableCell;
    FormGrid g = buildFormGrid(dm_, kod_form);
    selection_.redoClassifierLookups();
    const ValueKeys keys = ValueKeys::of(kod_form, selection_.reportingContext());
    const std::optional<int> first_check = loadValues(dm_, keys, FormTypeZvitnost, g, dm_.locale().decimalPoint().at(0));
    if (is_group_change) {
        check_box_->setChecked(!first_check || *first_check != 0);
        g.hasEditableCell = had_editable_cell;
    } else {
        check_box_->setChecked(true);
        placeOnFirstEditableCell(g);
    }
    const CellPos start = g.current;
    model_->setGrid(std::move(g));
    grid_->applyStructure();
    grid_->sizeColumnsToTexts();
    if (!grid_->setCurrentCell(start))
        if (const auto first = model_->grid().firstEditableCell())
            grid_->setCurrentCell(*first);
}

ValueKeys TInput_Znach_Form::currentKeys()
{
    return ValueKeys::of(CurrentKodForm.toLongLong(), selection_.reportingContext());
}

void TInput_Znach_Form::showCellStatus(int col, int row)
{
    const FormGrid& g = model_->grid();
    column_panel_->setText(QStringLiteral("Колонка: ") + g.cell(col, 2));
    row_panel_->setText(QStringLiteral("Рядок: ") + g.cell(2, row));
}

void TInput_Znach_Form::setProgress(int position, int maximum)
{
    if (progress_->maximum() != maximum)
        progress_->setMaximum(std::max(maximum, 1));
    // A repaint per cell would cost more than the save; a step of one percent is enough to see.
    const int step = std::max(maximum / 100, 1);
    if (position == 0 || position == maximum || position % step == 0)
        progress_->setValue(position);
}

bool TInput_Znach_Form::save()
{
    bool is_saved = false;
    const bool went_through = guarded(messages_, [&] {
        selection_.redoClassifierLookups();
        const ValueKeys keys = currentKeys();
        const QChar separator = dm_.locale().decimalPoint().at(0);
        const SaveOutcome outcome = model_->update([&](FormGrid& g) {
            return saveValues(dm_, keys, FormTypeZvitnost, checkKontrol(), g, separator,
                              [this](int position, int maximum) { setProgress(position, maximum); });
        });
        if (outcome.problem) {
            grid_->setCurrentCell(outcome.problem->cell);
            if (outcome.problem->isWarning())
                messages_.warn(outcome.problem->message);
            else
                messages_.show(client::base::DialogType::Error, outcome.problem->message, client::base::Button::Yes);
            grid_->setFocus();   // the user goes on at the offending cell
            return;
        }
        DataChanged = false;
        progress_->setValue(0);
        messages_.inform(kSavedMessage);
        is_saved = true;
    });
    if (!went_through)
        progress_->setValue(0);
    return is_saved;
}

bool TInput_Znach_Form::clearForm()
{
    if (!messages_.ask(kClearQuestion))
        return false;
    return guarded(messages_, [&] {
        deleteStoredValues(dm_, currentKeys());
        model_->update([](FormGrid& g) { clearValueCells(g); });
    });
}

}  // namespace client::data::ui
