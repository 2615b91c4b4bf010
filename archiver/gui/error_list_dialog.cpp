#include "archiver/gui/error_list_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "archiver/archive/command_host.h"
#include "archiver/command/window_texts.h"
#include "archiver/gui/gui_text.h"

namespace archiver::gui {

namespace wnd = command::wnd;
namespace msg = archive::msg;

ErrorListDialog::ErrorListDialog(const command::StringTable& strings, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ERRORLISTDLG"));
    setWindowTitle(qtext(strings, wnd::kErrorListTitle));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("101"));
    list_->setColumnCount(2);
    list_->setHeaderLabels({qtext(strings, msg::kNumberColumn), qtext(strings, msg::kMessageColumn)});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->header()->setStretchLastSection(false);
    list_->setMinimumSize(520, 220);
    layout->addWidget(list_);
    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton(qtext(strings, wnd::kCopyToClipboard), this);
    copy->setObjectName(QStringLiteral("102"));
    auto* close = new QPushButton(qtext(strings, wnd::kClose), this);
    close->setObjectName(QStringLiteral("1"));
    close->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(copy);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(copy, &QPushButton::clicked, this, &ErrorListDialog::copy_to_clipboard);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    resize(640, 300);
}

void ErrorListDialog::add_message(const QString& text)
{
    const std::size_t from = rows_.rows().size();
    rows_.add_message(text.toStdString());
    append_new_rows(from);
}

void ErrorListDialog::add_detail(const QString& text)
{
    const std::size_t from = rows_.rows().size();
    rows_.add_detail(text.toStdString());
    append_new_rows(from);
}

void ErrorListDialog::append_new_rows(std::size_t from)
{
    for (std::size_t i = from; i < rows_.rows().size(); ++i) {
        auto* item = new QTreeWidgetItem(list_, {qstr(rows_.rows()[i].number), qstr(rows_.rows()[i].text)});
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    }
    list_->resizeColumnToContents(0);
    list_->resizeColumnToContents(1);
    list_->scrollToBottom();
}

void ErrorListDialog::copy_to_clipboard() const
{
    // One Unicode text: the platform's clipboard converts it for programs that want others.
    QGuiApplication::clipboard()->setText(qstr(rows_.text()));
}

}  // namespace archiver::gui
