// One FTP connection through libcurl, used from a single thread at a time (the exchange runs it
// on a worker thread, tests call it directly). Every call blocks until done, and is bounded: a
// connect gives up after a few seconds, a transfer that stalls is ended, so no caller waits
// forever on a dead server.
//
// The easy handle lives as long as the object, and libcurl keeps the control connection of the
// last transfer open in it, so the login happens once and later calls reuse it (curl reconnects
// by itself when the server has dropped it).
//
// Server paths are written with "/" and are relative to the login's start folder; every path
// component is percent-encoded into the URL. The login never enters a URL: it goes through the
// user and password options, and no error text carries it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

namespace client::exchange {

namespace ftp_detail {
struct TransferState;
}

// Where and how to connect; read from the settings at each connect.
struct FtpEndpoint {
    QString host;
    int port = 21;
    QString user;
    QString password;   // a secret: never logged, shown or put into a URL
    bool is_tls_required = false;   // explicit FTPS; without TLS on the server the connect fails
    bool is_active_mode = false;    // passive unless the settings ask for active mode
};

// An ordinary outcome: a failed transfer comes back as a value with curl's reason.
struct FtpResult {
    bool is_ok = false;
    int curl_code = 0;   // CURLcode
    QString error;       // curl's message, without the login
};

struct FtpListing {
    FtpResult result;
    QStringList names;   // as the server sent them, one per line, in its order
};

// Bytes done and bytes in all, as a transfer runs; returning false stops the transfer.
using FtpProgress = std::function<bool(qint64 done, qint64 total)>;

class FtpClient {
public:
    // How long a connect may take, and how long a transfer may stand still, in seconds.
    static constexpr long kConnectTimeoutSeconds = 10;
    static constexpr long kStallTimeoutSeconds = 30;

    explicit FtpClient(FtpEndpoint endpoint);
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    const FtpEndpoint& endpoint() const { return endpoint_; }
    // When the flag turns true, the call under way ends at its next progress check (at least
    // once a second), so the program can end without waiting out a slow transfer.
    void setStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

    // Logs in (or checks that the kept connection still answers).
    FtpResult connect();
    // Makes "a", "a/b", "a/b/c" one level at a time; a level that exists or cannot be made is
    // not an error here (the upload that follows tells).
    FtpResult makeDirectories(const QString& path);
    // Uploads a local file whole, in binary; `progress` sees the bytes sent.
    FtpResult upload(const QString& local_path, const QString& remote_path, const FtpProgress& progress = {});
    // The names in a server folder (NLST).
    FtpListing list(const QString& remote_folder);
    // Downloads into a temporary file beside `local_path`, renamed to it only when complete;
    // refused when `local_path` exists. A failure leaves no file behind.
    FtpResult download(const QString& remote_path, const QString& local_path, const FtpProgress& progress = {});

    // The URL of a server path (without the login), for tests and messages.
    QString urlOf(const QString& remote_path, bool is_folder) const;

private:
    void prepare(const QString& url, ftp_detail::TransferState& state);
    // A file transfer in binary with progress; returns the CURL* handle.
    void* prepareFile(const QString& remote_path, ftp_detail::TransferState& state, const FtpProgress& progress);
    FtpResult perform();

    FtpEndpoint endpoint_;
    std::unique_ptr<void, void (*)(void*)> curl_;   // CURL*
    const std::atomic<bool>* stop_ = nullptr;
    char error_buffer_[256] = {};
};

}  // namespace client::exchange
