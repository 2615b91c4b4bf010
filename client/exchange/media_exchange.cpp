#include "client/exchange/media_exchange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "client/base/client_state.h"
#include "client/base/messages.h"
#include "client/base/settings_file.h"
#include "client/data/schema.h"
#include "client/data/tdm.h"
#include "client/exchange/exchange_error.h"
#include "client/exchange/staged_unpack.h"

namespace client::exchange {
namespace {

// "*.docx" joins the documents: the form templates here are DOCX, and a transfer and return
// must carry them like the older ".doc" ones.
const QStringList kTransferMasks = {QStringLiteral("*.doc"), QStringLiteral("*.docx"), QStringLiteral("*.frf"),
                                    QStringLiteral("*.db"), QStringLiteral("*.MB"), QStringLiteral("*.PX")};
const QString kAllDataFiles = QStringLiteral("AllDataFiles");
const QString kSettingsName = QStringLiteral("Local_Ormena.ini");
const QString kUsbHintTo = QStringLiteral("Якщо Ви будете копіювати дані на флешку, вставте її у роз\"їм USB!");
const QString kUsbHintFrom = QStringLiteral("Якщо Ви будете копіювати дані з флешки, вставте її у роз\"їм USB!");
const QString kCopyDone = QStringLiteral("Копіювання даних завершилося.");

// Closes the wait window however the command ends, an exception included.
class WaitShown {
public:
    explicit WaitShown(WaitWindow& wait) : wait_(wait) {}
    ~WaitShown()
    {
        if (is_shown_)
            wait_.close();
    }
    WaitShown(const WaitShown&) = delete;
    WaitShown& operator=(const WaitShown&) = delete;
    void markShown() { is_shown_ = true; }

private:
    WaitWindow& wait_;
    bool is_shown_ = false;
};

// A folder setting that is empty would put the file at the filesystem's root.
bool folderIsSet(const QString& folder, const QString& what, const QString& file, CopyReport& report)
{
    if (!folder.trimmed().isEmpty())
        return true;
    report.fail(file, what, QStringLiteral("папку не вказано в налаштуваннях"));
    return false;
}

// The FTP login is a secret of this workstation: the settings file's copy on a medium goes
// without it.
void dropFtpLogin(const QString& copy, CopyReport& report)
{
    client::base::SettingsFile file;
    if (!file.load(copy) || (file.value(QStringLiteral("FTP_User")).isEmpty() && file.value(QStringLiteral("FTP_Password")).isEmpty()))
        return;
    file.setValue(QStringLiteral("FTP_User"), {});
    file.setValue(QStringLiteral("FTP_Password"), {});
    if (!file.save(copy)) {
        QFile::remove(copy);
        report.fail(kSettingsName, copy, QStringLiteral("не вдалося прибрати з копії пароль FTP; копію видалено"));
    }
}

// Every command works on the DB folder; without it nothing is copied anywhere.
void requireDbFolder(const QString& db_dir)
{
    if (db_dir.trimmed().isEmpty() || !QFileInfo(db_dir).isDir())
        throw ExchangeError(QStringLiteral("Не знайдено папку з БД: ") + db_dir);
}

void copyCheckedTables(const QString& source_dir, const QString& destination_dir, CopyReport& report)
{
    for (const QString& name : filesMatching(source_dir, QStringLiteral("*.db"))) {
        const QString source = joinPath(source_dir, name);
        const QString destination = joinPath(destination_dir, name);
        if (isSoundTable(source, destination, report))
            copyInto(source, destination, report);
    }
}

// What a structure update may bring into the DB folder: the structure's tables (not the values,
// not the work table), the instruction document, report layouts and form templates. Anything
// else an archive holds (a "sorg.tmp", scripts) stays in the staging folder and is deleted.
bool isUpdateFile(const QString& file_name)
{
    if (isTableFile(file_name))
        return isReportingTableFile(file_name) && tableNameOf(file_name).compare(QLatin1String("ZNACHENIE"), Qt::CaseInsensitive) != 0;
    if (file_name.compare(kInstructionDocument, Qt::CaseInsensitive) == 0)
        return true;
    for (const char* mask : {"*.frf", "*.doc", "*.docx"})
        if (matchesMask(file_name, QString::fromLatin1(mask)))
            return true;
    return false;
}

struct OrganisationCodes {
    std::optional<qint64> kod_obj, kod_stan;
    QString kod_obj_text, kod_stan_text;
};

// The organisation's codes as the SORG table of the DB folder holds them.
OrganisationCodes readOrganisationCodes(client::data::TDM& dm)
{
    const client::data::ResultSet rs = dm.run(QStringLiteral("select sys_name, soft_name from sorg"));
    OrganisationCodes codes;
    const auto column = [&](const char* name) {
        for (qsizetype i = 0; i < rs.names.size(); ++i)
            if (rs.names[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return static_cast<std::size_t>(i);
        return static_cast<std::size_t>(rs.names.size());
    };
    const std::size_t sys = column("sys_name"), soft = column("soft_name");
    if (sys >= static_cast<std::size_t>(rs.names.size()) || soft >= static_cast<std::size_t>(rs.names.size()))
        return codes;
    for (const auto& row : rs.rows) {
        const QString name = row[sys].toString();
        const QString value = row[soft].toString().trimmed();
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        if (name == QLatin1String("Kod_Obj") && codes.kod_obj_text.isEmpty()) {
            codes.kod_obj_text = value;
            if (ok)
                codes.kod_obj = number;
        } else if (name == QLatin1String("Kod_Stan") && codes.kod_stan_text.isEmpty()) {
            codes.kod_stan_text = value;
            if (ok)
                codes.kod_stan = number;
        }
    }
    return codes;
}

}  // namespace

void MediaExchange::finish(const QString& done, const CopyReport& report, const QString& archiver_problem)
{
    const QString text = completionText(done, report, archiver_problem);
    if (text == done)
        env_.messages.inform(text);
    else
        env_.messages.warn(text);
}

void MediaExchange::closeSorg()
{
    if (env_.sorg_closing)
        env_.sorg_closing();
    env_.dm.quSorg.close();
}

void MediaExchange::reopenSorg()
{
    if (env_.sorg_reopened)
        env_.sorg_reopened();
    if (!env_.dm.quSorg.isOpen())
        env_.dm.quSorg.open();
}

void MediaExchange::showWaitAndPause()
{
    env_.wait.show();
    if (env_.pause)
        env_.pause(kMediaPauseMs);
}

void MediaExchange::copyNamed(const QString& name, const QString& to_dir, CopyReport& report, bool may_be_absent)
{
    const QString& db = env_.state.settings.DB_Dir;
    const QString source = findFileNoCase(db, name);
    if (source.isEmpty()) {
        // Index and memo files belong to the old table format; a table file of this database
        // has none, so their absence is no failure.
        if (!may_be_absent)
            report.fail(joinPath(db, name), joinPath(to_dir, name), QStringLiteral("немає файлу"));
        return;
    }
    copyInto(source, joinPath(to_dir, name), report);
}

ExchangeResult MediaExchange::transfer()
{
    using client::data::TDM;
    ExchangeResult result;
    client::base::Messages& m = env_.messages;
    if (!m.ask(QStringLiteral("За даною командою на вибраний електронний носій\r\nбуде скопійовано фінансову звітність для "
                              "передачі Департаменту.\r\nПродовжити?")))
        return result;

    client::data::Query& sorg = env_.dm.quSorg;
    // A pending edit of the organisation grid is posted, as leaving the grid does; a failed
    // post is dropped the same way.
    if (sorg.isEditing()) {
        try {
            sorg.post();
        } catch (const client::data::DbError&) {
            sorg.cancel();
        }
    }
    if (!sorg.isOpen())
        sorg.open();
    if (sorg.locate(QStringLiteral("KOD_NAME"), QStringLiteral("EMail")) &&
        sorg.text(QStringLiteral("SOFT_NAME")).trimmed().isEmpty() &&
        !m.ask(QStringLiteral("Увага! Ви не заповнили поле E-Mail. Продовжити формування даних?")))
        return result;

    m.plain(kUsbHintTo);
    WaitShown wait(env_.wait);
    showWaitAndPause();
    wait.markShown();

    const std::optional<ChosenDrive> drive = env_.drives.choose();
    if (!drive) {
        result.outcome = ExchangeOutcome::Cancelled;
        return result;
    }
    const QString folder = transferFolder(*drive);
    if (!m.ask(QStringLiteral("Почати копіювання файлів?")))
        return result;

    const client::base::ClientSettings& s = env_.state.settings;
    requireDbFolder(s.DB_Dir);
    closeSorg();
    const QString all_data = joinPath(folder, kAllDataFiles);
    {
        TDM::ReleaseGuard released(env_.dm);
        if (!QDir().mkpath(all_data)) {
            result.copies.fail(s.DB_Dir, all_data, QStringLiteral("не вдалося створити папку"));
        } else {
            for (const QString& mask : kTransferMasks)
                copyFilesByMask(s.DB_Dir, all_data, mask, result.copies);
            if (folderIsSet(s.FTP_Directory, joinPath(all_data, kSettingsName), kSettingsName, result.copies) &&
                copyInto(joinPath(s.FTP_Directory, kSettingsName), joinPath(all_data, kSettingsName), result.copies))
                dropFtpLogin(joinPath(all_data, kSettingsName), result.copies);
            copyNamed(QStringLiteral("Znachenie.DB"), folder, result.copies, false);
            copyNamed(QStringLiteral("Znachenie.PX"), folder, result.copies, true);
            copyNamed(QStringLiteral("SORG.DB"), folder, result.copies, false);
        }
    }
    reopenSorg();
    result.outcome = ExchangeOutcome::Done;
    finish(QStringLiteral("Формування вихідних даних закінчилося."), result.copies);
    return result;
}

ExchangeResult MediaExchange::returnReporting()
{
    using client::data::TDM;
    ExchangeResult result;
    client::base::Messages& m = env_.messages;
    if (!m.ask(QStringLiteral("За даною командою можливо повернення звітності,\r\nяка  була вивантажена на електронний "
                              "носій.\r\nПродовжити?")))
        return result;
    m.plain(kUsbHintFrom);
    WaitShown wait(env_.wait);
    showWaitAndPause();
    wait.markShown();

    const std::optional<ChosenDrive> drive = env_.drives.choose();
    if (!drive) {
        result.outcome = ExchangeOutcome::Cancelled;
        return result;
    }
    const QString all_data = joinPath(transferFolder(*drive), kAllDataFiles);
    if (findFileNoCase(all_data, QStringLiteral("sorg.db")).isEmpty()) {
        m.error(QStringLiteral("На електронному носії нема потрібних файлів: [") + all_data + QLatin1Char(']'));
        result.outcome = ExchangeOutcome::Refused;
        return result;
    }
    if (!m.ask(QStringLiteral("Увага, показники форм звітності буде змінено! Продовжити?")))
        return result;

    const client::base::ClientSettings& s = env_.state.settings;
    requireDbFolder(s.DB_Dir);
    closeSorg();
    {
        TDM::ReleaseGuard released(env_.dm);
        for (const QString& mask : kTransferMasks) {
            if (mask == QLatin1String("*.db"))
                copyCheckedTables(all_data, s.DB_Dir, result.copies);
            else
                copyFilesByMask(all_data, s.DB_Dir, mask, result.copies);
        }
        if (folderIsSet(s.FTP_Directory, kSettingsName, joinPath(all_data, kSettingsName), result.copies))
            copyInto(joinPath(all_data, kSettingsName), joinPath(s.FTP_Directory, kSettingsName), result.copies);
    }
    if (env_.show_step)
        env_.show_step();
    result.outcome = ExchangeOutcome::Done;
    finish(kCopyDone, result.copies);
    return result;
}

void MediaExchange::refreshInstructionDocument(CopyReport& report)
{
    const client::base::ClientSettings& s = env_.state.settings;
    const QString source = findFileNoCase(s.DB_Dir, kInstructionDocument);
    if (!folderIsSet(s.Dir, kInstructionDocument, joinPath(s.DB_Dir, kInstructionDocument), report))
        return;
    QString target = findFileNoCase(s.Dir, kInstructionDocument);
    if (target.isEmpty())
        target = joinPath(s.Dir, kInstructionDocument);
    constexpr auto kWrite = QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (QFileInfo::exists(target))
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner | QFileDevice::WriteUser);
    if (source.isEmpty())
        report.fail(joinPath(s.DB_Dir, kInstructionDocument), target, QStringLiteral("немає файлу"));
    else
        copyInto(source, target, report);
    // Read-only again whether or not the copy succeeded: the user's copy is never edited.
    if (QFileInfo::exists(target))
        QFile::setPermissions(target, QFile::permissions(target) & ~kWrite);
}

void MediaExchange::updateSettingsFile(CopyReport& report)
{
    const QString& path = env_.state.ini_path;
    client::base::SettingsFile file;
    file.load(path);   // a missing file counts as empty
    const OrganisationCodes codes = readOrganisationCodes(env_.dm);
    if (!codes.kod_obj_text.isEmpty())
        file.setValue(QStringLiteral("FTP_KOD_OBJ"), codes.kod_obj_text);
    if (!codes.kod_stan_text.isEmpty())
        file.setValue(QStringLiteral("FTP_KOD_STAN"), codes.kod_stan_text);
    client::data::Query& q = env_.dm.qRow;
    q.close();
    q.setSql(QStringLiteral("Select * From Danper"));
    q.open();
    if (!q.isEmpty()) {
        q.first();
        file.setValue(QStringLiteral("FTP_KOD_DANPER"), QString::number(q.integer(QStringLiteral("KOD_DANPER"))));
        file.setValue(QStringLiteral("LocPeriod"), q.text(QStringLiteral("NACHALO")));
    }
    q.close();
    if (!file.save(path))
        report.fail(kSettingsName, path, QStringLiteral("не вдалося записати файл налаштувань"));
}

bool MediaExchange::installUpdate(const QString& staging_dir, qint64 KodObj, qint64 KodStan, CopyReport& report)
{
    const QString& db = env_.state.settings.DB_Dir;
    // The organisation keeps its own attributes when the delivered SORG is of the same
    // organisation: the delivered one is then simply not moved in.
    bool is_own_sorg_kept = true;
    const QString staged_sorg = findFileNoCase(staging_dir, QStringLiteral("sorg.db"));
    if (!staged_sorg.isEmpty() && isSoundTable(staged_sorg, joinPath(db, QStringLiteral("SORG.DB")), report)) {
        OrganisationCodes delivered;
        {
            client::data::TDM staged(staging_dir, env_.dm.locale());
            delivered = readOrganisationCodes(staged);
        }
        is_own_sorg_kept = delivered.kod_obj && delivered.kod_stan && *delivered.kod_obj == KodObj &&
                           *delivered.kod_stan == KodStan;
        if (!is_own_sorg_kept)
            is_own_sorg_kept = !moveInto(staged_sorg, db, report);
    }
    const QString sorg_path = QFileInfo(staged_sorg).absoluteFilePath();
    moveAdmittedFiles(
        staging_dir, db,
        [&](const QFileInfo& file) { return file.absoluteFilePath() != sorg_path && isUpdateFile(file.fileName()); }, report);
    return is_own_sorg_kept;
}

ExchangeResult MediaExchange::updateStructures(qint64 KodObj, qint64 KodStan)
{
    using client::data::TDM;
    ExchangeResult result;
    client::base::Messages& m = env_.messages;
    if (m.show(client::base::DialogType::Confirmation,
               QStringLiteral("За даною командою можливо тільки оновлення\r\nструктур форм фінансової звітності\r\n(без "
                              "оновлення програмного модуля \"Локал Ормена\").\r\nПродовжити?"),
               client::base::Button::Yes | client::base::Button::No) == client::base::mrNo)
        return result;
    m.plain(kUsbHintFrom);
    WaitShown wait(env_.wait);
    showWaitAndPause();
    wait.markShown();

    const std::optional<ChosenDrive> drive = env_.drives.choose();
    if (!drive) {
        result.outcome = ExchangeOutcome::Cancelled;
        return result;
    }
    const QString source_dir = updateFolder(*drive);
    const QStringList archives = filesMatching(source_dir, QStringLiteral("*.qza"));
    if (archives.isEmpty()) {
        m.error(QStringLiteral("На електронному носії немає потрібного файлу!"));
        result.outcome = ExchangeOutcome::Refused;
        return result;
    }
    if (!m.ask(QStringLiteral("Ви впевнені, що бажаєте копіювати дані?")))
        return result;

    const client::base::ClientSettings& s = env_.state.settings;
    requireDbFolder(s.DB_Dir);
    closeSorg();

    // The archiver expands "*" and "?" in an archive name, so a delivered "a*.qza" would also
    // unpack every other archive of the DB folder (the outgoing values among them): such a name
    // is copied in with those characters replaced. A file already in the DB folder whose name
    // differs only in case is the one replaced, so the archiver is given the name on disk.
    QString local_name = archives.front();
    local_name.replace(QLatin1Char('*'), QLatin1Char('_')).replace(QLatin1Char('?'), QLatin1Char('_'));
    QString archive_path = findFileNoCase(s.DB_Dir, local_name);
    if (archive_path.isEmpty())
        archive_path = joinPath(s.DB_Dir, local_name);
    result.archive_name = QFileInfo(archive_path).fileName();
    const QString sorg_backup = joinPath(s.DB_Dir, kSorgBackupName);
    {
        TDM::ReleaseGuard released(env_.dm);
        copyInto(joinPath(source_dir, archives.front()), archive_path, result.copies);
        const QString sorg = findFileNoCase(s.DB_Dir, QStringLiteral("sorg.db"));
        if (sorg.isEmpty())
            result.copies.fail(joinPath(s.DB_Dir, QStringLiteral("sorg.db")), sorg_backup, QStringLiteral("немає файлу"));
        else
            copyInto(sorg, sorg_backup, result.copies);
        // The archive is unpacked into a folder of its own inside the DB folder: whatever it
        // holds, a "sorg.tmp" or a stray script among it, never lands on a file of the DB
        // folder; only what an update may bring is moved over, each table checked first. The
        // archiver is waited for: the tables it writes are read next.
        result.archiver = unpackStaged(s, result.archive_name, env_.idle, [&](const QString& staging_dir) {
            result.is_sorg_kept = installUpdate(staging_dir, KodObj, KodStan, result.copies);
        });
    }

    refreshInstructionDocument(result.copies);
    // The settings file is written before the completion message, so a failure to write it is
    // listed there too.
    updateSettingsFile(result.copies);
    result.outcome = ExchangeOutcome::Done;
    finish(kCopyDone, result.copies, archiverProblemText(*result.archiver));
    if (env_.show_step)
        env_.show_step();
    return result;
}

}  // namespace client::exchange
