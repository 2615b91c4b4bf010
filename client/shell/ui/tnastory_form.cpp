#include "client/shell/ui/tnastory_form.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

using client::base::ClientSettings;
using client::base::ClientState;
using client::base::Messages;
using client::base::isValidServerAddress;
using client::base::normalizeServerAddress;

namespace client::shell {

TNastory_Form::TNastory_Form(ClientState& state, Messages& messages, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      state_(state),
      messages_(messages)
{
    setObjectName(QStringLiteral("TNastory_Form"));
    setWindowTitle(QStringLiteral("Настройки"));
    auto* top = new QVBoxLayout(this);

    auto* folders = new QGridLayout;
    db_dir_ = folderRow(folders, 0, QStringLiteral("Папка з БД"), "DirectoryEdit1");
    kelpak_dir_ = folderRow(folders, 1, QStringLiteral("Папка з Kelpak"), "DirectoryEdit2");
    top->addLayout(folders);

    auto* ftp = new QGroupBox(QStringLiteral("FTP"), this);
    ftp->setObjectName(QStringLiteral("GroupBox1"));
    auto* grid = new QGridLayout(ftp);
    auto line = [&](int row, const QString& caption, const char* name) {
        grid->addWidget(new QLabel(caption, ftp), row, 0);
        auto* edit = new QLineEdit(ftp);
        edit->setObjectName(QString::fromLatin1(name));
        grid->addWidget(edit, row, 1, 1, 2);
        return edit;
    };
    kod_obj_ = line(0, QStringLiteral("Код організації"), "Edit1");
    kod_stan_ = line(1, QStringLiteral("Код стану"), "Edit2");
    kod_danper_ = line(2, QStringLiteral("Код періода"), "Edit3");
    ftp_dir_ = folderRow(grid, 3, QStringLiteral("Папка з FTP-файлами"), "DirectoryEdit3");
    server_ = line(4, QStringLiteral("IP адрес сервера"), "MaskEdit1");
    // Letters, digits, dots and hyphens: an IPv4 address or a host name, checked whole on save.
    server_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9.-]{0,253}")), server_));
    server_->setPlaceholderText(QStringLiteral("10.20.30.40"));
    top->addWidget(ftp);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* save_button = new QPushButton(QStringLiteral("Зберегти"), this);
    save_button->setObjectName(QStringLiteral("BitBtn1"));
    auto* close_button = new QPushButton(QStringLiteral("Закрити"), this);
    close_button->setObjectName(QStringLiteral("BitBtn2"));
    buttons->addWidget(save_button);
    buttons->addWidget(close_button);
    top->addLayout(buttons);
    connect(save_button, &QPushButton::clicked, this, [this] { save(); });
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);

    setMinimumWidth(520);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

QLineEdit* TNastory_Form::folderRow(QGridLayout* grid, int row, const QString& caption, const char* name)
{
    auto* parent = grid->parentWidget() ? grid->parentWidget() : this;
    grid->addWidget(new QLabel(caption, parent), row, 0);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMinimumWidth(320);
    auto* pick = new QToolButton(parent);
    pick->setObjectName(QString::fromLatin1(name) + QStringLiteral("Button"));
    pick->setText(QStringLiteral("..."));
    connect(pick, &QToolButton::clicked, this, [this, edit, caption] {
        const QString dir = QFileDialog::getExistingDirectory(this, caption, edit->text());
        if (!dir.isEmpty())
            edit->setText(QDir::toNativeSeparators(dir));
    });
    grid->addWidget(edit, row, 1);
    grid->addWidget(pick, row, 2);
    return edit;
}

void TNastory_Form::showEvent(QShowEvent* event)
{
    const ClientSettings& s = state_.settings;
    db_dir_->setText(s.DB_Dir);
    kelpak_dir_->setText(s.Kelpak_Dir);
    kod_obj_->setText(s.FTP_KOD_OBJ);
    kod_stan_->setText(s.FTP_KOD_STAN);
    kod_danper_->setText(s.FTP_KOD_DANPER);
    ftp_dir_->setText(s.FTP_Directory);
    server_->setText(s.FTP_IP_Server);
    QDialog::showEvent(event);
}

SettingsDialogFields TNastory_Form::fields() const
{
    return {db_dir_->text(),     kelpak_dir_->text(), kod_obj_->text(),
            kod_stan_->text(),   kod_danper_->text(), ftp_dir_->text(),
            normalizeServerAddress(server_->text())};
}

void TNastory_Form::save()
{
    const SettingsDialogFields f = fields();
    if (!isValidServerAddress(f.FTP_IP_Server)) {
        messages_.warn(QStringLiteral("Адреса сервера має бути IPv4-адресою (наприклад, 10.20.30.40) або ім'ям сервера."));
        server_->setFocus();
        return;
    }
    if (!saveSettingsDialog(state_, f)) {
        messages_.error(QStringLiteral("Не вдалося записати файл налаштувань: ") + state_.ini_path);
        return;
    }
    accept();
}

}  // namespace client::shell
