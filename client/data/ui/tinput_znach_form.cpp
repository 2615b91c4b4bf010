#include "client/data/ui/tinput_znach_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>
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
    setWindowTitle(QStringLiteral("Введення / редагування даних"));
    // A large form wants the whole screen: the window can be maximised, and the grid takes the room.
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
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
    // Enabled for a group of sheets; a change asks first when something typed is not saved.
    form_box_->setEnabled(false);
    top->addWidget(form_box_, 3, 5);
    top->setColumnStretch(5, 1);
    for (QLabel* l : {k_label_, f_label_, z_label_, g_label_})
        l->setWordWrap(true);   // a long classifier name wraps instead of widening the window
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
    export_button_ = named_button("BtnExport", QStringLiteral("Експорт"), this);
    export_button_->setToolTip(QStringLiteral("Зберегти значення форми для електронних таблиць (XLSX або CSV)"));
    print_button_ = named_button("BtnPrint", QStringLiteral("Друк"), this);
    print_button_->setToolTip(QStringLiteral("Попередній перегляд, друк і збереження у PDF"));
    for (QPushButton* b : {template_button_, control_button_, control_hidden_}) {
        b->setEnabled(false);
        b->setToolTip(kNotYet);
    }
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {save_button_, clear_button_, template_button_, control_button_})
        buttons->addWidget(b);
    buttons->addWidget(export_button_);
    buttons->addWidget(print_button_);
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
    connect(export_button_, &QPushButton::clicked, this, [this] {
        const QString path = choose_export_path
                                 ? choose_export_path()
                                 : QFileDialog::getSaveFileName(this, QStringLiteral("Експорт форми"),
                                                                QDir::home().filePath(QStringLiteral("forma.xlsx")),
                                                                QStringLiteral("Електронна таблиця (*.xlsx);;CSV (*.csv)"));
        if (path.isEmpty())
            return;
        if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
            exportCsv(path);
        else
            exportXlsx(path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".xlsx"));
    });
    connect(print_button_, &QPushButton::clicked, this, [this] { printPreview(); });
    connect(close_button_, &QPushButton::clicked, this, &QDialog::reject);
    connect(form_box_, &QComboBox::currentIndexChanged, this, &TInput_Znach_Form::userChangedSheet);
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
    grid_->delegate().shows_kopecks = FormTypeZvitnost == 1;   // budget forms are kept in hryvnias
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
        // The code with its name, so the user need not remember what "1" stands for.
        const auto code = [](const QString& id, const QString& name) {
            return name.isEmpty() ? id : id + QStringLiteral(" — ") + name;
        };
        k_label_->setText(code(ctx.id_k, ctx.name_k));
        f_label_->setText(code(ctx.id_f, ctx.name_f));
        z_label_->setText(code(ctx.id_z, ctx.name_z));
        g_label_->setText(code(ctx.id_g, ctx.name_g));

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
            form_box_->setEnabled(form_box_->count() >= 2);
        } else {
            main_form_code_.reset();
            const QSignalBlocker block(form_box_);
            form_box_->clear();
            form_box_->setEnabled(false);
        }
        shown_sheet_ = form_box_->currentText();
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
    shown_sheet_ = nomer_form;
    return true;
}

void TInput_Znach_Form::userChangedSheet(int index)
{
    const QString wanted = form_box_->itemText(index);
    if (wanted == shown_sheet_)
        return;
    Query& group = dm_.quTemp;
    if (!settleUnsavedTyping() || !group.isOpen() || !group.locate(QStringLiteral("NOMER_FORM"), wanted)) {
        const QSignalBlocker block(form_box_);
        form_box_->setCurrentText(shown_sheet_);
        return;
    }
    shown_sheet_ = wanted;
    rebuildForGroupRecord();
    DataChanged = false;   // the sheet shows what is stored
}

bool TInput_Znach_Form::settleUnsavedTyping()
{
    if (!DataChanged)
        return true;
    using client::base::Button;
    switch (messages_.show(client::base::DialogType::Confirmation, kUnsavedQuestion, Button::Yes | Button::No | Button::Cancel)) {
    case client::base::mrYes:
        return save();
    case client::base::mrNo:
        DataChanged = false;
        return true;
    default:
        return false;
    }
}

void TInput_Znach_Form::reject()
{
    if (settleUnsavedTyping())
        QDialog::reject();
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

FormTable TInput_Znach_Form::shownTable() const
{
    return formTable(model_->grid(),
                     {QStringLiteral("Підприємство: ") + organisation_label_->text(), QStringLiteral("Дата: ") + date_label_->text(),
                      QStringLiteral("Форма: ") + form_label_->text(),
                      QStringLiteral("Класифікація видатків: ") + k_label_->text(), QStringLiteral("Вид фонду: ") + f_label_->text(),
                      QStringLiteral("Вид замовлення: ") + z_label_->text(), QStringLiteral("Вид коштів: ") + g_label_->text()});
}

bool TInput_Znach_Form::exportCsv(const QString& path) { return exported(path, writeCsv); }

bool TInput_Znach_Form::exportXlsx(const QString& path) { return exported(path, writeXlsx); }

bool TInput_Znach_Form::exported(const QString& path, QString (*write)(const FormTable&, QChar, const QString&))
{
    const QString problem = write(shownTable(), dm_.locale().decimalPoint().at(0), path);
    if (!problem.isEmpty()) {
        messages_.error(problem);
        return false;
    }
    messages_.inform(QStringLiteral("Значення форми збережено у файлі ") + QDir::toNativeSeparators(path) + QStringLiteral("."));
    return true;
}

void TInput_Znach_Form::printPreview()
{
    QTextDocument document;
    fillDocument(document, shownTable());
    QPrintPreviewDialog preview(this);
    preview.setObjectName(QStringLiteral("FormPrintPreview"));
    preview.setWindowTitle(QStringLiteral("Друк форми"));
    preview.resize(1000, 780);
    preview.printer()->setPageOrientation(QPageLayout::Landscape);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&document](QPrinter* printer) { document.print(printer); });
    if (run_preview)
        run_preview(preview);
    else
        preview.exec();
}

}  // namespace client::data::ui
