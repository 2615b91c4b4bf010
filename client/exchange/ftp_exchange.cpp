#include "client/exchange/ftp_exchange.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "client/base/client_settings.h"
#include "client/base/client_state.h"
#include "client/base/messages.h"
#include "client/base/settings_file.h"
#include "client/data/tdm.h"
#include "client/exchange/archiver_invocation.h"
#include "client/exchange/file_copy.h"
#include "client/exchange/ftp_files.h"
#include "client/exchange/ftp_session.h"
#include "client/exchange/staged_unpack.h"

namespace client::exchange {
namespace {

const QString kCodesMissing = QStringLiteral(
    "Не заповнено поле \"Код організації\" або \"Код стану\" або \"Код періоду\". Вони заповняються у вікні "
    "\"Настройки\". Для того щоб їх заповнити, треба зателефонувати за номером вказаному у Інструкції.");
const QString kConnected = QStringLiteral("Встановлено зв'язок з сервером.");
const QString kLoadQuestion = QStringLiteral(
    "Ви бажаєте ці дані внести до бази даних? Увага! Якщо ви натиснете \"Так\", то всі дані, які знаходяться у Вашій "
    "базі даних будуть перезаписані отриманими даними, тобто будуть знищені. Якщо ви помилково відправили цю заявку, "
    "то натисніть \"No\".");
const QString kLoaded =
    QStringLiteral("Копіювання даних завершилося. Для того щоб користуватися новими даними, потрібно перезапустити програму.");
const QString kNoFtpFolder = QStringLiteral("Не вказано папку з FTP-файлами (вікно \"Настройки\").");
const QString kNoWorkstation = QStringLiteral("Немає серійного номера HDD: папки робочого місця на сервері невідомі.");

void idle() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

}  // namespace

bool isSwitchedOn(const QString& value)
{
    const QString v = value.trimmed();
    return v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
           v.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

FtpEndpoint endpointFromSettings(const client::base::ClientState& state)
{
    client::base::SettingsFile file, defaults;
    file.load(state.ini_path);
    defaults.load(state.defaults_path);
    FtpEndpoint endpoint;
    endpoint.host = client::base::normalizeServerAddress(file.value(QStringLiteral("FTP_IP_Server")));
    // The address field keeps groups of three digits ("010.001.0.005"); a resolver reads a
    // leading zero as octal, so each group goes as its plain number.
    const QStringList groups = endpoint.host.split(QLatin1Char('.'));
    bool is_dotted_quad = groups.size() == 4;
    QStringList plain;
    for (const QString& g : groups) {
        bool is_number = false;
        const int n = g.toInt(&is_number);
        is_dotted_quad = is_dotted_quad && is_number && !g.startsWith(QLatin1Char('+')) && n >= 0 && n <= 255;
        plain << QString::number(n);
    }
    if (is_dotted_quad)
        endpoint.host = plain.join(QLatin1Char('.'));
    const client::base::FtpLogin login = client::base::ftpLogin(file, defaults);
    endpoint.user = login.user;
    endpoint.password = login.password;
    bool is_number = false;
    const int port = file.value(QStringLiteral("FTP_Port")).trimmed().toInt(&is_number);
    if (is_number && port > 0 && port < 65536)
        endpoint.port = port;
    endpoint.is_tls_required = isSwitchedOn(file.value(QStringLiteral("FTP_TLS")));
    endpoint.is_active_mode = isSwitchedOn(file.value(QStringLiteral("FTP_Active")));
    return endpoint;
}

FtpExchange::FtpExchange(client::data::TDM& dm, client::base::ClientState& state, client::base::Messages& messages,
                         FtpSession& session, QObject* parent)
    : QObject(parent), dm_(dm), state_(state), messages_(messages), session_(session), timer_(this)
{
    timer_.setInterval(kPollIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &FtpExchange::poll);
    clock_.start();
}

bool FtpExchange::isConnected() const { return session_.isConnected(); }

void FtpExchange::setBusy(bool is_busy)
{
    is_busy_ = is_busy;
    emit busyChanged(is_busy);
}

QString FtpExchange::localFolder() const
{
    const QString ftp = state_.settings.FTP_Directory;
    return ftp.trimmed().isEmpty() ? QString() : QDir(ftp).filePath(QStringLiteral("Otpravka"));
}

bool FtpExchange::checkCodes()
{
    const client::base::ClientSettings& s = state_.settings;
    if (s.FTP_KOD_OBJ.isEmpty() || s.FTP_KOD_STAN.isEmpty() || s.FTP_KOD_DANPER.isEmpty()) {
        messages_.warn(kCodesMissing);
        return false;
    }
    return true;
}

bool FtpExchange::checkWorkstation()
{
    if (state_.workstation_id.isEmpty()) {
        messages_.error(kNoWorkstation);
        return false;
    }
    return true;
}

void FtpExchange::connectToServer()
{
    if (is_busy_)
        return;
    const FtpEndpoint endpoint = endpointFromSettings(state_);
    if (endpoint.host.isEmpty()) {
        messages_.error(kNoConnectionText);
        emit finished();
        return;
    }
    setBusy(true);
    session_.connectTo(endpoint, [this](FtpResult result) {
        setBusy(false);
        if (result.is_ok) {
            emit connectedChanged(true);
            messages_.inform(kConnected);
            timer_.start();
        } else {
            qWarning("FTP connect failed: %s", qPrintable(result.error));
            messages_.error(kNoConnectionText);
        }
        emit finished();
    });
}

void FtpExchange::requestData()
{
    if (is_busy_ || !checkCodes() || !checkWorkstation())
        return;
    const QString folder = localFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        messages_.error(folder.isEmpty() ? kNoFtpFolder : QStringLiteral("Не вдалося створити папку ") + folder);
        return;
    }
    const client::base::ClientSettings& s = state_.settings;
    const QString number = nextRequestNumber(folder);
    const QString name = number + QStringLiteral(".ftp");
    const QString local = QDir(folder).filePath(name);
    const KeyValues lines = {{QStringLiteral("Kod_Obj"), s.FTP_KOD_OBJ},
                             {QStringLiteral("Kod_Stan"), s.FTP_KOD_STAN},
                             {QStringLiteral("Kod_Danper"), s.FTP_KOD_DANPER}};
    if (!writeKeyValueFile(local, lines)) {
        messages_.error(QStringLiteral("Не вдалося записати заявку ") + local);
        return;
    }
    last_request_path_ = local;
    const QString remote_folder = QStringLiteral("Otpravka/IN/") + state_.workstation_id;
    const QString remote = remote_folder + QLatin1Char('/') + name;
    const FtpProgress progress = session_.progressTo([this](qint64 done, qint64 total) { emit progressChanged(done, total); });
    emit progressChanged(0, QFileInfo(local).size());
    setBusy(true);
    session_.run<FtpResult>(
        [=](FtpClient& client) {
            client.makeDirectories(remote_folder);
            return client.upload(local, remote, progress);
        },
        [this, local, number](FtpResult result) {
            setBusy(false);
            if (result.is_ok) {
                const int offered_before = answers_offered_;
                messages_.inform(QStringLiteral("Відправлення заявки завершилося. Номер заявки ") + number +
                                 QStringLiteral(". Чекайте відповіді."));
                // An answer that came while the message was open has been offered already.
                if (wait_ && answers_offered_ == offered_before)
                    wait_->runModal();
            } else {
                qWarning("FTP request upload failed: %s", qPrintable(result.error));
                messages_.error(kRequestUploadFailedText);
                // Its number is free again for the next request.
                QFile::remove(local);
            }
            emit progressChanged(0, 100);
            emit finished();
        });
}

void FtpExchange::sendData()
{
    if (is_busy_ || !checkCodes() || !checkWorkstation())
        return;
    const client::base::ClientSettings& s = state_.settings;
    if (s.DB_Dir.trimmed().isEmpty() || !QFileInfo(s.DB_Dir).isDir()) {
        messages_.error(QStringLiteral("Не знайдено папку з БД: ") + s.DB_Dir);
        return;
    }
    setBusy(true);
    PackResult pack;
    {
        // The archiver reads closed, complete table files; ticks wait until it is done.
        is_packing_ = true;
        client::data::TDM::ReleaseGuard released(dm_);
        pack = packValues(s, idle);
        is_packing_ = false;
    }
    if (!pack.is_made) {
        setBusy(false);
        QString text = QStringLiteral("Не вдалося створити архів ") + pack.archive_path;
        const QString problem = archiverProblemText(pack.run);
        if (!problem.isEmpty())
            text += QStringLiteral("\n\n") + problem;
        messages_.error(text);
        emit finished();
        return;
    }
    const QString local = pack.archive_path;
    const QString remote_folder = QStringLiteral("Priyom/") + state_.workstation_id;
    const QString remote = remote_folder + QLatin1Char('/') + QFileInfo(local).fileName();
    const FtpProgress progress = session_.progressTo([this](qint64 done, qint64 total) { emit progressChanged(done, total); });
    emit progressChanged(0, QFileInfo(local).size());
    session_.run<FtpResult>(
        [=](FtpClient& client) {
            client.makeDirectories(remote_folder);
            return client.upload(local, remote, progress);
        },
        [this](FtpResult result) {
            setBusy(false);
            if (result.is_ok) {
                messages_.inform(QStringLiteral("Відправлення даних завершилося."));
            } else {
                qWarning("FTP data upload failed: %s", qPrintable(result.error));
                messages_.error(kDataUploadFailedText);
            }
            emit progressChanged(0, 100);
            emit finished();
        });
}

void FtpExchange::poll()
{
    if (is_ticking_ || is_packing_ || !session_.isConnected() || state_.workstation_id.isEmpty())
        return;
    const QString folder = localFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    is_ticking_ = true;
    session_.run<FtpListing>([remote = QStringLiteral("Otpravka/qza/") + state_.workstation_id](
                                 FtpClient& client) { return client.list(remote); },
                             [this](FtpListing listing) {
                                 if (!listing.result.is_ok) {
                                     endTick();   // no folder yet, or no connection: nothing this time
                                     return;
                                 }
                                 handleListing(listing.names);
                             });
}

void FtpExchange::handleListing(const QStringList& names)
{
    const IncomingNames incoming = incomingNames(names, QStringLiteral(".qza"), localFolder());
    const QStringList to_report = rejected_.takeNew(incoming.rejected);
    if (!to_report.isEmpty())
        messages_.warn(rejectedNamesText(to_report));
    const qint64 now = clock_.elapsed();
    QStringList ready;
    for (const QString& name : incoming.fresh) {
        const auto [it, is_new] = first_listed_ms_.try_emplace(name, now);
        if (now - it->second >= settle_ms_)
            ready << name;
    }
    takeNextAnswer(ready);
}

void FtpExchange::takeNextAnswer(QStringList names)
{
    if (names.isEmpty()) {
        endTick();
        return;
    }
    const QString name = names.takeFirst();
    const QString local = QDir(localFolder()).filePath(name);
    const QString remote = QStringLiteral("Otpravka/qza/") + state_.workstation_id + QLatin1Char('/') + name;
    session_.run<FtpResult>([remote, local](FtpClient& client) { return client.download(remote, local); },
                            [this, name, local, names](FtpResult result) {
                                if (!result.is_ok) {
                                    // Nothing was kept, so the next tick tries it again; an answer
                                    // that is not here is not offered.
                                    qWarning("FTP answer download failed: %s", qPrintable(result.error));
                                    takeNextAnswer(names);
                                    return;
                                }
                                first_listed_ms_.erase(name);
                                offerAnswer(name, local);
                                if (is_ticking_)
                                    takeNextAnswer(names);
                            });
}

void FtpExchange::offerAnswer(const QString& name, const QString& local_path)
{
    ++answers_offered_;
    if (wait_ && wait_->isShown())
        wait_->close();
    QString number = name;
    const qsizetype dot = number.indexOf(QStringLiteral(".qza"), 0, Qt::CaseInsensitive);
    if (dot >= 0)
        number.remove(dot, 4);
    messages_.inform(QStringLiteral("Отримані дані по заявці №") + number + QStringLiteral(" на прийом даних."));
    if (messages_.ask(kLoadQuestion))
        loadAnswer(name, local_path);
}

void FtpExchange::loadAnswer(const QString& name, const QString& local_path)
{
    const client::base::ClientSettings& s = state_.settings;
    if (s.DB_Dir.trimmed().isEmpty() || !QFileInfo(s.DB_Dir).isDir()) {
        messages_.error(QStringLiteral("Не знайдено папку з БД: ") + s.DB_Dir);
        return;
    }
    if (!isSafeArchiveName(name)) {
        messages_.error(QStringLiteral("Ім'я архіву не можна передати архіватору: ") + printableName(name));
        return;
    }
    ArchiverRun run;
    CopyReport report;
    {
        // The tables are detached before the archiver writes the answer's copies and they
        // replace the current ones; the archiver is waited for, so the program does not end
        // (and no success is claimed) while it is still writing.
        client::data::TDM::ReleaseGuard released(dm_);
        const QString copy_error = copyFile(local_path, QDir(s.DB_Dir).filePath(name));
        if (!copy_error.isEmpty()) {
            messages_.error(QStringLiteral("Не вдалося скопіювати ") + local_path + QStringLiteral(" до ") + s.DB_Dir +
                            QStringLiteral(": ") + copy_error);
            return;
        }
        // The answer is the organisation's database: of what it brings only the reporting
        // tables come in, each checked first, so a damaged table, a script or a work table
        // never reaches the DB folder.
        run = unpackStaged(s, name, idle, [&](const QString& staging_dir) {
            moveAdmittedFiles(
                staging_dir, s.DB_Dir, [](const QFileInfo& file) { return isReportingTableFile(file.fileName()); }, report);
        });
    }
    if (run.hasProblem())
        messages_.error(completionText(archiverProblemText(run), report));
    else if (!report.isClean())
        messages_.warn(completionText(kLoaded, report));
    else
        messages_.inform(kLoaded);
    timer_.stop();
    endTick();
    if (end_program_)
        end_program_();
}

void FtpExchange::endTick()
{
    if (!is_ticking_)
        return;
    is_ticking_ = false;
    emit pollFinished();
}

}  // namespace client::exchange
