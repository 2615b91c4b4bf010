#include "client/shell/ui/tmain_form.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QCollator>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "client/base/localized_message.h"
#include "client/base/settings_file.h"
#include "client/data/locale_format.h"
#include "client/data/sorg_model.h"
#include "client/data/tdm.h"
#include "client/data/ui/tinput_znach_form.h"
#include "client/shell/ui/client_application.h"
#include "client/shell/ui/guarded.h"
#include "client/shell/ui/tvidatki_forms.h"

using client::base::Button;
using client::base::DialogType;
using client::base::Messages;
using client::base::SettingsFile;
using client::base::TMsgDlgStyle;
using client::base::mrYes;
using client::base::msgDlgPreset;

namespace client::shell {
namespace {

using client::data::Query;

const QString kPeriodQuestion1 =
    QStringLiteral("За зміною періоду звітності будуть знищені всі дані, введені раніше в форми звітності! Продовжити?");
const QString kPeriodQuestion2 = QStringLiteral("Знищити всі дані?");
const QString kInstructionFile = QStringLiteral("Instrukcia_ROBOTA.doc");
const QColor kSorgBackground(153, 204, 204);   // 13421721
const QString kEmailSysName = QStringLiteral("E-Mail (обов`язкове заповнення)");

// The organisation grid's drawing: the name columns blue, the e-mail code hidden in the
// background colour, the mandatory e-mail row's name bold.
class SorgDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        using client::data::SorgModel;
        if (index.column() == SorgModel::SysName || index.column() == SorgModel::KodName)
            option->palette.setColor(QPalette::Text, Qt::blue);
        if (index.column() == SorgModel::KodName && index.data().toString() == QLatin1String("EMail"))
            option->palette.setColor(QPalette::Text, kSorgBackground);
        if (index.column() == SorgModel::SysName && index.data().toString() == kEmailSysName)
            option->font.setBold(true);
    }
};

QPushButton* button(const char* name, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QLineEdit* edit(const char* name, QWidget* parent, bool read_only, int width = 0)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(read_only);
    if (width > 0)
        e->setFixedWidth(width);
    return e;
}

}  // namespace

void PeriodComboBox::showPopup()
{
    emit aboutToDropDown();
    QComboBox::showPopup();
}

TMain_Form::TMain_Form(ClientApplication& app) : app_(app)
{
    setObjectName(QStringLiteral("TMain_Form"));
    setWindowTitle(QStringLiteral("Вибір форми"));
    // Taller than the 534 pixels of the old layout: the classifier groups stand in two rows
    // and the form list and the organisation grid keep room for several rows each.
    resize(801, 600);

    // Built top to bottom, which is also the order the keyboard's Tab walks.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->addLayout(buildTopPanel(central));
    layout->addWidget(buildSorgGrid(central), 1);   // shares the height with the form list
    layout->addLayout(buildTypePanel(central));
    layout->addWidget(buildFormList(central), 1);
    layout->addWidget(buildClassifierPanel(central));
    layout->addLayout(buildBottomRow(central));
    setCentralWidget(central);
    setListView(false);

    // Connected once the list has its columns, so laying it out runs no handler.
    connectFields();
    updateHookButtons();
    // The keyboard starts on the form list (the first button would take a Space as a command).
    list_->setFocus();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));

    // Main window creation: the workstation and the settings, before the data module exists.
    app_.readSettings();
}

std::function<void()> TMain_Form::guardedSlot(std::function<void()> handler)
{
    return [this, handler = std::move(handler)] { guarded(app_.messages, handler); };
}

std::function<void()> TMain_Form::hookSlot(std::function<void()> TMain_Form::*hook)
{
    return [this, hook] {
        if (this->*hook)
            guarded(app_.messages, [&] { (this->*hook)(); });
    };
}

