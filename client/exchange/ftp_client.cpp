#include "client/exchange/ftp_client.h"

#include <atomic>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <curl/curl.h>

namespace client::exchange {
namespace {

// libcurl wants its global set-up once before the first handle; it is never torn down, as the
// connection lives until the program ends.
void initCurlOnce()
{
    static const bool is_initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)is_initialised;
}

CURL* handle(const std::unique_ptr<void, void (*)(void*)>& p) { return static_cast<CURL*>(p.get()); }

// A host name or IPv4/IPv6 address and nothing else: an "@", "/" or blank in the setting must
// not turn into a login or a path inside the URL.
bool isPlainHost(const QString& host)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
    static const QRegularExpression ipv6(QStringLiteral("^[0-9A-Fa-f:.]+$"));
    return name.match(host).hasMatch() || (host.contains(QLatin1Char(':')) && ipv6.match(host).hasMatch());
}

QStringList pathParts(const QString& path) { return path.split(QLatin1Char('/'), Qt::SkipEmptyParts); }

}  // namespace

namespace ftp_detail {
// What libcurl's callbacks of one call work on.
struct TransferState {
    QFile* source = nullptr;
    QSaveFile* target = nullptr;
    QByteArray* text = nullptr;
    const FtpProgress* progress = nullptr;
    const std::atomic<bool>* stop = nullptr;
    bool is_write_failed = false;
};
}  // namespace ftp_detail

namespace {
using ftp_detail::TransferState;

size_t readSource(char* buffer, size_t size, size_t count, void* user)
{
    auto* state = static_cast<TransferState*>(user);
    const qint64 n = state->source->read(buffer, static_cast<qint64>(size * count));
    return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
}

size_t writeTarget(char* data, size_t size, size_t count, void* user)
{
    auto* state = static_cast<TransferState*>(user);
    const qint64 n = static_cast<qint64>(size * count);
    if (state->text) {
        state->text->append(data, n);
        return static_cast<size_t>(n);
    }
    if (state->target->write(data, n) != n) {
        state->is_write_failed = true;
        return 0;
    }
    return static_cast<size_t>(n);
}

int reportProgress(void* user, curl_off_t down_total, curl_off_t down_now, curl_off_t up_total, curl_off_t up_now)
{
    auto* state = static_cast<TransferState*>(user);
    if (state->stop && state->stop->load())
        return 1;
    if (!state->progress || !*state->progress)
        return 0;
    const bool is_upload = state->source != nullptr;
    const qint64 done = is_upload ? up_now : down_now;
    const qint64 total = is_upload ? up_total : down_total;
    return (*state->progress)(done, total) ? 0 : 1;
}

}  // namespace

FtpClient::FtpClient(FtpEndpoint endpoint)
    : endpoint_(std::move(endpoint)), curl_(nullptr, [](void* p) { curl_easy_cleanup(static_cast<CURL*>(p)); })
{
    initCurlOnce();
    curl_.reset(curl_easy_init());
}

FtpClient::~FtpClient() = default;

QString FtpClient::urlOf(const QString& remote_path, bool is_folder) const
{
    QString host = endpoint_.host;
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    QString url = QStringLiteral("ftp://%1:%2/").arg(host).arg(endpoint_.port);
    QStringList encoded;
    for (const QString& part : pathParts(remote_path))
        encoded << QString::fromLatin1(QUrl::toPercentEncoding(part));
    url += encoded.join(QLatin1Char('/'));
    if (is_folder && !encoded.isEmpty())
        url += QLatin1Char('/');
    return url;
}

void FtpClient::prepare(const QString& url, TransferState& state)
{
    CURL* c = handle(curl_);
    // A reset keeps the live connection; only the options start afresh for each call.
    curl_easy_reset(c);
    error_buffer_[0] = '\0';
    const QByteArray url_bytes = url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, url_bytes.constData());   // copied by libcurl
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    const QByteArray user = endpoint_.user.toUtf8(), password = endpoint_.password.toUtf8();
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);   // used from a worker thread
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, kStallTimeoutSeconds);
    // A transfer that moves less than one byte a second for the stall time is ended.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallTimeoutSeconds);
    // Required TLS means TLS or nothing: a server that does not offer it fails the connect.
    curl_easy_setopt(c, CURLOPT_USE_SSL, endpoint_.is_tls_required ? static_cast<long>(CURLUSESSL_ALL)
                                                                     : static_cast<long>(CURLUSESSL_NONE));
    // The address a server names in its PASV answer is ignored; the data connection goes to the
    // host we connected to, so a server cannot send us elsewhere.
    curl_easy_setopt(c, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    if (endpoint_.is_active_mode)
        curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
    state.stop = stop_;
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &state);
}

