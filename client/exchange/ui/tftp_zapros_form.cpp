#include "client/exchange/ui/tftp_zapros_form.h"

#include <exception>

#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/base/messages.h"
#include "client/exchange/ui/transfer_progress.h"

namespace client::exchange {
namespace {

const QString kPlaceholder = QStringLiteral("TEMP");
constexpr int kKindRole = Qt::UserRole;

}  // namespace

TFTP_Zapros_Form::TFTP_Zapros_Form(FtpRequests& requests, client::base::Messages& messages, QWidget* parent)
    : QDialog(parent), requests_(requests), messages_(messages)
{
    setObjectName(QStringLiteral("TFTP_Zapros_Form"));
    setWindowTitle(QStringLiteral("Заявки / відповіді на відбір даних"));
    resize(640, 440);

    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("PageControl1"));

    // "Броузер"
    auto* browser = new QWidget(pages_);
    browser->setObjectName(QStringLiteral("TabSheet1"));
    auto* toolbar = new QToolBar(browser);
    toolbar->setObjectName(QStringLiteral("ToolBar1"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const auto tool = [&](const char* name, const QString& text, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(toolbar);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toolbar->addWidget(b);
        return b;
    };
    QToolButton* refresh = tool("ToolButton1", QStringLiteral("Обновлення"), QStyle::SP_BrowserReload);
    choose_organisation_ = tool("ToolButton2", QStringLiteral("Вибрати підприємство"), QStyle::SP_DialogApplyButton);
    choose_date_ = tool("ToolButton3", QStringLiteral("Вибрати дату"), QStyle::SP_FileDialogDetailedView);
    choose_organisation_->setEnabled(false);
    choose_date_->setEnabled(false);

    auto* splitter = new QSplitter(Qt::Horizontal, browser);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    tree_ = new QTreeWidget(splitter);
    tree_->setObjectName(QStringLiteral("TreeView1"));
    tree_->setHeaderHidden(true);
    list_ = new QTreeWidget(splitter);
    list_->setObjectName(QStringLiteral("ListView1"));
    list_->setHeaderLabels({QStringLiteral("Назва"), QStringLiteral("Значення")});
    list_->setRootIsDecorated(false);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->header()->resizeSection(0, 100);
    list_->header()->resizeSection(1, 100);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    auto* browser_layout = new QVBoxLayout(browser);
    browser_layout->addWidget(toolbar);
    browser_layout->addWidget(splitter, 1);
    pages_->addTab(browser, QStringLiteral("Броузер"));

    // "Нова заявка"
    auto* request = new QWidget(pages_);
    request->setObjectName(QStringLiteral("TabSheet2"));
    auto* organisation = new QGroupBox(QStringLiteral("Підприємство"), request);
    organisation->setObjectName(QStringLiteral("GroupBox1"));
    auto* form = new QFormLayout(organisation);
    const QString captions[6] = {QStringLiteral("Назва"),   QStringLiteral("Номер"),   QStringLiteral("Код ЄДРПОУ"),
                                 QStringLiteral("Вулиця"), QStringLiteral("Будинок"), QStringLiteral("Корпус")};
    for (int i = 0; i < 6; ++i) {
        fields_[i] = new QLineEdit(organisation);
        fields_[i]->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        form->addRow(captions[i], fields_[i]);
    }
    auto* send1 = new QPushButton(QStringLiteral("Відправити"), organisation);
    send1->setObjectName(QStringLiteral("Button1"));
    form->addRow(QString(), send1);
    auto* period = new QGroupBox(QStringLiteral("Період для ввода даних"), request);
    period->setObjectName(QStringLiteral("GroupBox2"));
    auto* period_form = new QFormLayout(period);
    date_ = new QDateEdit(period);
    date_->setObjectName(QStringLiteral("DateEdit1"));
    date_->setCalendarPopup(true);
    date_->setSpecialValueText(QStringLiteral(" "));   // the minimum date shows as empty
    date_->setMinimumDate(QDate(1900, 1, 1));
    auto* send2 = new QPushButton(QStringLiteral("Відправити"), period);
    send2->setObjectName(QStringLiteral("Button2"));
    period_form->addRow(QStringLiteral("Дата"), date_);
    period_form->addRow(QString(), send2);
    auto* request_layout = new QVBoxLayout(request);
    request_layout->addWidget(organisation);
    request_layout->addWidget(period);
    request_layout->addStretch();
    pages_->addTab(request, QStringLiteral("Нова заявка"));

    progress_ = makeTransferProgress(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    layout->addWidget(progress_);

    connect(refresh, &QToolButton::clicked, this, &TFTP_Zapros_Form::rebuildTree);
    connect(tree_, &QTreeWidget::itemExpanded, this, &TFTP_Zapros_Form::expand);
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) { select(current); });
    connect(send1, &QPushButton::clicked, this, &TFTP_Zapros_Form::sendRequest);
    connect(send2, &QPushButton::clicked, this, &TFTP_Zapros_Form::sendRequest);
    connect(&requests_, &FtpRequests::answerReceived, this, &TFTP_Zapros_Form::rebuildTree);
    connect(&requests_, &FtpRequests::busyChanged, this, [send1, send2](bool is_busy) {
        send1->setEnabled(!is_busy);
        send2->setEnabled(!is_busy);
    });
    connect(&requests_, &FtpRequests::progressChanged, this,
            [this](qint64 value, qint64 maximum) { showTransferProgress(progress_, value, maximum); });
    rebuildTree();
}

void TFTP_Zapros_Form::showEvent(QShowEvent* event)
{
    for (QLineEdit* f : fields_)
        f->clear();
    date_->setDate(date_->minimumDate());
    requests_.startPolling();
    QDialog::showEvent(event);
}

QTreeWidgetItem* TFTP_Zapros_Form::addNode(QTreeWidgetItem* parent, const QString& text, NodeKind kind, bool has_children)
{
    static constexpr QStyle::StandardPixmap kImages[] = {QStyle::SP_DirIcon, QStyle::SP_DirOpenIcon, QStyle::SP_FileIcon,
                                                         QStyle::SP_FileDialogContentsView, QStyle::SP_FileDialogInfoView};
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    item->setText(0, text);
    item->setData(0, kKindRole, static_cast<int>(kind));
    item->setIcon(0, style()->standardIcon(kImages[kind - 1]));
    if (has_children)
        new QTreeWidgetItem(item, QStringList{kPlaceholder});
    return item;
}

void TFTP_Zapros_Form::rebuildTree()
{
    tree_->clear();
    list_->clear();
    addNode(nullptr, QStringLiteral("Заявки"), kRequests, true);
    addNode(nullptr, QStringLiteral("Відповіді"), kAnswers, true);
}

void TFTP_Zapros_Form::expand(QTreeWidgetItem* item)
{
    if (!item || item->childCount() == 0 || item->child(0)->text(0) != kPlaceholder)
        return;
    delete item->takeChild(0);
    try {
        switch (item->data(0, kKindRole).toInt()) {
        case kRequests:
            for (const QString& name : requests_.requestNames())
                addNode(item, name, kRequest, false);
            break;
        case kAnswers:
            for (const QString& name : requests_.answerNames())
                addNode(item, name, kAnswer, true);
            break;
        case kAnswer:
            for (const QString& name : requests_.organisations(item->text(0)))
                addNode(item, name, kOrganisation, false);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        messages_.error(QString::fromUtf8(e.what()));
    }
}

void TFTP_Zapros_Form::select(QTreeWidgetItem* item)
{
    list_->clear();
    const int kind = item ? item->data(0, kKindRole).toInt() : 0;
    QList<CaptionValue> rows;
    if (kind == kRequest)
        rows = requests_.requestRows(item->text(0));
    else if (kind == kOrganisation && item->parent())
        rows = requests_.organisationRows(item->parent()->text(0), item->parent()->indexOfChild(item) + 1);
    for (const CaptionValue& row : rows)
        new QTreeWidgetItem(list_, QStringList{row.caption, row.value});
    choose_organisation_->setEnabled(kind == kOrganisation);
    choose_date_->setEnabled(kind == kOrganisation);
}

void TFTP_Zapros_Form::sendRequest()
{
    SelectionRequest r;
    r.Short_Name_Obj = fields_[0]->text();
    r.Nomer_Obj = fields_[1]->text();
    r.Kod_ZKPO = fields_[2]->text();
    r.Name_Ul = fields_[3]->text();
    r.Nomer_Doma = fields_[4]->text();
    r.Nomer_Korpus = fields_[5]->text();
    requests_.send(r);
}

}  // namespace client::exchange