// The period, the local period, the commands of the exchange, the instruction and the settings.
QBoxLayout* TMain_Form::buildTopPanel(QWidget* central)
{
    auto* top = new QHBoxLayout;
    auto* frame = new QGroupBox(central);
    auto* frame_row = new QHBoxLayout(frame);
    auto* caption = new QLabel(QStringLiteral("Форми на"), frame);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    period_ = new QLabel(frame);
    period_->setObjectName(QStringLiteral("Label7"));
    period_->setFont(bold);
    frame_row->addWidget(caption);
    frame_row->addWidget(period_);
    top->addWidget(frame);
    period_panel_ = new QWidget(central);
    period_panel_->setObjectName(QStringLiteral("PanelPeriod"));
    auto* period_row = new QHBoxLayout(period_panel_);
    period_row->setContentsMargins(0, 0, 0, 0);
    period_row->addWidget(new QLabel(QStringLiteral("Вибір періоду"), period_panel_));
    period_box_ = new PeriodComboBox(period_panel_);
    period_box_->setObjectName(QStringLiteral("ComboBox1"));
    period_box_->setEditable(true);
    period_box_->setInsertPolicy(QComboBox::NoInsert);
    period_box_->setMinimumWidth(110);
    period_row->addWidget(period_box_);
    top->addWidget(period_panel_);
    top->addStretch();
    update_button_ = button("BitBtn_Onovlennya", QStringLiteral("Оновлення структур"), central);
    transfer_button_ = button("BitBtn_Peredacha", QStringLiteral("Передача даних"), central);
    auto* instruction = button("BitBtn_Instrukcia", QStringLiteral("Інструкція"), central);
    auto* settings = button("BitBtn_Nastroyki", QStringLiteral("Настройки"), central);
    internet_button_ = button("BitBtn_Internet", QStringLiteral("Робота через Internet"), central);
    internet_button_->hide();   // shown when the settings name an FTP server (updateHookButtons)
    for (QPushButton* b : {update_button_, transfer_button_, instruction, settings, internet_button_})
        top->addWidget(b);

    connect(instruction, &QPushButton::clicked, this, guardedSlot([this] { openInstruction(); }));
    connect(settings, &QPushButton::clicked, this, [this] {
        app_.showSettingsDialog();
        refresh();
        updateHookButtons();
    });
    connect(update_button_, &QPushButton::clicked, this, hookSlot(&TMain_Form::on_structure_update));
    connect(transfer_button_, &QPushButton::clicked, this, hookSlot(&TMain_Form::on_transfer));
    connect(internet_button_, &QPushButton::clicked, this, hookSlot(&TMain_Form::on_internet));
    return top;
}

QWidget* TMain_Form::buildSorgGrid(QWidget* central)
{
    sorg_grid_ = new QTableView(central);
    sorg_grid_->setObjectName(QStringLiteral("dbgSorg"));
    sorg_grid_->horizontalHeader()->hide();
    sorg_grid_->verticalHeader()->hide();
    sorg_grid_->verticalHeader()->setDefaultSectionSize(20);
    sorg_grid_->setFrameShape(QFrame::Panel);
    sorg_grid_->setItemDelegate(new SorgDelegate(sorg_grid_));
    sorg_grid_->horizontalHeader()->setStretchLastSection(true);
    QPalette sorg_palette = sorg_grid_->palette();
    sorg_palette.setColor(QPalette::Base, kSorgBackground);
    sorg_palette.setColor(QPalette::AlternateBase, kSorgBackground);
    sorg_grid_->setPalette(sorg_palette);
    sorg_grid_->setMinimumHeight(110);
    sorg_grid_->installEventFilter(this);
    return sorg_grid_;
}

// The reporting type, the inter-form control and the filled forms.
QBoxLayout* TMain_Form::buildTypePanel(QWidget* central)
{
    auto* middle = new QHBoxLayout;
    auto* type_frame = new QGroupBox(QStringLiteral("Форма"), central);
    auto* type_row = new QHBoxLayout(type_frame);
    type_row->addWidget(new QLabel(QStringLiteral("Форма звітності"), type_frame));
    type_box_ = new QComboBox(type_frame);
    type_box_->setObjectName(QStringLiteral("ComboBox2"));
    type_box_->setMinimumWidth(200);
    type_row->addWidget(type_box_);
    middle->addWidget(type_frame);
    middle->addStretch();
    control_button_ = button("BitBtn_Mizhformovyi", QStringLiteral("Міжформовий контроль"), central);
    auto* filled = button("BitBtn_Zapovneni", QStringLiteral("Заповнені форми"), central);
    middle->addWidget(control_button_);
    middle->addWidget(filled);

    connect(filled, &QPushButton::clicked, this, guardedSlot([this] { showFilledForms(); }));
    connect(control_button_, &QPushButton::clicked, this, guardedSlot([this] { runInterFormControl(); }));
    return middle;
}

