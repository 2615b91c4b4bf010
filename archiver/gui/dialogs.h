// The questions of a command, as dialogs named after their templates: REPLACEFILEDLG,
// OVERWRITEDLG, RENAMEDLG, GETPASSWORD1, ASKNEXTVOL, CREATEVOLDLG, REPAIRSUSPDLG, the repair
// dialog (REPAIRDLG: the folder for the repaired archive) and the comment input (COMMENTDLG).
// Texts come from the string table; each button's object name is its answer ("yes", "no",
// "yesToAll", ...), so tests press them by name. Closing a dialog is its cancel answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QDialog>
#include <QString>

#include "archiver/archive/command_host.h"
#include "archiver/archive/secret.h"
#include "archiver/command/front_end.h"
#include "archiver/command/string_table.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace archiver::gui {

// A text and a row of answer buttons; exec() returns the answer of the button pressed, or the
// close answer.
class ChoiceDialog : public QDialog {
    Q_OBJECT
public:
    ChoiceDialog(const QString& object_name, const QString& title, const QString& text,
                 int close_answer, QWidget* parent = nullptr);
    QPushButton* add_choice(const char* object_name, const QString& caption, int answer,
                            bool is_default = false);
    int answer() const { return answer_; }
    int ask();

protected:
    void reject() override;
    QVBoxLayout* body() const { return body_; }

private:
    QVBoxLayout* body_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    int answer_;
    int close_answer_;
};

// REPLACEFILEDLG "确认文件替换": the existing file and the entry, with every answer.
class ReplaceFileDialog : public ChoiceDialog {
    Q_OBJECT
public:
    ReplaceFileDialog(const command::StringTable& strings, const std::string& name,
                      std::uint64_t new_size, std::uint32_t new_dos_time, QWidget* parent = nullptr);
    archive::ReplaceAnswer ask_answer() { return static_cast<archive::ReplaceAnswer>(ask()); }
};

// OVERWRITEDLG "确认文件覆盖".
enum class OverwriteAnswer { kYes, kNo, kAll, kRename, kCancel };
class OverwriteDialog : public ChoiceDialog {
    Q_OBJECT
public:
    OverwriteDialog(const command::StringTable& strings, const std::string& name,
                    QWidget* parent = nullptr);
    OverwriteAnswer ask_answer() { return static_cast<OverwriteAnswer>(ask()); }
};

// CREATEVOLDLG "下一压缩卷": yes, no, create all.
using CreateVolumeAnswer = command::VolumeAnswer;
class CreateVolumeDialog : public ChoiceDialog {
    Q_OBJECT
public:
    CreateVolumeDialog(const command::StringTable& strings, const std::string& name,
                       QWidget* parent = nullptr);
    CreateVolumeAnswer ask_answer() { return static_cast<CreateVolumeAnswer>(ask()); }
};

// 837 "磁盘已满。插入下一张。" with caption 838: OK (look at the disk again) or Cancel.
class DiskFullDialog : public ChoiceDialog {
    Q_OBJECT
public:
    explicit DiskFullDialog(const command::StringTable& strings, QWidget* parent = nullptr);
    bool ask_answer() { return ask() == 1; }
};

// REPAIRSUSPDLG "修复": a header whose CRC does not match: accept it, accept it and every
// later one, or reject it.
using SuspiciousAnswer = command::HeaderAnswer;
class SuspiciousHeaderDialog : public ChoiceDialog {
    Q_OBJECT
public:
    SuspiciousHeaderDialog(const command::StringTable& strings, const std::string& name,
                           QWidget* parent = nullptr);
    SuspiciousAnswer ask_answer() { return static_cast<SuspiciousAnswer>(ask()); }
};

// A dialog with one line of input and OK / Cancel: RENAMEDLG, GETPASSWORD1 (no echo),
// ASKNEXTVOL and the repair dialog (with a browse button).
class InputDialog : public QDialog {
    Q_OBJECT
public:
    enum class Kind { kRename, kPassword, kNextVolume, kRepairFolder };
    InputDialog(const command::StringTable& strings, Kind kind, const std::string& value,
                QWidget* parent = nullptr);
    // The text entered; none when cancelled.
    std::optional<QString> ask();
    QLineEdit* edit() const { return edit_; }

private:
    void browse();

    Kind kind_;
    QLineEdit* edit_ = nullptr;
};

std::optional<std::string> ask_new_name(const command::StringTable& strings, const std::string& name,
                                        QWidget* parent = nullptr);
// The password is copied into a wiping Secret and the dialog's copies are overwritten.
std::optional<archive::Secret> ask_password(const command::StringTable& strings,
                                            QWidget* parent = nullptr);
std::optional<std::string> ask_next_volume(const command::StringTable& strings,
                                           const std::string& name, QWidget* parent = nullptr);
std::optional<std::string> ask_repair_folder(const command::StringTable& strings,
                                             const std::string& folder, QWidget* parent = nullptr);

// COMMENTDLG: the archive comment of "c" without -z.
class CommentDialog : public QDialog {
    Q_OBJECT
public:
    explicit CommentDialog(const command::StringTable& strings, QWidget* parent = nullptr);
    std::optional<std::string> ask();
    QPlainTextEdit* edit() const { return edit_; }

private:
    QPlainTextEdit* edit_ = nullptr;
};

}  // namespace archiver::gui
