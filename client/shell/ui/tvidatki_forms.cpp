#include "client/shell/ui/tvidatki_forms.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace client::shell {
namespace {

QTableWidgetItem* cell_item(const QString& text, bool is_header)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(is_header ? Qt::ItemIsEnabled : (Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    if (is_header) {
        item->setBackground(QColor(192, 192, 192));
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
    }
    return item;
}

}  // namespace

TVidatki_List_Form::TVidatki_List_Form(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TVidatki_List_Form"));
    setWindowTitle(QStringLiteral("Словник видатків"));
    resize(780, 480);
    grid_ = new QTableWidget(this);
    grid_->setObjectName(QStringLiteral("StringGrid1"));
    grid_->setColumnCount(4);
    // The captions stand in the header, which stays in place while the list scrolls; row 0
    // keeps them as well (hidden), so the entries are counted from 1 as they always were.
    grid_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont caption_font = grid_->horizontalHeader()->font();
    caption_font.setBold(true);
    grid_->horizontalHeader()->setFont(caption_font);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(18);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* choose = new QPushButton(QStringLiteral("Відібрати"), this);
    choose->setObjectName(QStringLiteral("BitBtn1"));
    auto* search = new QPushButton(QStringLiteral("Пошук"), this);
    search->setObjectName(QStringLiteral("BitBtn2"));
    search->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(search);
    buttons->addStretch();
    buttons->addWidget(choose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_, 1);
    layout->addLayout(buttons);
    connect(choose, &QPushButton::clicked, this, &QDialog::reject);   // the cancel button closes it
    connect(grid_, &QTableWidget::cellDoubleClicked, this, &QDialog::reject);
    connect(search, &QPushButton::clicked, this, [this] {
        if (!find_)
            return;
        if (run_modal)
            run_modal(*find_);
        else
            find_->exec();
    });
}

void TVidatki_List_Form::fill(const QString& caption, const std::vector<Entry>& entries, bool show_code2)
{
    setWindowTitle(caption);
    grid_->clear();
    grid_->setRowCount(static_cast<int>(entries.size()) + 1);
    const QString headers[] = {QStringLiteral("Код"), QStringLiteral("Назва"), QString(),
                               show_code2 ? QStringLiteral("Код 2") : QString()};
    for (int c = 0; c < 4; ++c) {
        grid_->setItem(0, c, cell_item(headers[c], true));
        grid_->setHorizontalHeaderItem(c, new QTableWidgetItem(headers[c]));
    }
    grid_->setRowHidden(0, true);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const int r = static_cast<int>(i) + 1;
        grid_->setItem(r, 0, cell_item(e.id, false));
        grid_->setItem(r, 1, cell_item(e.name, false));
        grid_->setItem(r, 2, cell_item(e.kod, false));
        grid_->setItem(r, 3, cell_item(e.kod_parent_2, false));
    }
    grid_->setColumnWidth(0, 64);
    grid_->setColumnWidth(1, 538);
    grid_->setColumnHidden(2, true);   // KOD travels with the row but is not shown
    // "Код 2" is shown for the expenditure list even right after another list hid it.
    grid_->setColumnHidden(3, !show_code2);
    if (show_code2)
        grid_->setColumnWidth(3, 64);
    setCurrentRow(entries.empty() ? 0 : 1);
}

int TVidatki_List_Form::currentRow() const { return grid_->currentRow(); }

void TVidatki_List_Form::setCurrentRow(int row)
{
    grid_->setCurrentCell(row, 0);
    if (row > 0)
        grid_->selectRow(row);
    else
        grid_->clearSelection();
}

std::optional<QString> TVidatki_List_Form::chosenId() const
{
    const int r = grid_->currentRow();
    if (r < 1 || r >= grid_->rowCount() || !grid_->item(r, 0))
        return std::nullopt;
    return grid_->item(r, 0)->text();
}

TVidatki_Find_Form::TVidatki_Find_Form(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TVidatki_Find_Form"));
    setWindowTitle(QStringLiteral("Пошук"));
    auto* label = new QLabel(QStringLiteral("Назва"), this);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("Edit1"));
    field_->setMinimumWidth(320);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    ok->setDefault(true);
    auto* close_button = new QPushButton(QStringLiteral("Закрити"), this);
    close_button->setObjectName(QStringLiteral("BitBtn2"));
    close_button->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(field_, 1);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(close_button);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { find(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { find(); });
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
}

void TVidatki_Find_Form::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    field_->clear();
    field_->setFocus();
}

bool TVidatki_Find_Form::find()
{
    if (!list_)
        return false;
    const QString text = field_->text();
    QTableWidget* g = list_->grid();
    for (int r = 1; r < g->rowCount(); ++r) {
        list_->setCurrentRow(r);
        const QTableWidgetItem* name = g->item(r, 1);
        if (!text.isEmpty() && name && name->text().contains(text, Qt::CaseSensitive)) {
            accept();
            return true;
        }
    }
    return false;
}

}  // namespace client::shell