QWidget* TMain_Form::buildFormList(QWidget* central)
{
    list_ = new QTreeWidget(central);
    list_->setObjectName(QStringLiteral("ListView1"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHeaderLabels({QStringLiteral("Назва форми"), QStringLiteral("Номер форми"), QString(),
                            QStringLiteral("Код видатків"), QStringLiteral("Код фонду"), QStringLiteral("Код замовлення"),
                            QStringLiteral("Код коштів")});
    // Grid lines, and a selection that stays visible while the list has no focus.
    list_->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid #c0c0c0; border-bottom: 1px solid #c0c0c0; }"
                                        "QTreeView::item:selected { background: #3875d7; color: white; }"));
    return list_;
}

// Four groups in two rows. Side by side in one row each name had some 70 pixels at the window's
// size, too few for a classifier name.
QWidget* TMain_Form::buildClassifierPanel(QWidget* central)
{
    classifier_panel_ = new QWidget(central);
    classifier_panel_->setObjectName(QStringLiteral("PanelKlasifik"));
    auto* groups = new QGridLayout(classifier_panel_);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->setVerticalSpacing(2);
    int group_index = 0;
    auto make_group = [&](Family f, const QString& title, const char* id_name, const char* name_name,
                          const char* button_name, qint64* code) {
        Group& g = group(f);
        auto* box = new QGroupBox(title, classifier_panel_);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(4, 2, 4, 2);
        row->setSpacing(3);
        g.id = edit(id_name, box, false, 44);
        g.name = edit(name_name, box, true);
        g.list = button(button_name, QStringLiteral("..."), box);
        g.list->setFixedWidth(24);
        g.code = code;
        row->addWidget(g.id);
        row->addWidget(g.name, 1);
        if (f == Expenditure) {
            parent2_ = edit("Edit10", box, true, 36);
            row->addWidget(parent2_);
        }
        row->addWidget(g.list);
        groups->addWidget(box, group_index / 2, group_index % 2);
        ++group_index;
        g.name->installEventFilter(this);
        connect(g.list, &QPushButton::clicked, this, guardedSlot([this, f] { showClassifierList(f); }));
    };
    make_group(Expenditure, QStringLiteral("Код класифікації видатків"), "Edit3", "Edit4", "Button3", &ctx_.KodK);
    make_group(Fund, QStringLiteral("Вид фонду"), "Edit5", "Edit6", "Button4", &ctx_.KodF);
    make_group(Order, QStringLiteral("Вид замовлення"), "Edit7", "Edit8", "Button5", &ctx_.KodZ);
    make_group(Money, QStringLiteral("Вид коштів"), "Edit1", "Edit2", "Button6", &ctx_.KodG);
    return classifier_panel_;
}

// Data entry, the return of reporting, the version and "Закрити".
QBoxLayout* TMain_Form::buildBottomRow(QWidget* central)
{
    auto* bottom = new QHBoxLayout;
    auto* fill = button("BitBtn_Zapovnennya", QStringLiteral("Заповнення даними"), central);
    return_button_ = button("BitBtn_Povernennya", QStringLiteral("Повернення звітності"), central);
    bottom->addWidget(fill);
    bottom->addWidget(return_button_);
    bottom->addStretch();
    bottom->addWidget(new QLabel(QStringLiteral("Версія 6.5"), central));
    bottom->addStretch();
    auto* close_button = button("BitBtn_Zakryty", QStringLiteral("Закрити"), central);
    bottom->addWidget(close_button);

    connect(fill, &QPushButton::clicked, this, guardedSlot([this] { openDataEntry(); }));
    connect(return_button_, &QPushButton::clicked, this, hookSlot(&TMain_Form::on_return));
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);
    return bottom;
}

// The fields and lists whose changes the window follows.
void TMain_Form::connectFields()
{
    connect(type_box_, &QComboBox::activated, this, guardedSlot([this] { reportingTypeChosen(); }));
    connect(period_box_, &PeriodComboBox::aboutToDropDown, this, [this] {
        remembered_period_index_ = -1;
        for (int i = 0; i < period_box_->count(); ++i)
            if (period_box_->itemText(i) == period_box_->currentText())
                remembered_period_index_ = i;
    });
    connect(period_box_, &QComboBox::editTextChanged, this, [this] {
        if (!is_setting_period_)
            guarded(app_.messages, [&] { periodChanged(); });
    });
    for (Family f : {Expenditure, Fund, Order, Money})
        connect(group(f).id, &QLineEdit::textChanged, this, guardedSlot([this, f] { lookupById(f); }));
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) { formListChanged(current); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, guardedSlot([this] { openDataEntry(); }));
    // Leaving the organisation grid cancels a row added there and left empty.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        const auto inside = [this](QWidget* w) { return w && (w == sorg_grid_ || sorg_grid_->isAncestorOf(w)); };
        if (inside(old) && !inside(now))
            cancelEmptyInsertedRow();
    });
}

