// The FTP exchange with the central server: the connect, the data request ("Прийом даних"), the
// answer it brings, and the sending of the values ("Передача даних").
//
// The object belongs to the application and lives until the program ends, with the connection
// and the 3-second timer, which keep running whether the FTP window is open or not. All network
// work runs on the session's worker; this object only reacts to results, so the window stays
// responsive. A tick does nothing while the one before it is still listing, downloading or
// asking, so one answer is never offered twice.
//
// Each workstation has its folders on the server, named by its WorkstationId W:
// "Otpravka/IN/W" (requests NNN.ftp), "Otpravka/qza/W" (answer archives), "Priyom/W" (the
// value archive). An answer archive is downloaded into FTP_Directory/Otpravka; its local copy
// marks it as received, so "No" keeps it there and it is not offered again.
//
// Settings read at each connect (besides FTP_IP_Server and the login, which may come from the
// defaults file): FTP_Port (default 21), FTP_TLS=1 (explicit TLS required), FTP_Active=1 (active
// mode instead of passive).
#pragma once

#include <functional>
#include <map>

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include "client/exchange/ftp_client.h"
#include "client/exchange/ftp_files.h"

namespace client::data {
class TDM;
}
namespace client::base {
class Messages;
struct ClientState;
}

namespace client::exchange {

class FtpSession;

// The wait window shown after a request: modal until the answer arrives or the user leaves it.
class ModalWait {
public:
    virtual ~ModalWait() = default;
    virtual void runModal() = 0;   // returns when closed
    virtual void close() = 0;
    virtual bool isShown() const = 0;
};

inline const QString kNoConnectionText = QStringLiteral("Зв'язку з сервером нема.");
inline const QString kRequestUploadFailedText = QStringLiteral("Помилка при передачі заявки на сервер");
inline const QString kDataUploadFailedText = QStringLiteral("Помилка при передачі даних на сервер");

// The endpoint from the settings file and the defaults file (login).
FtpEndpoint endpointFromSettings(const client::base::ClientState& state);
// A setting that switches something on: "1", "true", "yes" (any case).
bool isSwitchedOn(const QString& value);

class FtpExchange : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 3000;
    // How long an answer must have been listed before it is downloaded, so the server has
    // finished writing it. Counted across ticks; nothing sleeps.
    static constexpr int kAnswerSettleMs = 10000;

    FtpExchange(client::data::TDM& dm, client::base::ClientState& state, client::base::Messages& messages,
                FtpSession& session, QObject* parent = nullptr);

    void setWait(ModalWait* wait) { wait_ = wait; }
    // Closes the main window, which ends the program, after an answer was loaded.
    void setEndProgram(std::function<void()> end) { end_program_ = std::move(end); }
    void setAnswerSettleMs(int ms) { settle_ms_ = ms; }
    void setPollIntervalMs(int ms) { timer_.setInterval(ms); }

    // "Підключитися", "Прийом даних", "Передача даних". Each returns at once; the outcome is
    // shown when the server has answered, and `finished` is emitted then.
    void connectToServer();
    void requestData();
    void sendData();
    // One timer tick (the timer calls it; tests may too).
    void poll();

    bool isConnected() const;
    bool isBusy() const { return is_busy_; }
    bool isPolling() const { return timer_.isActive(); }
    // The request file of the last "Прийом даних" (for the wait and for tests).
    const QString& lastRequestPath() const { return last_request_path_; }

signals:
    void connectedChanged(bool is_connected);
    void busyChanged(bool is_busy);
    void progressChanged(qint64 value, qint64 maximum);
    void finished();
    // A tick has ended (after any answer it brought was handled).
    void pollFinished();

private:
    bool checkCodes();
    bool checkWorkstation();
    void setBusy(bool is_busy);
    void handleListing(const QStringList& names);
    void takeNextAnswer(QStringList names);
    void offerAnswer(const QString& name, const QString& local_path);
    void loadAnswer(const QString& name, const QString& local_path);
    void endTick();
    QString localFolder() const;

    client::data::TDM& dm_;
    client::base::ClientState& state_;
    client::base::Messages& messages_;
    FtpSession& session_;
    ModalWait* wait_ = nullptr;
    std::function<void()> end_program_;
    QTimer timer_;
    int settle_ms_ = kAnswerSettleMs;
    bool is_busy_ = false;
    bool is_ticking_ = false;
    bool is_packing_ = false;
    int answers_offered_ = 0;
    QString last_request_path_;
    QElapsedTimer clock_;
    std::map<QString, qint64> first_listed_ms_;   // answer name -> when a tick first saw it
    RejectedNames rejected_;
};

}  // namespace client::exchange
