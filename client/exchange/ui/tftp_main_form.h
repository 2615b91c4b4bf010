// The FTP window "Робота через FTP": "Підключитися", "Прийом даних", "Передача даних",
// "Настройки", the request window's button "Заявка на відбір" (shown only when the settings
// file switches it on with FTP_Zapros=1), and a progress bar. The window only starts the
// exchange's commands and mirrors its state; the connection and the timer belong to the
// exchange, which outlives the window.
#pragma once

#include <functional>

#include <QDialog>

#include "client/exchange/ftp_exchange.h"

class QProgressBar;
class QPushButton;

namespace client::exchange {

// The settings key that shows "Заявка на відбір".
inline const QString kRequestWindowKey = QStringLiteral("FTP_Zapros");

class TFTP_Main_Form : public QDialog {
    Q_OBJECT
public:
    // `open_settings` shows the settings dialog; `open_requests` the request window.
    TFTP_Main_Form(FtpExchange& exchange, const client::base::ClientState& state, std::function<void()> open_settings,
                   std::function<void()> open_requests, QWidget* parent = nullptr);

    QPushButton* connectButton() const { return connect_; }
    QPushButton* receiveButton() const { return receive_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* requestsButton() const { return requests_; }
    QProgressBar* progressBar() const { return progress_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateButtons();

    FtpExchange& exchange_;
    const client::base::ClientState& state_;
    QPushButton* connect_ = nullptr;
    QPushButton* receive_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* requests_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

// The wait window TWaitForm as the request shows it: modal, closed by the answer's arrival, and
// left by the user with Esc or a click on it (it has no controls of its own).
class DialogModalWait : public QObject, public ModalWait {
    Q_OBJECT
public:
    explicit DialogModalWait(QDialog* dialog, QObject* parent = nullptr) : QObject(parent), dialog_(dialog) {}
    void runModal() override;
    void close() override;
    bool isShown() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDialog* dialog_;
    bool is_running_ = false;
};

}  // namespace client::exchange