TMain_Form::~TMain_Form() = default;

void TMain_Form::updateHookButtons()
{
    const QString later = QStringLiteral("Ця команда буде доступна в наступній версії.");
    auto set = [&](QPushButton* b, const std::function<void()>& fn) {
        b->setEnabled(static_cast<bool>(fn));
        b->setToolTip(fn ? QString() : later);
    };
    set(update_button_, on_structure_update);
    set(transfer_button_, on_transfer);
    set(return_button_, on_return);
    set(internet_button_, on_internet);
    // The FTP window is reachable once the settings name a server.
    internet_button_->setVisible(!app_.state.settings.FTP_IP_Server.trimmed().isEmpty());
    set(control_button_, on_inter_form_control);
}

TMain_Form::Group& TMain_Form::group(Family family)
{
    switch (family) {
    case Expenditure:
        return expenditure_;
    case Fund:
        return fund_;
    case Order:
        return order_;
    case Money:
    default:
        return money_;
    }
}

int TMain_Form::runModal(QDialog& dialog) { return run_modal ? run_modal(dialog) : dialog.exec(); }

void TMain_Form::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Shown by the program, not restored from the task bar: a restore keeps the selection.
    if (!event->spontaneous())
        refresh();
}

void TMain_Form::closeEvent(QCloseEvent* event)
{
    deleteTemplateCopies(app_.state.settings.Kelpak_Dir);
    event->accept();
}

void TMain_Form::setPeriodText(const QString& text)
{
    is_setting_period_ = true;
    // The list, when dropped down, stands on the period shown rather than on its first date.
    if (const int index = period_box_->findText(text); index >= 0)
        period_box_->setCurrentIndex(index);
    period_box_->setEditText(text);
    is_setting_period_ = false;
    accepted_period_ = text;
}

void TMain_Form::refresh()
{
    client::data::TDM* dm = app_.dataModule();
    if (!dm)
        return;
    guarded(app_.messages, [&] {
        type_box_->setEnabled(true);
        Query& q = dm->Q1;
        q.setSql(QStringLiteral("Select * From Danper"));
        q.open();
        period_->setText(q.isEmpty() ? QString() : q.text(QStringLiteral("NACHALO")));
        period_date_ = q.isEmpty() ? QDate() : q.value(QStringLiteral("NACHALO")).toDate();
        ctx_.period_date = period_->text();
        ctx_.KodDanper = q.isEmpty() ? 0 : q.integer(QStringLiteral("KOD_DANPER"));

        is_setting_period_ = true;
        period_box_->clear();
        q.setSql(QStringLiteral("Select * From LocDanper"));
        q.open();
        for (q.first(); !q.eof(); q.next())
            period_box_->addItem(q.text(QStringLiteral("NACHALO")));
        is_setting_period_ = false;
        SettingsFile settings;
        settings.load(app_.state.ini_path);
        const QString stored = settings.value(QStringLiteral("LocPeriod"));
        // A period stored under another locale (or as ISO) is shown in this one's format.
        const QDate stored_date = client::data::parseDate(stored, dm->locale());
        setPeriodText(stored.isEmpty() ? period_->text()
                                       : stored_date.isValid() ? client::data::formatDate(stored_date, dm->locale()) : stored);
        remembered_period_index_ = period_box_->findText(period_box_->currentText());

        type_box_->clear();
        q.setSql(QStringLiteral("Select * From TYPE_ZVITNOST"));
        q.open();
        for (q.first(); !q.eof(); q.next())
            type_box_->addItem(q.text(QStringLiteral("NAME")));
        type_box_->setCurrentIndex(-1);

        q.setSql(QStringLiteral("Select * From SORG"));
        q.open();
        if (!sorg_model_) {
            sorg_model_ = std::make_unique<client::data::SorgModel>(dm->quSorg);
            sorg_model_->setErrorHandler([this](const QString& text) { app_.messages.error(text); });
            sorg_grid_->setModel(sorg_model_.get());
        }
        sorg_model_->refresh();
        // The attribute names show whole ("E-Mail (обов`язкове заповнення)" says the field is
        // mandatory); the value column gives up what they need beyond 200 pixels.
        sorg_grid_->resizeColumnToContents(0);
        const int names_width = std::max(200, sorg_grid_->columnWidth(0));
        sorg_grid_->setColumnWidth(0, names_width);
        sorg_grid_->setColumnWidth(1, std::max(250, 405 - (names_width - 200)));
        sorg_grid_->setColumnWidth(2, 77);
        sorg_grid_->setColumnWidth(3, 70);

        // The moves below do not check that the row is there: a missing row leaves the values
        // of the row the query stands on, as the organisation table has always been read.
        bool ok = false;
        q.locate(QStringLiteral("Sys_Name"), QStringLiteral("Kod_Obj"));
        ctx_.KodObj = q.isEmpty() ? 0 : q.text(QStringLiteral("SOFT_NAME")).trimmed().toLongLong(&ok);
        if (!ok) {
            q.close();
            return;   // no organisation code: the rest of the show step does not run
        }
        q.locate(QStringLiteral("Sys_Name"), QStringLiteral("Kod_Stan"));
        ctx_.KodStan = q.text(QStringLiteral("SOFT_NAME")).trimmed().toLongLong(&ok);
        if (!ok)
            throw client::data::DbError(QStringLiteral("'%1' is not a valid integer value").arg(q.text(QStringLiteral("SOFT_NAME"))),
                                        q.sql());
        q.locate(QStringLiteral("Sys_Name"), QStringLiteral("Форма фінансування"));
        type_box_->setCurrentIndex(type_box_->findText(q.text(QStringLiteral("SOFT_NAME"))));
        q.close();

        is_filling_list_ = true;
        list_->clear();
        is_filling_list_ = false;
        for (Family f : {Money, Expenditure, Fund, Order})
            setClassifierId(f, QStringLiteral("0"));
        reportingTypeChosen();
    });
}

