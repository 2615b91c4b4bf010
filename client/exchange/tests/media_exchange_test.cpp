#include "client/exchange/media_exchange.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "client/base/settings_file.h"
#include "client/exchange/staged_unpack.h"
#include "client/exchange/tests/media_exchange_fixture.h"

namespace client::exchange {
namespace {

using namespace client::exchange::testing;
using client::base::mrNo;
using client::base::mrYes;

const QString kTransferAsk = QStringLiteral(
    "За даною командою на вибраний електронний носій\r\nбуде скопійовано фінансову звітність для передачі "
    "Департаменту.\r\nПродовжити?");
const QString kUsbTo = QStringLiteral("Якщо Ви будете копіювати дані на флешку, вставте її у роз\"їм USB!");
const QString kUsbFrom = QStringLiteral("Якщо Ви будете копіювати дані з флешки, вставте її у роз\"їм USB!");
const QString kEmailAsk = QStringLiteral("Увага! Ви не заповнили поле E-Mail. Продовжити формування даних?");
const QString kStartCopy = QStringLiteral("Почати копіювання файлів?");
const QString kTransferDone = QStringLiteral("Формування вихідних даних закінчилося.");
const QString kReturnAsk = QStringLiteral(
    "За даною командою можливо повернення звітності,\r\nяка  була вивантажена на електронний носій.\r\nПродовжити?");
const QString kReturnChange = QStringLiteral("Увага, показники форм звітності буде змінено! Продовжити?");
const QString kCopyDone = QStringLiteral("Копіювання даних завершилося.");
const QString kUpdateAsk = QStringLiteral(
    "За даною командою можливо тільки оновлення\r\nструктур форм фінансової звітності\r\n(без оновлення програмного "
    "модуля \"Локал Ормена\").\r\nПродовжити?");
const QString kUpdateCopy = QStringLiteral("Ви впевнені, що бажаєте копіювати дані?");
const QString kNoArchive = QStringLiteral("На електронному носії немає потрібного файлу!");

QStringList filesIn(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files);
    names.sort(Qt::CaseInsensitive);
    return names;
}

class Transfer : public MediaFixture {};

TEST_F(Transfer, OntoAnEmptyMediumAndBack)
{
    messages.script(mrYes);   // go on
    messages.script(mrYes);   // start copying
    ExchangeResult sent = exchange().transfer();
    EXPECT_EQ(sent.outcome, ExchangeOutcome::Done);
    EXPECT_TRUE(sent.copies.isClean()) << sent.copies.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(messages.texts(), (QStringList{kTransferAsk, kUsbTo, kStartCopy, kTransferDone}));
    EXPECT_EQ(messages.shown().back().type, client::base::DialogType::Information);
    EXPECT_EQ(wait.shown, 1);
    EXPECT_FALSE(wait.is_visible);

    const QString f = transferFolder();
    QStringList expected = filesIn(db);   // every table, the layout and the instruction document
    expected << QStringLiteral("Local_Ormena.ini");
    expected.sort(Qt::CaseInsensitive);
    EXPECT_EQ(filesIn(f + QStringLiteral("/AllDataFiles")), expected);
    EXPECT_EQ(readAll(f + QStringLiteral("/AllDataFiles/Local_Ormena.ini")), readAll(ftp + QStringLiteral("/Local_Ormena.ini")));
    EXPECT_EQ(filesIn(f), (QStringList{QStringLiteral("SORG.DB"), QStringLiteral("Znachenie.DB")}));
    EXPECT_EQ(readAll(f + QStringLiteral("/SORG.DB")), readAll(db + QStringLiteral("/SORG.DB")));
    EXPECT_FALSE(dm->isReleased());
    EXPECT_TRUE(dm->quSorg.isOpen());
    EXPECT_EQ(sorg_events, (QStringList{QStringLiteral("closing"), QStringLiteral("reopened")}));

    // The workstation changes its organisation and its settings copy; the return brings both back.
    dm->run(QStringLiteral("update SORG set SOFT_NAME = '999' where SYS_NAME = 'Kod_Obj'"));
    writeAll(ftp + QStringLiteral("/Local_Ormena.ini"), "changed\n");
    const QByteArray sent_ini = readAll(f + QStringLiteral("/AllDataFiles/Local_Ormena.ini"));
    messages.script(mrYes);   // go on
    messages.script(mrYes);   // the values will change
    ExchangeResult back = exchange().returnReporting();
    EXPECT_EQ(back.outcome, ExchangeOutcome::Done);
    EXPECT_TRUE(back.copies.isClean()) << back.copies.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(messages.texts().mid(4), (QStringList{kReturnAsk, kUsbFrom, kReturnChange, kCopyDone}));
    EXPECT_EQ(sorgValue(QStringLiteral("Kod_Obj")), QStringLiteral("1205"));
    EXPECT_EQ(readAll(ftp + QStringLiteral("/Local_Ormena.ini")), sent_ini);
    EXPECT_EQ(show_steps, 1);
    EXPECT_EQ(shown_kod_obj, QStringLiteral("1205"));   // the main window shows the returned codes
    EXPECT_EQ(filesIn(db).filter(QStringLiteral("sorg"), Qt::CaseInsensitive), QStringList{QStringLiteral("SORG.DB")});
    EXPECT_EQ(wait.shown, 2);
    EXPECT_FALSE(wait.is_visible);
}

// The FTP login stays on the workstation: the settings copy on the medium goes without it.
TEST_F(Transfer, TheSettingsCopyLeavesTheFtpLoginBehind)
{
    writeAll(ftp + QStringLiteral("/Local_Ormena.ini"), "FTP_KOD_OBJ=1205\nFTP_User=buh\nFTP_Password=s3cret\nFTP_KOD_STAN=1\n");
    messages.script(mrYes);
    messages.script(mrYes);
    ASSERT_EQ(exchange().transfer().outcome, ExchangeOutcome::Done);
    EXPECT_EQ(readAll(transferFolder() + QStringLiteral("/AllDataFiles/Local_Ormena.ini")), QByteArray("FTP_KOD_OBJ=1205\nFTP_KOD_STAN=1\n"));
    EXPECT_TRUE(readAll(ftp + QStringLiteral("/Local_Ormena.ini")).contains("FTP_Password=s3cret"));
}

TEST_F(Transfer, AsksAboutABlankEMailOnlyWhenTheRowIsThere)
{
    struct Case {
        const char* update;   // applied to SORG before the transfer
        bool asks;
    };
    const Case cases[] = {
        {"update SORG set SOFT_NAME = '   ' where KOD_NAME = 'EMail'", true},
        {"update SORG set SOFT_NAME = NULL where KOD_NAME = 'EMail'", true},
        {"delete from SORG where KOD_NAME = 'EMail'", false},
        {"update SORG set SOFT_NAME = 'a@b.ua' where KOD_NAME = 'EMail'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.update);
        dm->quSorg.close();
        dm->run(QString::fromLatin1(c.update));
        dm->quSorg.open();
        client::base::ScriptedMessages m;
        m.script(mrYes);   // go on
        if (c.asks)
            m.script(mrNo);   // not without the e-mail
        else
            m.script(mrNo);   // declines the copy instead
        RecordingWait w;
        ExchangeEnvironment env{*dm, state, m, w, drives, nullptr, nullptr, nullptr, nullptr, nullptr};
        EXPECT_NE(MediaExchange(env).transfer().outcome, ExchangeOutcome::Done);
        EXPECT_EQ(m.texts().contains(kEmailAsk), c.asks);
        EXPECT_EQ(w.shown, c.asks ? 0 : 1);   // No to the e-mail question ends before the wait window
        EXPECT_FALSE(QFileInfo::exists(flash + QStringLiteral("/LOrmena_Data")));
    }
}

TEST_F(Transfer, NoOrCancelChangesNothing)
{
    messages.script(mrNo);
    EXPECT_EQ(exchange().transfer().outcome, ExchangeOutcome::Declined);
    EXPECT_EQ(messages.texts(), QStringList{kTransferAsk});
    EXPECT_EQ(wait.shown, 0);

    drives.drive.reset();   // "Закрити" in the drive choice
    messages.script(mrYes);
    EXPECT_EQ(exchange().transfer().outcome, ExchangeOutcome::Cancelled);
    EXPECT_EQ(wait.shown, 1);
    EXPECT_FALSE(wait.is_visible);
    EXPECT_TRUE(filesIn(flash).isEmpty() && QDir(flash).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(Transfer, FailedCopiesAreListedInsteadOfClaimedDone)
{
    QFile::remove(ftp + QStringLiteral("/Local_Ormena.ini"));
    ASSERT_TRUE(QDir().mkpath(transferFolder() + QStringLiteral("/SORG.DB")));   // a folder where the table goes
    messages.script(mrYes);
    messages.script(mrYes);
    ExchangeResult r = exchange().transfer();
    EXPECT_EQ(r.outcome, ExchangeOutcome::Done);
    ASSERT_EQ(r.copies.failures.size(), 2u);
    const QString done = messages.texts().back();
    EXPECT_TRUE(done.startsWith(kTransferDone));
    EXPECT_TRUE(done.contains(ftp + QStringLiteral("/Local_Ormena.ini")));
    EXPECT_TRUE(done.contains(transferFolder() + QStringLiteral("/SORG.DB")));
    EXPECT_EQ(messages.shown().back().type, client::base::DialogType::Warning);
    // What could be copied was copied.
    EXPECT_TRUE(QFileInfo::exists(transferFolder() + QStringLiteral("/Znachenie.DB")));
}

TEST_F(Transfer, ReturnIsRefusedWithoutTheOrganisationTable)
{
    // Only the top-level files, as a medium written by hand might have them.
    ASSERT_TRUE(QDir().mkpath(transferFolder() + QStringLiteral("/AllDataFiles")));
    ASSERT_TRUE(QFile::copy(db + QStringLiteral("/SORG.DB"), transferFolder() + QStringLiteral("/SORG.DB")));
    ASSERT_TRUE(QFile::copy(db + QStringLiteral("/ZNACHENIE.DB"), transferFolder() + QStringLiteral("/Znachenie.DB")));
    writeAll(transferFolder() + QStringLiteral("/AllDataFiles/S_FORM.DB"), "must not arrive");
    const QByteArray forms = readAll(db + QStringLiteral("/S_FORM.DB"));
    messages.script(mrYes);
    EXPECT_EQ(exchange().returnReporting().outcome, ExchangeOutcome::Refused);
    EXPECT_EQ(messages.texts().back(), QStringLiteral("На електронному носії нема потрібних файлів: [") + transferFolder() +
                                           QStringLiteral("/AllDataFiles]"));
    EXPECT_EQ(messages.shown().back().type, client::base::DialogType::Error);
    EXPECT_EQ(readAll(db + QStringLiteral("/S_FORM.DB")), forms);
    EXPECT_EQ(show_steps, 0);
    EXPECT_FALSE(wait.is_visible);
}

// Bytes no table file starts with: what a failing medium hands back.
QByteArray garbage(int size)
{
    QByteArray bytes(size, '\0');
    quint32 x = 2463534242u;
    for (char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<char>(x);
    }
    return bytes;
}

// A delivered ZNACHENIE.DB of random bytes used to replace the good one, and every later read
// failed with "file is not a database". Each delivered table is checked first: the damaged
// ones (not a database; a database without its table) are named and the current files kept,
// the sound ones come back.
TEST_F(Transfer, ReturnRefusesDamagedTablesAndKeepsTheCurrentOnes)
{
    const QString all_data = transferFolder() + QStringLiteral("/AllDataFiles");
    ASSERT_TRUE(QDir().mkpath(all_data));
    {
        client::data::TDM::ReleaseGuard released(*dm);
        for (const QString& f : filesIn(db))
            ASSERT_TRUE(QFile::copy(db + QLatin1Char('/') + f, all_data + QLatin1Char('/') + f));
    }
    {
        client::data::TDM medium(all_data);
        medium.run(QStringLiteral("update SORG set SOFT_NAME = 'returned@dep.ua' where KOD_NAME = 'EMail'"));
        medium.releaseFiles();
    }
    ASSERT_TRUE(writeAll(all_data + QStringLiteral("/ZNACHENIE.DB"), garbage(8192)));
    ASSERT_TRUE(QFile::copy(ftp + QStringLiteral("/Local_Ormena.ini"), all_data + QStringLiteral("/Local_Ormena.ini")));
    {
        // A sound database, but the table it holds is another one.
        client::data::TDM other(all_data);
        other.run(QStringLiteral("CREATE TABLE \"Other.DB\" (X INTEGER)"));
        other.releaseFiles();
    }
    QFile::remove(all_data + QStringLiteral("/S_ROW.DB"));
    ASSERT_TRUE(QFile::rename(all_data + QStringLiteral("/Other.DB"), all_data + QStringLiteral("/S_ROW.DB")));
    const QByteArray values = readAll(db + QStringLiteral("/ZNACHENIE.DB"));
    const QByteArray rows = readAll(db + QStringLiteral("/S_ROW.DB"));

    messages.script(mrYes);
    messages.script(mrYes);
    const ExchangeResult back = exchange().returnReporting();
    EXPECT_EQ(back.outcome, ExchangeOutcome::Done);
    EXPECT_EQ(readAll(db + QStringLiteral("/ZNACHENIE.DB")), values);
    EXPECT_EQ(readAll(db + QStringLiteral("/S_ROW.DB")), rows);
    EXPECT_EQ(sorgValue(QStringLiteral("E-Mail (обов`язкове заповнення)")), QStringLiteral("returned@dep.ua"));
    EXPECT_NO_THROW(dm->run(QStringLiteral("select count(*) from ZNACHENIE")));

    ASSERT_EQ(back.copies.failures.size(), 2u) << back.copies.lines().join(QLatin1Char('\n')).toStdString();
    const QString told = messages.texts().back();
    EXPECT_EQ(messages.shown().back().type, client::base::DialogType::Warning);
    EXPECT_TRUE(told.startsWith(kCopyDone));
    EXPECT_TRUE(told.contains(all_data + QStringLiteral("/ZNACHENIE.DB -> ") + db + QStringLiteral("/ZNACHENIE.DB: таблицю пошкоджено")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("S_ROW.DB: у файлі немає таблиці S_ROW, поточний файл залишено"))) << told.toStdString();
}

// The delivered database: the demo with another period, an e-mail of its own, and the
// organisation code given.
std::map<QString, QByteArray> deliveredTables(const QString& dir, const QString& kod_obj, int kod_danper, const char* nachalo)
{
    tools::zvitdb::makeDemoDatabase(dir);
    {
        client::data::TDM d(dir);
        d.run(QStringLiteral("update SORG set SOFT_NAME = :V where SYS_NAME = 'Kod_Obj'"), {{QStringLiteral("V"), kod_obj}});
        d.run(QStringLiteral("update SORG set SOFT_NAME = 'delivered@dep.ua' where KOD_NAME = 'EMail'"));
        d.run(QStringLiteral("update DANPER set KOD_DANPER = :K, NACHALO = :N"),
              {{QStringLiteral("K"), kod_danper}, {QStringLiteral("N"), QString::fromLatin1(nachalo)}});
        d.releaseFiles();
    }
    std::map<QString, QByteArray> files;
    for (const char* name : {"SORG.DB", "DANPER.DB", "S_FORM.DB"})
        files[QString::fromLatin1(name)] = readAll(dir + QLatin1Char('/') + QString::fromLatin1(name));
    files[QStringLiteral("Instrukcia_ROBOTA.doc")] = "instruction v2";
    return files;
}

class StructureUpdate : public MediaFixture {
protected:
    void deliver(const QString& archive_name, const QString& kod_obj, int kod_danper, const char* nachalo)
    {
        ASSERT_TRUE(QDir().mkpath(updateFolder()));
        const QString scratch = root + QStringLiteral("/delivered ") + archive_name;
        makeArchive(updateFolder() + QLatin1Char('/') + archive_name, deliveredTables(scratch, kod_obj, kod_danper, nachalo),
                    scratch + QStringLiteral("/pack"));
    }
    void readOnlyInstruction()
    {
        const QString doc = work + QStringLiteral("/Instrukcia_ROBOTA.doc");
        writeAll(doc, "instruction v1");
        QFile::setPermissions(doc, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    client::base::SettingsFile settingsFile()
    {
        client::base::SettingsFile f;
        EXPECT_TRUE(f.load(state.ini_path));
        return f;
    }
};

TEST_F(StructureUpdate, SameOrganisationKeepsItsOwnSorg)
{
    deliver(QStringLiteral("update 2027.qza"), QStringLiteral("1205"), 46, "2027-01-01");
    readOnlyInstruction();
    const QByteArray own_sorg = readAll(db + QStringLiteral("/SORG.DB"));
    messages.script(mrYes);
    messages.script(mrYes);
    ExchangeResult r = exchange().updateStructures(1205, 1);
    EXPECT_EQ(r.outcome, ExchangeOutcome::Done);
    ASSERT_TRUE(r.archiver);
    EXPECT_EQ(r.archiver->exit_code, 0) << r.archiver->output.toStdString();
    EXPECT_TRUE(r.copies.isClean()) << r.copies.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(messages.texts(), (QStringList{kUpdateAsk, kUsbFrom, kUpdateCopy, kCopyDone}));

    EXPECT_TRUE(r.is_sorg_kept);
    EXPECT_EQ(sorgValue(QStringLiteral("E-Mail (обов`язкове заповнення)")), QStringLiteral("buh.school17@example.org"));
    EXPECT_EQ(readAll(db + QStringLiteral("/SORG.DB")), own_sorg);
    EXPECT_EQ(readAll(db + QStringLiteral("/sorg.tmp")), own_sorg);
    EXPECT_TRUE(QFileInfo::exists(db + QStringLiteral("/update 2027.qza")));
    EXPECT_EQ(dm->run(QStringLiteral("select KOD_DANPER from DANPER")).rows.front().front().toInt(), 46);

    const QString doc = work + QStringLiteral("/Instrukcia_ROBOTA.doc");
    EXPECT_EQ(readAll(doc), "instruction v2");
    EXPECT_FALSE(QFileInfo(doc).permissions() & QFileDevice::WriteOwner);

    const client::base::SettingsFile f = settingsFile();
    EXPECT_EQ(f.value(QStringLiteral("FTP_KOD_OBJ")), QStringLiteral("1205"));
    EXPECT_EQ(f.value(QStringLiteral("FTP_KOD_DANPER")), QStringLiteral("46"));
    EXPECT_EQ(f.value(QStringLiteral("LocPeriod")), QStringLiteral("01.01.2027"));
    EXPECT_EQ(f.value(QStringLiteral("DB_Dir")), db);   // other lines stay
    EXPECT_EQ(state.settings.FTP_KOD_DANPER, QStringLiteral("27"));   // the running program keeps its codes
    EXPECT_EQ(show_steps, 1);
    EXPECT_FALSE(wait.is_visible);
}

// An archive holding a "sorg.tmp" used to overwrite the client's own backup while it was
// unpacked over the DB folder; the restore then copied that text over SORG.DB and no copy of
// the organisation table was left. Its "Temp.DB" and an "evil.sh" landed in the DB folder too,
// and a damaged table replaced a sound one. The archive is now unpacked aside: only sound
// structure tables and documents come in, and nothing of the unpacking is left behind.
TEST_F(StructureUpdate, AnArchiveBringsOnlySoundStructureFiles)
{
    ASSERT_TRUE(QDir().mkpath(updateFolder()));
    const QString scratch = root + QStringLiteral("/delivered hostile");
    std::map<QString, QByteArray> files = deliveredTables(scratch, QStringLiteral("1205"), 46, "2027-01-01");
    files[QStringLiteral("sorg.tmp")] = "not the organisation table";
    files[QStringLiteral("Temp.DB")] = garbage(4096);
    files[QStringLiteral("evil.sh")] = "#!/bin/sh\nrm -rf ~\n";
    files[QStringLiteral("ZNACHENIE.DB")] = readAll(scratch + QStringLiteral("/ZNACHENIE.DB"));   // values are not structure
    files[QStringLiteral("S_FORM.DB")] = garbage(8192);
    makeArchive(updateFolder() + QStringLiteral("/hostile.qza"), files, scratch + QStringLiteral("/pack"));
    const QByteArray own_sorg = readAll(db + QStringLiteral("/SORG.DB"));
    const QByteArray forms = readAll(db + QStringLiteral("/S_FORM.DB"));
    const QByteArray values = readAll(db + QStringLiteral("/ZNACHENIE.DB"));
    const QStringList before = filesIn(db);

    messages.script(mrYes);
    messages.script(mrYes);
    const ExchangeResult r = exchange().updateStructures(1205, 1);
    EXPECT_EQ(r.outcome, ExchangeOutcome::Done);
    ASSERT_TRUE(r.archiver);
    EXPECT_EQ(r.archiver->exit_code, 0) << r.archiver->output.toStdString();
    EXPECT_TRUE(r.is_sorg_kept);
    EXPECT_EQ(readAll(db + QStringLiteral("/SORG.DB")), own_sorg);
    EXPECT_EQ(readAll(db + QStringLiteral("/sorg.tmp")), own_sorg);
    EXPECT_EQ(readAll(db + QStringLiteral("/S_FORM.DB")), forms);
    EXPECT_EQ(readAll(db + QStringLiteral("/ZNACHENIE.DB")), values);
    EXPECT_EQ(dm->run(QStringLiteral("select KOD_DANPER from DANPER")).rows.front().front().toInt(), 46);
    EXPECT_EQ(readAll(work + QStringLiteral("/Instrukcia_ROBOTA.doc")), "instruction v2");

    QStringList expected = before;
    expected << QStringLiteral("hostile.qza") << QStringLiteral("sorg.tmp");
    expected.sort(Qt::CaseInsensitive);
    EXPECT_EQ(filesIn(db), expected);
    EXPECT_TRUE(QDir(db).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    const QString told = messages.texts().back();
    EXPECT_EQ(messages.shown().back().type, client::base::DialogType::Warning);
    EXPECT_TRUE(told.contains(QStringLiteral("S_FORM.DB: таблицю пошкоджено"))) << told.toStdString();
    EXPECT_EQ(r.copies.failures.size(), 1u) << r.copies.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(StructureUpdate, AnotherOrganisationBringsItsSorgAndCodes)
{
    deliver(QStringLiteral("other.qza"), QStringLiteral("777"), 46, "2027-01-01");
    messages.script(mrYes);
    messages.script(mrYes);
    ExchangeResult r = exchange().updateStructures(1205, 1);
    EXPECT_EQ(r.outcome, ExchangeOutcome::Done);
    EXPECT_FALSE(r.is_sorg_kept);
    EXPECT_EQ(sorgValue(QStringLiteral("Kod_Obj")), QStringLiteral("777"));
    EXPECT_EQ(sorgValue(QStringLiteral("E-Mail (обов`язкове заповнення)")), QStringLiteral("delivered@dep.ua"));
    const client::base::SettingsFile f = settingsFile();
    EXPECT_EQ(f.value(QStringLiteral("FTP_KOD_OBJ")), QStringLiteral("777"));
    EXPECT_EQ(f.value(QStringLiteral("FTP_KOD_STAN")), QStringLiteral("1"));
    EXPECT_EQ(f.value(QStringLiteral("LocPeriod")), QStringLiteral("01.01.2027"));
    EXPECT_EQ(shown_kod_obj, QStringLiteral("777"));   // the main window shows the new organisation
    // The instruction document was not in Dir before: it is there now, read-only.
    EXPECT_EQ(readAll(work + QStringLiteral("/Instrukcia_ROBOTA.doc")), "instruction v2");
}

TEST_F(StructureUpdate, OnlyTheFirstOfTwoArchivesIsUsed)
{
    deliver(QStringLiteral("B_second.qza"), QStringLiteral("1205"), 99, "2027-04-01");
    deliver(QStringLiteral("a_first.qza"), QStringLiteral("1205"), 46, "2027-01-01");
    messages.script(mrYes);
    messages.script(mrYes);
    ExchangeResult r = exchange().updateStructures(1205, 1);
    EXPECT_EQ(r.archive_name, QStringLiteral("a_first.qza"));
    EXPECT_EQ(dm->run(QStringLiteral("select KOD_DANPER from DANPER")).rows.front().front().toInt(), 46);
    EXPECT_FALSE(QFileInfo::exists(db + QStringLiteral("/B_second.qza")));
}

TEST_F(StructureUpdate, WithoutAnArchiveNothingChanges)
{
    ASSERT_TRUE(QDir().mkpath(updateFolder() + QStringLiteral("/folder.qza")));   // a folder does not count
    const QByteArray sorg = readAll(db + QStringLiteral("/SORG.DB"));
    messages.script(mrYes);
    EXPECT_EQ(exchange().updateStructures(1205, 1).outcome, ExchangeOutcome::Refused);
    EXPECT_EQ(messages.texts().back(), kNoArchive);
    EXPECT_FALSE(QFileInfo::exists(db + QStringLiteral("/sorg.tmp")));
    EXPECT_EQ(readAll(db + QStringLiteral("/SORG.DB")), sorg);
    EXPECT_FALSE(wait.is_visible);

    // And No to the copy question leaves the folder as it was, too.
    deliver(QStringLiteral("u.qza"), QStringLiteral("1205"), 46, "2027-01-01");
    messages.script(mrYes);
    messages.script(mrNo);
    EXPECT_EQ(exchange().updateStructures(1205, 1).outcome, ExchangeOutcome::Declined);
    EXPECT_FALSE(QFileInfo::exists(db + QStringLiteral("/u.qza")));
    EXPECT_EQ(show_steps, 0);
}

TEST_F(StructureUpdate, ABrokenArchiveIsReportedAndTheTablesStay)
{
    ASSERT_TRUE(QDir().mkpath(updateFolder()));
    writeAll(updateFolder() + QStringLiteral("/broken.qza"), "no archive here");
    const QByteArray sorg = readAll(db + QStringLiteral("/SORG.DB"));
    messages.script(mrYes);
    messages.script(mrYes);
    ExchangeResult r = exchange().updateStructures(1205, 1);
    EXPECT_EQ(r.outcome, ExchangeOutcome::Done);
    ASSERT_TRUE(r.archiver);
    EXPECT_TRUE(r.archiver->hasProblem());
    const QString done = messages.texts().back();
    EXPECT_TRUE(done.startsWith(kCopyDone));
    EXPECT_TRUE(done.contains(QStringLiteral("Архіватор Kelpak повідомив")));
    EXPECT_EQ(messages.shown().back().type, client::base::DialogType::Warning);
    EXPECT_EQ(readAll(db + QStringLiteral("/SORG.DB")), sorg);
    EXPECT_EQ(settingsFile().value(QStringLiteral("FTP_KOD_DANPER")), QStringLiteral("45"));
}

}  // namespace
}  // namespace client::exchange

namespace client::exchange {
namespace {

TEST_F(StructureUpdate, AWildcardInTheArchiveNameUnpacksOnlyThatArchive)
{
    SKIP_UNLESS_KELPAK_PACKS();
    // The outgoing archive of the last send lies in the DB folder with old values in it.
    const QByteArray values = readAll(db + QStringLiteral("/ZNACHENIE.DB"));
    makeArchive(db + QStringLiteral("/123_4_27.qza"), {{QStringLiteral("ZNACHENIE.DB"), QByteArray("old values")}},
                root + QStringLiteral("/outgoing"));
    deliver(QStringLiteral("1*.qza"), QStringLiteral("1205"), 46, "2027-01-01");
    messages.script(mrYes);
    messages.script(mrYes);
    const ExchangeResult r = exchange().updateStructures(1205, 1);
    EXPECT_EQ(r.archive_name, QStringLiteral("1_.qza"));   // "1*.qza" would also match 123_4_27.qza
    EXPECT_EQ(r.archiver->exit_code, 0);
    EXPECT_EQ(readAll(db + QStringLiteral("/ZNACHENIE.DB")), values);
    EXPECT_EQ(dm->run(QStringLiteral("select KOD_DANPER from DANPER")).rows.front().front().toInt(), 46);
}

}  // namespace
}  // namespace client::exchange

namespace client::exchange {
namespace {

TEST(CompletionText, NamesTheFailuresAndCountsTheRest)
{
    CopyReport report;
    EXPECT_EQ(completionText(QStringLiteral("Готово."), report), QStringLiteral("Готово."));
    for (int i = 0; i < 20; ++i)
        report.fail(QStringLiteral("/db/T%1.DB").arg(i), QStringLiteral("/m/T%1.DB").arg(i), QStringLiteral("немає місця"));
    const QString text = completionText(QStringLiteral("Готово."), report, QStringLiteral("Архіватор Kelpak ..."));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Готово.\n\nАрхіватор Kelpak ...\n\nНе виконано (20):\n/db/T0.DB -> /m/T0.DB: немає місця\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("/db/T14.DB")));
    EXPECT_FALSE(text.contains(QStringLiteral("/db/T15.DB")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("... і ще 5")));
}

}  // namespace
}  // namespace client::exchange
