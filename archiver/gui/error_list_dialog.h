// ERRORLISTDLG "Kelpak：诊断信息": the messages of the command, numbered, with the system's texts
// as continuation rows without a number; the columns are fitted again after every row.
// "复制到剪贴板(&L)" copies every row as "%4s   %s\r\n"; "关闭(&C)" closes it. Modeless: the
// command goes on while it is open.
#pragma once

#include <QDialog>

#include "archiver/command/progress_figures.h"
#include "archiver/command/string_table.h"

class QTreeWidget;

namespace archiver::gui {

class ErrorListDialog : public QDialog {
    Q_OBJECT
public:
    explicit ErrorListDialog(const command::StringTable& strings, QWidget* parent = nullptr);

    void add_message(const QString& text);
    void add_detail(const QString& text);
    const command::ErrorRows& rows() const { return rows_; }
    void copy_to_clipboard() const;

private:
    void append_new_rows(std::size_t from);

    command::ErrorRows rows_;
    QTreeWidget* list_ = nullptr;
};

}  // namespace archiver::gui