void TMain_Form::reportingTypeChosen()
{
    client::data::TDM& dm = *app_.dataModule();
    const QString name = type_box_->currentText();
    Query& row = dm.qRow;
    row.setSql(QStringLiteral("Select * From TYPE_ZVITNOST Where Name = :Name"));
    row.setParam(QStringLiteral("Name"), name);
    row.open();
    ctx_.reporting_type_code = row.isEmpty() ? 0 : static_cast<int>(row.integer(QStringLiteral("KOD_TYPE_ZVITNOST")));
    row.close();
    const bool is_self_supporting = ctx_.reporting_type_code == 2;
    classifier_panel_->setVisible(!is_self_supporting);
    period_panel_->setVisible(is_self_supporting);

    QString sql = QStringLiteral("Select * From S_Form WHERE Kod_Danper = ") + QString::number(ctx_.KodDanper);
    if (!name.isEmpty())
        sql += QStringLiteral(" and Kod_Type_Zvitnost = ") + QString::number(ctx_.reporting_type_code);
    sql += QStringLiteral(" Order by Nomer_Form");
    Query& forms = dm.qForms;
    forms.setSql(sql);
    forms.open();
    setListView(false);
    is_filling_list_ = true;
    list_->clear();
    for (forms.first(); !forms.eof(); forms.next()) {
        if (forms.integer(QStringLiteral("kod_type_form")) == 3)
            continue;
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, forms.text(QStringLiteral("Name_Form")));
        item->setText(1, forms.text(QStringLiteral("Nomer_Form")));
        item->setText(2, forms.text(QStringLiteral("Kod_Form")));
    }
    forms.close();
    is_filling_list_ = false;
}

void TMain_Form::setListView(bool filled)
{
    is_filled_view_ = filled;
    const int form_widths[] = {600, 100, 0, 0, 0, 0, 0};
    const int filled_widths[] = {400, 100, 0, 50, 50, 50, 50};
    int widths[7];
    int others = 0;
    for (int c = 0; c < 7; ++c) {
        const int w = filled ? filled_widths[c] : form_widths[c];
        list_->setColumnHidden(c, w == 0);   // a hidden section has no size hint
        // A caption wider than its column ("Код замовлення" in 50 pixels) widens the column.
        widths[c] = w > 0 && c > 0 ? std::max(w, list_->header()->sectionSizeHint(c)) : w;
        if (c > 0)
            others += widths[c];
    }
    // The form name gives up what the widened captions took, so every column stays in view.
    const int room = list_->viewport()->width() - others;
    if (filled && room > 0)
        widths[0] = std::clamp(room, 200, widths[0]);
    for (int c = 0; c < 7; ++c)
        if (widths[c] > 0)
            list_->setColumnWidth(c, widths[c]);
}

