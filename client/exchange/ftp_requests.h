// Selection requests and their answers: the user describes an organisation, the request goes to
// the server's "Zamov/IN/W" folder, and the server's answer files appear in "Zamov/Out/W", each
// listing the matching organisations with their registry attributes. Locally the sent requests
// stay in FTP_Directory/ZAMOV/OUT and the received answers in FTP_Directory/ZAMOV/IN; a local
// copy marks an answer as received, so it is announced once.
//
// Like the FTP exchange, this object belongs to the application: its timer runs from the first
// showing of the request window until the program ends, and the transfers run on the session's
// worker thread.
#pragma once

#include <array>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "client/exchange/ftp_files.h"

namespace client::base {
class Messages;
struct ClientState;
}

namespace client::exchange {

class FtpSession;

// The six fields of "Нова заявка".
struct SelectionRequest {
    QString Short_Name_Obj;   // "Назва"
    QString Nomer_Obj;        // "Номер"
    QString Kod_ZKPO;         // "Код ЄДРПОУ"
    QString Name_Ul;          // "Вулиця"
    QString Nomer_Doma;       // "Будинок"
    QString Nomer_Korpus;     // "Корпус"
};
// The request file's lines, each only when its value is not empty.
KeyValues selectionRequestLines(const SelectionRequest& request);

struct CaptionValue {
    QString caption;
    QString value;
};

// The name suffixes of an organisation's lines in an answer ("1@Назва", ...) with the caption
// the list shows. The suffixes are the server's and keep its spelling ("управлыння").
struct AnswerField {
    const char16_t* suffix;
    const char16_t* caption;
};
extern const std::array<AnswerField, 23> kAnswerFields;

class FtpRequests : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 3000;

    FtpRequests(client::base::ClientState& state, client::base::Messages& messages, FtpSession& session,
                QObject* parent = nullptr);

    QString outFolder() const;   // FTP_Directory/ZAMOV/OUT, empty without an FTP folder
    QString inFolder() const;    // FTP_Directory/ZAMOV/IN

    // The tree's children: file names without ".ftp", in name order.
    QStringList requestNames() const;
    QStringList answerNames() const;
    // The seven rows of a sent request.
    QList<CaptionValue> requestRows(const QString& request) const;
    // An answer's organisations, "name №number" for k = 1..Count_Predpr. Throws ExchangeError
    // when the count is missing or not a whole number.
    QStringList organisations(const QString& answer) const;
    // The 23 rows of organisation k (from 1) of an answer.
    QList<CaptionValue> organisationRows(const QString& answer, int k) const;

    // "Відправити": writes the request, uploads it, then polls for answers.
    void send(const SelectionRequest& request);
    void startPolling();
    bool isPolling() const { return timer_.isActive(); }
    void setPollIntervalMs(int ms) { timer_.setInterval(ms); }
    void poll();
    bool isBusy() const { return is_busy_; }

signals:
    void answerReceived(const QString& file_name);   // the tree is to be rebuilt
    void busyChanged(bool is_busy);
    void progressChanged(qint64 value, qint64 maximum);
    void finished();
    void pollFinished();

private:
    void takeNext(QStringList names);
    void endTick();
    QString remoteFolder(const QString& in_or_out) const;

    client::base::ClientState& state_;
    client::base::Messages& messages_;
    FtpSession& session_;
    QTimer timer_;
    bool is_busy_ = false;
    bool is_ticking_ = false;
    RejectedNames rejected_;
};

}  // namespace client::exchange
