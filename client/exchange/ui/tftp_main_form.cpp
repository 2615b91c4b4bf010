#include "client/exchange/ui/tftp_main_form.h"

#include <QEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/base/client_state.h"
#include "client/base/settings_file.h"
#include "client/exchange/ui/transfer_progress.h"

namespace client::exchange {
namespace {

QPushButton* button(const char* name, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumHeight(30);
    return b;
}

}  // namespace

TFTP_Main_Form::TFTP_Main_Form(FtpExchange& exchange, const client::base::ClientState& state,
                               std::function<void()> open_settings, std::function<void()> open_requests, QWidget* parent)
    : QDialog(parent), exchange_(exchange), state_(state)
{
    setObjectName(QStringLiteral("TFTP_Main_Form"));
    setWindowTitle(QStringLiteral("Робота через FTP"));
    setMinimumWidth(320);

    connect_ = button("BitBtn_Connect", QStringLiteral("Підключитися"), this);
    receive_ = button("BitBtn_Priyom", QStringLiteral("Прийом даних"), this);
    send_ = button("BitBtn_Peredacha", QStringLiteral("Передача даних"), this);
    auto* settings = button("BitBtn_Nastroyki", QStringLiteral("Настройки"), this);
    requests_ = button("BitBtn_Zayavka", QStringLiteral("Заявка на відбір"), this);
    progress_ = makeTransferProgress(this);

    auto* layout = new QVBoxLayout(this);
    for (QPushButton* b : {connect_, receive_, send_, settings, requests_})
        layout->addWidget(b);
    layout->addWidget(progress_);

    connect(connect_, &QPushButton::clicked, &exchange_, &FtpExchange::connectToServer);
    connect(receive_, &QPushButton::clicked, &exchange_, &FtpExchange::requestData);
    connect(send_, &QPushButton::clicked, &exchange_, &FtpExchange::sendData);
    connect(settings, &QPushButton::clicked, this, [this, open_settings] {
        if (open_settings)
            open_settings();
        updateButtons();
    });
    connect(requests_, &QPushButton::clicked, this, [open_requests] {
        if (open_requests)
            open_requests();
    });
    connect(&exchange_, &FtpExchange::connectedChanged, this, &TFTP_Main_Form::updateButtons);
    connect(&exchange_, &FtpExchange::busyChanged, this, &TFTP_Main_Form::updateButtons);
    connect(&exchange_, &FtpExchange::progressChanged, this,
            [this](qint64 value, qint64 maximum) { showTransferProgress(progress_, value, maximum); });
    updateButtons();
}

void TFTP_Main_Form::updateButtons()
{
    const bool is_connected = exchange_.isConnected();
    const bool is_busy = exchange_.isBusy();
    connect_->setEnabled(!is_connected && !is_busy);
    receive_->setEnabled(is_connected && !is_busy);
    send_->setEnabled(is_connected && !is_busy);
    client::base::SettingsFile file;
    file.load(state_.ini_path);
    const bool is_requests_on = isSwitchedOn(file.value(kRequestWindowKey));
    requests_->setVisible(is_requests_on);
    requests_->setEnabled(is_requests_on);
}

void TFTP_Main_Form::showEvent(QShowEvent* event)
{
    updateButtons();
    QDialog::showEvent(event);
}

void DialogModalWait::runModal()
{
    if (!dialog_ || is_running_)
        return;
    is_running_ = true;
    dialog_->installEventFilter(this);
    dialog_->setToolTip(QStringLiteral("Esc або клацання — не чекати"));
    dialog_->exec();
    dialog_->removeEventFilter(this);
    dialog_->setToolTip({});
    is_running_ = false;
}

void DialogModalWait::close()
{
    if (dialog_ && dialog_->isVisible())
        dialog_->reject();
}

bool DialogModalWait::isShown() const { return is_running_ && dialog_ && dialog_->isVisible(); }

bool DialogModalWait::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == dialog_ && event->type() == QEvent::MouseButtonRelease) {
        dialog_->reject();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace client::exchange