void TMain_Form::restorePeriod()
{
    is_setting_period_ = true;
    if (remembered_period_index_ >= 0 && remembered_period_index_ < period_box_->count())
        period_box_->setCurrentIndex(remembered_period_index_);
    if (period_box_->currentText() != accepted_period_)
        period_box_->setEditText(accepted_period_);
    is_setting_period_ = false;
}

void TMain_Form::periodChanged()
{
    Messages& m = app_.messages;
    const TMsgDlgStyle& style = msgDlgPreset(1);
    for (const QString& question : {kPeriodQuestion1, kPeriodQuestion2}) {
        if (m.localized(question, QString(), DialogType::Warning, style, 0, Button::Yes | Button::No) != mrYes) {
            restorePeriod();
            return;
        }
    }
    const QString text = period_box_->currentText();
    SettingsFile settings;
    settings.load(app_.state.ini_path);
    settings.setValue(QStringLiteral("LocPeriod"), text);
    if (!settings.save(app_.state.ini_path))
        throw std::runtime_error(("cannot write " + app_.state.ini_path).toStdString());
    accepted_period_ = text;
    Query& q = app_.dataModule()->Q1;
    q.setSql(QStringLiteral("Delete from Znachenie"));
    q.execSql();
}

void TMain_Form::setClassifierId(Family family, const QString& id)
{
    Group& g = group(family);
    if (g.id->text() == id)
        guarded(app_.messages, [&] { lookupById(family); });
    else
        g.id->setText(id);   // textChanged runs the lookup
}

void TMain_Form::lookupById(Family family)
{
    Group& g = group(family);
    const QString id = g.id->text();
    if (id.isEmpty()) {
        g.name->clear();
        if (family == Expenditure)
            parent2_->clear();
        return;
    }
    client::data::TDM* dm = app_.dataModule();
    if (!dm)
        return;
    Query& q = dm->qRow;
    QString sql = QStringLiteral("Select * From Klasifik Where Kod_Parent = ") + QString::number(family) +
                  QStringLiteral(" and Id = :Id");
    if (family == Expenditure)
        sql += QStringLiteral(" and :Dt BETWEEN DT_Pochatok AND DT_Zakin");
    q.setSql(sql);
    q.setParam(QStringLiteral("Id"), id.trimmed());
    if (family == Expenditure)
        q.setParam(QStringLiteral("Dt"), period_date_);
    q.open();
    const bool found = !q.isEmpty();
    g.name->setText(found ? q.text(QStringLiteral("NAME")) : QString());
    g.name->setCursorPosition(0);   // a long name shows its beginning
    g.name->setToolTip(g.name->text());
    *g.code = found ? q.integer(QStringLiteral("KOD")) : 0;
    if (family == Expenditure)
        parent2_->setText(found ? q.text(QStringLiteral("KOD_PARENT_2")) : QString());
    q.close();
}

void TMain_Form::lookupByName(Family family)
{
    Group& g = group(family);
    if (g.name->text().isEmpty())
        return;
    Query& q = app_.dataModule()->qRow;
    q.setSql(QStringLiteral("Select * From Klasifik Where Kod_Parent = ") + QString::number(family) +
             QStringLiteral(" and Name = :Name"));
    q.setParam(QStringLiteral("Name"), g.name->text());
    q.open();
    const QString id = q.isEmpty() ? QString() : q.text(QStringLiteral("ID"));
    const qint64 kod = q.isEmpty() ? 0 : q.integer(QStringLiteral("KOD"));
    q.close();
    setClassifierId(family, id);
    *g.code = kod;
}

