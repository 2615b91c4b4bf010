#include "client/exchange/ftp_requests.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "client/base/client_state.h"
#include "client/base/messages.h"
#include "client/exchange/exchange_error.h"
#include "client/exchange/file_copy.h"
#include "client/exchange/ftp_exchange.h"
#include "client/exchange/ftp_session.h"

namespace client::exchange {

const std::array<AnswerField, 23> kAnswerFields = {{
    {u"@Назва", u"Назва"},
    {u"@Повна назва", u"Повна назва"},
    {u"@Номер", u"Номер"},
    {u"@Код ЄДРОПУ", u"Код ЄДРПОУ"},
    {u"@Ознака особи", u"Ознака особи"},
    {u"@Орг.-правова форма госп. (КОПФГ)", u"Орг.-правова форма госп. (КОПФГ)"},
    {u"@Орган госп управлыння (ЗКГНГ)", u"Орган госп управління (ЗКГНГ)"},
    {u"@Форма власності (КФВ)", u"Форма власності (КФВ)"},
    {u"@Форма фінансування", u"Форма фінансування"},
    {u"@Галузь (ЗКГНГ)", u"Галузь (ЗКГНГ)"},
    {u"@Вид основної діяльності (ЗКГНГ)", u"Вид основної діяльності (ЗКГНГ)"},
    {u"@Вид основної діяльності (КВЕД)", u"Вид основної діяльності (КВЕД)"},
    {u"@Госп. структура (ЗКГНГ)", u"Госп. структура (ЗКГНГ)"},
    {u"@Орган управління (СПОДУ)", u"Орган управління (СПОДУ)"},
    {u"@Район", u"Район"},
    {u"@Поштовий індекс", u"Поштовий індекс"},
    {u"@Вулиця", u"Вулиця"},
    {u"@буд.", u"буд."},
    {u"@корп.", u"корп."},
    {u"@ПІБ керівника", u"ПІБ керівника"},
    {u"@телефон керівника", u"телефон керівника"},
    {u"@ПІБ бухгалтера", u"ПІБ бухгалтера"},
    {u"@телефон бухгалтера", u"телефон бухгалтера"},
}};

namespace {

const QString kExtension = QStringLiteral(".ftp");

QStringList namesWithout(const QString& folder)
{
    QStringList names;
    if (folder.isEmpty())
        return names;
    for (QString file : filesMatching(folder, QStringLiteral("*.ftp")))
        names << file.left(file.size() - kExtension.size());
    return names;
}

}  // namespace

KeyValues selectionRequestLines(const SelectionRequest& r)
{
    KeyValues lines;
    const auto add = [&](const char* name, const QString& value) {
        if (!value.isEmpty())
            lines.append({QString::fromLatin1(name), value});
    };
    add("Short_Name_Obj", r.Short_Name_Obj);
    add("Nomer_Obj", r.Nomer_Obj);
    add("Kod_ZKPO", r.Kod_ZKPO);
    add("Name_Ul", r.Name_Ul);
    add("Nomer_Doma", r.Nomer_Doma);
    add("Nomer_Korpus", r.Nomer_Korpus);
    return lines;
}

FtpRequests::FtpRequests(client::base::ClientState& state, client::base::Messages& messages, FtpSession& session,
                         QObject* parent)
    : QObject(parent), state_(state), messages_(messages), session_(session), timer_(this)
{
    timer_.setInterval(kPollIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &FtpRequests::poll);
}

QString FtpRequests::outFolder() const
{
    const QString ftp = state_.settings.FTP_Directory;
    return ftp.trimmed().isEmpty() ? QString() : QDir(ftp).filePath(QStringLiteral("ZAMOV/OUT"));
}

QString FtpRequests::inFolder() const
{
    const QString ftp = state_.settings.FTP_Directory;
    return ftp.trimmed().isEmpty() ? QString() : QDir(ftp).filePath(QStringLiteral("ZAMOV/IN"));
}

QString FtpRequests::remoteFolder(const QString& in_or_out) const
{
    return QStringLiteral("Zamov/") + in_or_out + QLatin1Char('/') + state_.workstation_id;
}

QStringList FtpRequests::requestNames() const { return namesWithout(outFolder()); }

QStringList FtpRequests::answerNames() const { return namesWithout(inFolder()); }

QList<CaptionValue> FtpRequests::requestRows(const QString& request) const
{
    const KeyValues lines = readKeyValueFile(QDir(outFolder()).filePath(request + kExtension));
    const auto row = [&](const char16_t* caption, const char* key) {
        return CaptionValue{QString::fromUtf16(caption), valueOf(lines, QString::fromLatin1(key))};
    };
    return {row(u"Назва підприємства", "Short_Name_Obj"), row(u"Номер підприємства", "Nomer_Obj"),
            row(u"Код ЄДРПОУ", "Kod_ZKPO"),               row(u"Назва вулиці", "Name_Ul"),
            row(u"Номер дома", "Nomer_Doma"),             row(u"Номер корпуса", "Nomer_Korpus"),
            row(u"Період для ввода даних", "Nachalo")};
}

QStringList FtpRequests::organisations(const QString& answer) const
{
    const KeyValues lines = readKeyValueFile(QDir(inFolder()).filePath(answer + kExtension));
    const QString count_text = valueOf(lines, QStringLiteral("Count_Predpr"));
    bool is_number = false;
    const int count = count_text.trimmed().toInt(&is_number);
    if (!is_number || count < 0)
        throw ExchangeError(QStringLiteral("У відповіді ") + answer + QStringLiteral(" рядок Count_Predpr \"") + count_text +
                            QStringLiteral("\" не є цілим числом."));
    QStringList names;
    for (int k = 1; k <= count; ++k) {
        const QString prefix = QString::number(k);
        names << valueOf(lines, prefix + QStringLiteral("@Назва")) + QStringLiteral(" №") +
                     valueOf(lines, prefix + QStringLiteral("@Номер"));
    }
    return names;
}

QList<CaptionValue> FtpRequests::organisationRows(const QString& answer, int k) const
{
    const KeyValues lines = readKeyValueFile(QDir(inFolder()).filePath(answer + kExtension));
    QList<CaptionValue> rows;
    for (const AnswerField& field : kAnswerFields)
        rows.append({QString::fromUtf16(field.caption), valueOf(lines, QString::number(k) + QString::fromUtf16(field.suffix))});
    return rows;
}

void FtpRequests::send(const SelectionRequest& request)
{
    if (is_busy_)
        return;
    const QString folder = outFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        messages_.error(QStringLiteral("Не вдалося створити папку для заявок: ") + folder);
        return;
    }
    if (state_.workstation_id.isEmpty()) {
        messages_.error(QStringLiteral("Немає серійного номера HDD: папки робочого місця на сервері невідомі."));
        return;
    }
    const QString name = nextRequestNumber(folder) + kExtension;
    const QString local = QDir(folder).filePath(name);
    if (!writeKeyValueFile(local, selectionRequestLines(request))) {
        messages_.error(QStringLiteral("Не вдалося записати заявку ") + local);
        return;
    }
    const QString remote_folder = remoteFolder(QStringLiteral("IN"));
    const QString remote = remote_folder + QLatin1Char('/') + name;
    const FtpProgress progress = session_.progressTo([this](qint64 done, qint64 total) { emit progressChanged(done, total); });
    emit progressChanged(0, QFileInfo(local).size());
    is_busy_ = true;
    emit busyChanged(true);
    session_.run<FtpResult>(
        [=](FtpClient& client) {
            client.makeDirectories(remote_folder);
            return client.upload(local, remote, progress);
        },
        [this, local](FtpResult result) {
            is_busy_ = false;
            emit busyChanged(false);
            if (result.is_ok) {
                messages_.plain(QStringLiteral("Відправлення заявки завершилося"));
            } else {
                qWarning("FTP selection request upload failed: %s", qPrintable(result.error));
                messages_.error(kRequestUploadFailedText);
                QFile::remove(local);
            }
            emit progressChanged(0, 100);
            startPolling();
            emit finished();
        });
}

