#include "archiver/gui/dialogs.h"

#include <ctime>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "archiver/archive/extract.h"
#include "archiver/archive/message_numbers.h"
#include "archiver/command/window_texts.h"
#include "archiver/gui/gui_text.h"

namespace archiver::gui {

namespace msg = archive::msg;
namespace wnd = command::wnd;
using archive::ReplaceAnswer;

namespace {

std::string time_text(std::int64_t seconds)
{
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

QDialogButtonBox* ok_cancel(const command::StringTable& strings, QDialog* dialog)
{
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* ok = box->addButton(qtext(strings, wnd::kOk), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    QPushButton* cancel = box->addButton(qtext(strings, wnd::kCancel), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

}  // namespace

ChoiceDialog::ChoiceDialog(const QString& object_name, const QString& title, const QString& text,
                           int close_answer, QWidget* parent)
    : QDialog(parent), answer_(close_answer), close_answer_(close_answer)
{
    setObjectName(object_name);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    body_ = new QVBoxLayout;
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("text"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    row->addWidget(label, 1);
    body_->addLayout(row);
    layout->addLayout(body_);
    buttons_ = new QHBoxLayout;
    buttons_->addStretch(1);
    layout->addLayout(buttons_);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QPushButton* ChoiceDialog::add_choice(const char* object_name, const QString& caption, int answer,
                                      bool is_default)
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(object_name));
    button->setDefault(is_default);
    button->setAutoDefault(is_default);
    buttons_->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, answer] {
        answer_ = answer;
        done(QDialog::Accepted);
    });
    return button;
}

int ChoiceDialog::ask()
{
    answer_ = close_answer_;
    exec();
    return answer_;
}

void ChoiceDialog::reject()
{
    answer_ = close_answer_;
    QDialog::reject();
}

ReplaceFileDialog::ReplaceFileDialog(const command::StringTable& strings, const std::string& name,
                                     std::uint64_t new_size, std::uint32_t new_dos_time,
                                     QWidget* parent)
    : ChoiceDialog(QStringLiteral("REPLACEFILEDLG"), qtext(strings, msg::kReplaceCaption), {},
                   static_cast<int>(ReplaceAnswer::kCancel), parent)
{
    struct stat st{};
    const bool exists = ::stat(name.c_str(), &st) == 0;
    const std::string old_size = exists ? std::to_string(st.st_size) : "?";
    const std::string old_time = exists ? time_text(st.st_mtime) : "?";
    const std::string new_size_text = std::to_string(new_size);
    const std::string new_time = time_text(archive::dos_time_to_unix(new_dos_time));
    findChild<QLabel*>(QStringLiteral("text"))
        ->setText(qformat(strings, wnd::kReplaceText, {name, new_size_text, new_time, old_size, old_time}));
    add_choice("yes", qtext(strings, wnd::kYes), static_cast<int>(ReplaceAnswer::kYes), true);
    add_choice("no", qtext(strings, wnd::kNo), static_cast<int>(ReplaceAnswer::kNo));
    add_choice("yesToAll", qtext(strings, wnd::kYesToAll), static_cast<int>(ReplaceAnswer::kYesToAll));
    add_choice("noToAll", qtext(strings, wnd::kNoToAll), static_cast<int>(ReplaceAnswer::kNoToAll));
    add_choice("rename", qtext(strings, wnd::kRename), static_cast<int>(ReplaceAnswer::kRename));
    add_choice("cancel", qtext(strings, wnd::kCancel), static_cast<int>(ReplaceAnswer::kCancel));
}

OverwriteDialog::OverwriteDialog(const command::StringTable& strings, const std::string& name,
                                 QWidget* parent)
    : ChoiceDialog(QStringLiteral("OVERWRITEDLG"), qtext(strings, msg::kOverwriteCaption),
                   qformat(strings, wnd::kOverwriteText, {name}),
                   static_cast<int>(OverwriteAnswer::kCancel), parent)
{
    add_choice("yes", qtext(strings, wnd::kYes), static_cast<int>(OverwriteAnswer::kYes), true);
    add_choice("no", qtext(strings, wnd::kNo), static_cast<int>(OverwriteAnswer::kNo));
    add_choice("all", qtext(strings, wnd::kYesToAll), static_cast<int>(OverwriteAnswer::kAll));
    add_choice("rename", qtext(strings, wnd::kRename), static_cast<int>(OverwriteAnswer::kRename));
    add_choice("cancel", qtext(strings, wnd::kCancel), static_cast<int>(OverwriteAnswer::kCancel));
}

CreateVolumeDialog::CreateVolumeDialog(const command::StringTable& strings, const std::string& name,
                                       QWidget* parent)
    : ChoiceDialog(QStringLiteral("CREATEVOLDLG"), qtext(strings, wnd::kCreateVolumeCaption),
                   qformat(strings, wnd::kCreateVolumeText, {name}),
                   static_cast<int>(CreateVolumeAnswer::kNo), parent)
{
    add_choice("yes", qtext(strings, wnd::kYes), static_cast<int>(CreateVolumeAnswer::kYes), true);
    add_choice("no", qtext(strings, wnd::kNo), static_cast<int>(CreateVolumeAnswer::kNo));
    add_choice("createAll", qtext(strings, wnd::kCreateAll), static_cast<int>(CreateVolumeAnswer::kCreateAll));
}

DiskFullDialog::DiskFullDialog(const command::StringTable& strings, QWidget* parent)
    : ChoiceDialog(QStringLiteral("DISKFULLDLG"), qtext(strings, wnd::kDiskFullCaption),
                   qtext(strings, wnd::kDiskFull), 0, parent)
{
    add_choice("ok", qtext(strings, wnd::kOk), 1, true);
    add_choice("cancel", qtext(strings, wnd::kCancel), 0);
}

SuspiciousHeaderDialog::SuspiciousHeaderDialog(const command::StringTable& strings,
                                               const std::string& name, QWidget* parent)
    : ChoiceDialog(QStringLiteral("REPAIRSUSPDLG"), qtext(strings, wnd::kRepairCaption),
                   qformat(strings, wnd::kSuspiciousHeader, {name}),
                   static_cast<int>(SuspiciousAnswer::kReject), parent)
{
    add_choice("ok", qtext(strings, wnd::kOk), static_cast<int>(SuspiciousAnswer::kAccept), true);
    add_choice("all", qtext(strings, wnd::kAcceptAll), static_cast<int>(SuspiciousAnswer::kAcceptAll));
    add_choice("cancel", qtext(strings, wnd::kCancel), static_cast<int>(SuspiciousAnswer::kReject));
}

InputDialog::InputDialog(const command::StringTable& strings, Kind kind, const std::string& value,
                         QWidget* parent)
    : QDialog(parent), kind_(kind)
{
    auto* layout = new QVBoxLayout(this);
    QString label_text;
    switch (kind) {
    case Kind::kRename:
        setObjectName(QStringLiteral("RENAMEDLG"));
        setWindowTitle(qtext(strings, msg::kRenameCaption));
        label_text = qtext(strings, msg::kRenamePrompt);
        break;
    case Kind::kPassword:
        setObjectName(QStringLiteral("GETPASSWORD1"));
        setWindowTitle(qtext(strings, msg::kEnterPassword));
        label_text = qtext(strings, wnd::kPasswordLabel);
        break;
    case Kind::kNextVolume:
        setObjectName(QStringLiteral("ASKNEXTVOL"));
        setWindowTitle(qtext(strings, wnd::kNextVolumeCaption));
        label_text = qformat(strings, wnd::kNextVolumeText, {value});
        break;
    case Kind::kRepairFolder:
        setObjectName(QStringLiteral("REPAIRDLG"));
        setWindowTitle(qtext(strings, wnd::kRepairFolderCaption));
        label_text = qtext(strings, wnd::kRepairFolderLabel);
        break;
    }
    auto* label = new QLabel(label_text, this);
    label->setObjectName(QStringLiteral("text"));
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto* row = new QHBoxLayout;
    edit_ = new QLineEdit(this);
    edit_->setObjectName(kind == Kind::kPassword ? QStringLiteral("password") : QStringLiteral("name"));
    edit_->setMinimumWidth(320);
    if (kind == Kind::kPassword) {
        edit_->setEchoMode(QLineEdit::Password);
        edit_->setMaxLength(127);
    } else {
        edit_->setText(qstr(value));
    }
    row->addWidget(edit_, 1);
    if (kind == Kind::kNextVolume || kind == Kind::kRepairFolder) {
        auto* browse_button = new QPushButton(qtext(strings, wnd::kBrowse), this);
        browse_button->setObjectName(QStringLiteral("browse"));
        connect(browse_button, &QPushButton::clicked, this, &InputDialog::browse);
        row->addWidget(browse_button);
    }
    layout->addLayout(row);
    layout->addWidget(ok_cancel(strings, this));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (kind == Kind::kRename) {
        // The name part is what one usually changes: select it, not the folder.
        const int slash = static_cast<int>(edit_->text().lastIndexOf(QLatin1Char('/'))) + 1;
        edit_->setSelection(slash, static_cast<int>(edit_->text().size()) - slash);
    }
}

void InputDialog::browse()
{
    const QString chosen = kind_ == Kind::kRepairFolder
                               ? QFileDialog::getExistingDirectory(this, windowTitle(), edit_->text())
                               : QFileDialog::getOpenFileName(this, windowTitle(), edit_->text());
    if (!chosen.isEmpty())
        edit_->setText(chosen);
}

std::optional<QString> InputDialog::ask()
{
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return edit_->text();
}

std::optional<std::string> ask_new_name(const command::StringTable& strings, const std::string& name,
                                        QWidget* parent)
{
    InputDialog dialog(strings, InputDialog::Kind::kRename, name, parent);
    const std::optional<QString> text = dialog.ask();
    if (!text || text->isEmpty())
        return std::nullopt;
    return text->toStdString();
}

std::optional<archive::Secret> ask_password(const command::StringTable& strings, QWidget* parent)
{
    InputDialog dialog(strings, InputDialog::Kind::kPassword, {}, parent);
    std::optional<QString> text = dialog.ask();
    if (!text)
        return std::nullopt;
    QByteArray bytes = text->toUtf8();
    archive::Secret secret(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // Overwrite the copies this function made; the line edit is cleared as well.
    bytes.fill('\0');
    text->fill(QLatin1Char('\0'));
    dialog.edit()->clear();
    return secret;
}

std::optional<std::string> ask_next_volume(const command::StringTable& strings,
                                           const std::string& name, QWidget* parent)
{
    InputDialog dialog(strings, InputDialog::Kind::kNextVolume, name, parent);
    const std::optional<QString> text = dialog.ask();
    if (!text)
        return std::nullopt;
    return text->toStdString();
}

std::optional<std::string> ask_repair_folder(const command::StringTable& strings,
                                             const std::string& folder, QWidget* parent)
{
    InputDialog dialog(strings, InputDialog::Kind::kRepairFolder, folder, parent);
    const std::optional<QString> text = dialog.ask();
    if (!text || text->isEmpty())
        return std::nullopt;
    return text->toStdString();
}

CommentDialog::CommentDialog(const command::StringTable& strings, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("COMMENTDLG"));
    setWindowTitle(qtext(strings, wnd::kCommentCaption));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(qtext(strings, wnd::kCommentLabel), this);
    layout->addWidget(label);
    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName(QStringLiteral("comment"));
    edit_->setMinimumSize(420, 180);
    layout->addWidget(edit_);
    layout->addWidget(ok_cancel(strings, this));
}

std::optional<std::string> CommentDialog::ask()
{
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return edit_->toPlainText().toStdString();
}

}  // namespace archiver::gui