void TMain_Form::showClassifierList(Family family)
{
    TVidatki_List_Form* dialog = app_.vidatkiList();
    if (!dialog)
        return;
    Query& q = app_.dataModule()->qForms;
    QString sql = QStringLiteral("Select * From Klasifik Where Kod_Parent = ") + QString::number(family);
    if (family == Expenditure)
        sql += QStringLiteral(" and :Dt BETWEEN DT_Pochatok AND DT_Zakin");
    q.setSql(sql + QStringLiteral(" Order By Name"));
    if (family == Expenditure)
        q.setParam(QStringLiteral("Dt"), period_date_);
    q.open();
    std::vector<TVidatki_List_Form::Entry> entries;
    for (q.first(); !q.eof(); q.next())
        entries.push_back({q.text(QStringLiteral("ID")), q.text(QStringLiteral("NAME")), q.text(QStringLiteral("KOD")),
                           q.text(QStringLiteral("KOD_PARENT_2"))});
    q.close();
    // The database orders names by their bytes, which puts "І", "Ї" and "Є" before "А"; the
    // accountant looks a name up in the Ukrainian alphabet.
    QCollator collator{QLocale(QLocale::Ukrainian, QLocale::Ukraine)};
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const auto& a, const auto& b) { return collator.compare(a.name, b.name) < 0; });
    const QString caption = family == Expenditure ? QStringLiteral("Словник видатків")
                            : family == Fund      ? QStringLiteral("Словник видів фонду")
                            : family == Order     ? QStringLiteral("Словник видів замовлення")
                                                  : QStringLiteral("Словник видів коштів");
    dialog->fill(caption, entries, family == Expenditure);
    // The list opens on the code already chosen: closing it after a look keeps that choice.
    const QString chosen = group(family).id->text().trimmed();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].id == chosen) {
            dialog->setCurrentRow(static_cast<int>(i) + 1);
            break;
        }
    runModal(*dialog);
    // However the dialog closed, its current row is the choice; an empty list changes nothing.
    if (const auto id = dialog->chosenId())
        setClassifierId(family, *id);
}

QTreeWidgetItem* TMain_Form::selectedForm() const
{
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void TMain_Form::formListChanged(QTreeWidgetItem* current)
{
    if (is_filling_list_ || !current)
        return;
    if (is_filled_view_) {
        setClassifierId(Expenditure, current->text(3));
        setClassifierId(Fund, current->text(4));
        setClassifierId(Order, current->text(5));
        setClassifierId(Money, current->text(6));
    } else {
        for (Family f : {Expenditure, Fund, Order, Money})
            setClassifierId(f, QStringLiteral("0"));
    }
}

void TMain_Form::openDataEntry()
{
    Messages& m = app_.messages;
    if (period_box_->currentText().isEmpty()) {
        m.warn(QStringLiteral("Не вибран період."));
        return;
    }
    QTreeWidgetItem* item = selectedForm();
    if (!item) {
        m.warn(QStringLiteral("Не вибрана форма."));
        return;
    }
    const struct {
        Family family;
        const char* what;
    } checks[] = {{Expenditure, "код класифікації видатків"}, {Fund, "вид фонду"}, {Order, "вид замовлення"}, {Money, "вид коштів"}};
    for (const auto& c : checks) {
        if (!group(c.family).name->text().isEmpty())
            continue;
        m.warn(QStringLiteral("Не вибран ") + QString::fromUtf8(c.what) +
               QStringLiteral(". Програма підставить значення \"НЕ ВКАЗАНО\"."));
        setClassifierId(c.family, QStringLiteral("0"));
    }
    Query& q = app_.dataModule()->qRow;
    q.setSql(QStringLiteral("Select * From S_Form Where Kod_Form = ") + QString::number(item->text(2).toLongLong()));
    q.open();
    const bool is_control_only = !q.isEmpty() && q.integer(QStringLiteral("Kod_Type_Form")) == 3;
    q.close();
    if (is_control_only) {
        m.inform(QStringLiteral("Дана форма призначена для контроля показників. Ввод даних неможливий."));
        return;
    }
    if (auto* entry = app_.dataEntryForm())
        runModal(*entry);
}

void TMain_Form::runInterFormControl()
{
    Messages& m = app_.messages;
    if (period_box_->currentText().isEmpty()) {
        m.plain(QStringLiteral("Введить період!"));
        return;
    }
    if (type_box_->currentText().isEmpty()) {
        m.plain(QStringLiteral("Введить форму звітності!"));
        return;
    }
    if (on_inter_form_control)
        on_inter_form_control();
}

void TMain_Form::showFilledForms()
{
    if (period_box_->currentText().isEmpty()) {
        app_.messages.warn(QStringLiteral("Вкажіть дату."));
        return;
    }
    type_box_->setCurrentIndex(-1);
    setListView(true);
    is_filling_list_ = true;
    list_->clear();
    client::data::TDM& dm = *app_.dataModule();
    Query& forms = dm.qForms;
    forms.setSql(QStringLiteral("Select Distinct Nomer_Form,Name_Form,Kod_Form,kod_K,Kod_F,Kod_Z,Kod_G From Znachenie Z,S_Form F "
                                "Where  Z.Kod_Form = F.Kod_Form and Z.Kod_Obj = ") +
                 QString::number(ctx_.KodObj) + QStringLiteral(" and Z.kod_Stan = ") + QString::number(ctx_.KodStan) +
                 QStringLiteral(" and Z.Kod_DanPer = ") + QString::number(ctx_.KodDanper) +
                 QStringLiteral(" Order By F.Nomer_Form"));
    forms.open();
    for (forms.first(); !forms.eof(); forms.next()) {
        Query& row = dm.qRow;
        row.setSql(QStringLiteral("Select * From S_Form Where Kod_Form = ") + QString::number(forms.integer(QStringLiteral("Kod_Form"))));
        row.open();
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, row.text(QStringLiteral("Name_Form")));
        item->setText(1, row.text(QStringLiteral("Nomer_Form")));
        item->setText(2, row.text(QStringLiteral("Kod_Form")));
        row.close();
        int column = 3;
        for (const char* field : {"Kod_K", "Kod_F", "Kod_Z", "Kod_G"}) {
            Query& k = dm.qFind;
            k.setSql(QStringLiteral("Select K.Id From Klasifik K Where K.Kod = ") +
                     QString::number(forms.integer(QString::fromLatin1(field))));
            k.open();
            item->setText(column++, k.isEmpty() ? QString() : k.text(QStringLiteral("Id")));
            k.close();
        }
    }
    forms.close();
    is_filling_list_ = false;
}