void FtpRequests::startPolling()
{
    if (!timer_.isActive())
        timer_.start();
}

void FtpRequests::poll()
{
    const QString folder = inFolder();
    if (is_ticking_ || !session_.isConnected() || state_.workstation_id.isEmpty() || folder.isEmpty() ||
        !QDir().mkpath(folder))
        return;
    is_ticking_ = true;
    session_.run<FtpListing>([remote = remoteFolder(QStringLiteral("Out"))](FtpClient& client) { return client.list(remote); },
                             [this](FtpListing listing) {
                                 if (!listing.result.is_ok) {
                                     endTick();
                                     return;
                                 }
                                 const IncomingNames incoming = incomingNames(listing.names, kExtension, inFolder());
                                 const QStringList to_report = rejected_.takeNew(incoming.rejected);
                                 if (!to_report.isEmpty())
                                     messages_.warn(rejectedNamesText(to_report));
                                 takeNext(incoming.fresh);
                             });
}

void FtpRequests::takeNext(QStringList names)
{
    if (names.isEmpty()) {
        endTick();
        return;
    }
    const QString name = names.takeFirst();
    const QString local = QDir(inFolder()).filePath(name);
    const QString remote = remoteFolder(QStringLiteral("Out")) + QLatin1Char('/') + name;
    session_.run<FtpResult>([remote, local](FtpClient& client) { return client.download(remote, local); },
                            [this, name, names](FtpResult result) {
                                if (result.is_ok) {
                                    emit answerReceived(name);
                                    messages_.inform(QStringLiteral("Отримана відповідь на заявку ") + name +
                                                     QStringLiteral("."));
                                } else {
                                    qWarning("FTP answer download failed: %s", qPrintable(result.error));
                                }
                                takeNext(names);
                            });
}

void FtpRequests::endTick()
{
    is_ticking_ = false;
    emit pollFinished();
}

}  // namespace client::exchange