void* FtpClient::prepareFile(const QString& remote_path, TransferState& state, const FtpProgress& progress)
{
    prepare(urlOf(remote_path, false), state);
    state.progress = &progress;
    CURL* c = handle(curl_);
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);   // image type: the bytes as they are
    return c;
}

FtpResult FtpClient::perform()
{
    FtpResult result;
    if (!curl_) {
        result.error = QStringLiteral("libcurl недоступна");
        return result;
    }
    if (!isPlainHost(endpoint_.host)) {
        result.curl_code = CURLE_URL_MALFORMAT;
        result.error = QStringLiteral("Невірна адреса сервера: ") + endpoint_.host;
        return result;
    }
    const CURLcode code = curl_easy_perform(handle(curl_));
    result.curl_code = code;
    result.is_ok = code == CURLE_OK;
    if (!result.is_ok) {
        result.error = QString::fromUtf8(error_buffer_[0] ? error_buffer_ : curl_easy_strerror(code));
        // The server may echo what it was sent; the password never goes on.
        if (!endpoint_.password.isEmpty())
            result.error.replace(endpoint_.password, QStringLiteral("***"));
    }
    return result;
}

FtpResult FtpClient::connect()
{
    TransferState state;
    prepare(urlOf({}, true), state);
    curl_easy_setopt(handle(curl_), CURLOPT_NOBODY, 1L);
    return perform();
}

FtpResult FtpClient::makeDirectories(const QString& path)
{
    TransferState state;
    prepare(urlOf({}, true), state);
    CURL* c = handle(curl_);
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    // "*" before a command: its failure (the folder exists) does not end the list.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> commands(nullptr, curl_slist_free_all);
    QStringList so_far;
    for (const QString& part : pathParts(path)) {
        so_far << part;
        const QByteArray command = "*MKD " + so_far.join(QLatin1Char('/')).toUtf8();
        if (command.contains('\r') || command.contains('\n'))
            break;
        commands.reset(curl_slist_append(commands.release(), command.constData()));
    }
    curl_easy_setopt(c, CURLOPT_QUOTE, commands.get());
    return perform();
}

FtpResult FtpClient::upload(const QString& local_path, const QString& remote_path, const FtpProgress& progress)
{
    QFile source(local_path);
    if (!source.open(QIODevice::ReadOnly)) {
        FtpResult result;
        result.error = QStringLiteral("Не вдалося відкрити файл ") + local_path + QStringLiteral(": ") + source.errorString();
        return result;
    }
    TransferState state;
    state.source = &source;
    CURL* c = prepareFile(remote_path, state, progress);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(source.size()));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readSource);
    curl_easy_setopt(c, CURLOPT_READDATA, &state);
    return perform();
}

FtpListing FtpClient::list(const QString& remote_folder)
{
    TransferState state;
    prepare(urlOf(remote_folder, true), state);
    CURL* c = handle(curl_);
    QByteArray text;
    state.text = &text;
    curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeTarget);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &state);
    FtpListing listing;
    listing.result = perform();
    if (!listing.result.is_ok)
        return listing;
    // Lines end with CR LF; a lone LF is kept inside a name (and makes it unacceptable later)
    // unless the server ends every line that way.
    const QByteArray separator = text.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = text.indexOf(separator, from);
        if (end < 0)
            end = text.size();
        if (end > from)
            listing.names << QString::fromUtf8(text.mid(from, end - from));
        from = end + separator.size();
    }
    return listing;
}

FtpResult FtpClient::download(const QString& remote_path, const QString& local_path, const FtpProgress& progress)
{
    FtpResult result;
    if (QFileInfo::exists(local_path)) {
        result.error = QStringLiteral("Файл уже є: ") + local_path;
        return result;
    }
    QSaveFile target(local_path);
    if (!target.open(QIODevice::WriteOnly)) {
        result.error = QStringLiteral("Не вдалося створити файл ") + local_path + QStringLiteral(": ") + target.errorString();
        return result;
    }
    TransferState state;
    state.target = &target;
    CURL* c = prepareFile(remote_path, state, progress);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeTarget);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &state);
    result = perform();
    if (result.is_ok && !target.commit()) {
        result.is_ok = false;
        result.error = QStringLiteral("Не вдалося записати файл ") + local_path + QStringLiteral(": ") + target.errorString();
    }
    if (!result.is_ok)
        target.cancelWriting();   // the temporary goes with the QSaveFile
    return result;
}

}  // namespace client::exchange