void TMain_Form::openInstruction()
{
    QStringList folders{QCoreApplication::applicationDirPath()};
    if (!app_.state.settings.Dir.isEmpty())
        folders << app_.state.settings.Dir;
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(kInstructionFile);
        if (!QFileInfo::exists(path))
            continue;
        const bool opened = open_document ? open_document(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        if (!opened)
            app_.messages.warn(QStringLiteral("Не вдалося відкрити документ ") + QDir::toNativeSeparators(path) +
                               QStringLiteral(": не знайдено програму для перегляду документів."));
        return;
    }
    app_.messages.warn(QStringLiteral("Не знайдено документ інструкції ") + kInstructionFile + QStringLiteral(" у папці ") +
                       QDir::toNativeSeparators(folders.first()) + QStringLiteral("."));
}

client::data::ReportingContext TMain_Form::reportingContext() const
{
    client::data::ReportingContext c = ctx_;
    c.local_period = period_box_->currentText();
    c.reporting_type = type_box_->currentText();
    c.id_k = expenditure_.id->text();
    c.id_f = fund_.id->text();
    c.id_z = order_.id->text();
    c.id_g = money_.id->text();
    if (QTreeWidgetItem* item = selectedForm()) {
        c.has_selected_form = true;
        c.selected_form = {item->text(0), item->text(1), item->text(2)};
    }
    return c;
}

void TMain_Form::redoClassifierLookups()
{
    for (Family f : {Expenditure, Fund, Order})
        lookupById(f);
}

void TMain_Form::cancelEmptyInsertedRow()
{
    const int row = inserted_sorg_row_;
    inserted_sorg_row_ = -1;
    if (!sorg_model_ || row < 0 || row >= sorg_model_->rowCount())
        return;
    for (int c = 0; c < sorg_model_->columnCount(); ++c)
        if (!sorg_model_->index(row, c).data().toString().isEmpty())
            return;
    sorg_model_->removeRows(row, 1);
}

void TMain_Form::sorgKey(QKeyEvent* event)
{
    if (!sorg_model_)
        return;
    if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier) {
        const int row = sorg_model_->rowCount();
        if (sorg_model_->insertRows(row, 1)) {
            inserted_sorg_row_ = row;
            sorg_grid_->setCurrentIndex(sorg_model_->index(row, client::data::SorgModel::SysName));
        }
        return;
    }
    const QModelIndex current = sorg_grid_->currentIndex();
    if (current.isValid() && app_.messages.ask(QStringLiteral("Видалити запис?")))
        sorg_model_->removeRows(current.row(), 1);
}

bool TMain_Form::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sorg_grid_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier) ||
            (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier)) {
            sorgKey(key);
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        for (Family f : {Expenditure, Fund, Order, Money})
            if (watched == group(f).name)
                guarded(app_.messages, [&] { lookupByName(f); });
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace client::shell
