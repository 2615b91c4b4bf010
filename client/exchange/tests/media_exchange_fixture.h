// A workstation in a temporary folder: the demo database in a DB folder whose name has blanks,
// the FTP folder with its copy of the settings file, the working folder, the settings file, and
// a folder standing for the mounted medium. The wait window, the drive choice and the show step
// are recorded, so each test can say what the user saw.
#pragma once

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include "client/base/client_state.h"
#include "client/base/scripted_messages.h"
#include "client/data/tdm.h"
#include "client/exchange/media_exchange.h"
#include "client/exchange/tests/exchange_test_support.h"
#include "tools/zvitdb/demo_database.h"

namespace client::exchange::testing {

class RecordingWait : public WaitWindow {
public:
    void show() override
    {
        ++shown;
        is_visible = true;
    }
    void close() override
    {
        ++closed;
        is_visible = false;
    }
    int shown = 0, closed = 0;
    bool is_visible = false;
};

class FolderDrives : public DriveChooser {
public:
    std::optional<ChosenDrive> choose() override
    {
        ++asked;
        return drive;
    }
    std::optional<ChosenDrive> drive;
    int asked = 0;
};

class MediaFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        root = tmp_.path();
        db = root + QStringLiteral("/Звітність БД");
        ftp = root + QStringLiteral("/ftp files");
        work = root + QStringLiteral("/work");
        flash = root + QStringLiteral("/flash drive");
        for (const QString& d : {db, ftp, work, flash, root + QStringLiteral("/program")})
            ASSERT_TRUE(QDir().mkpath(d));
        tools::zvitdb::makeDemoDatabase(db);
        writeAll(db + QStringLiteral("/SaveInt.frf"), "layout");
        writeAll(db + QStringLiteral("/Instrukcia_ROBOTA.doc"), "instruction v1");
        writeAll(ftp + QStringLiteral("/Local_Ormena.ini"), "FTP_KOD_OBJ=1205\n");

        state.ini_path = root + QStringLiteral("/program/Local_Ormena.ini");
        writeAll(state.ini_path, "Dir=" + work.toUtf8() + "\nDB_Dir=" + db.toUtf8() +
                                     "\nFTP_KOD_OBJ=1205\nFTP_KOD_STAN=1\nFTP_KOD_DANPER=45\nLocPeriod=01.10.2026\n");
        state.settings.Dir = work;
        state.settings.DB_Dir = db;
        state.settings.Kelpak_Dir = kelpakDir();
        state.settings.FTP_KOD_OBJ = QStringLiteral("123");
        state.settings.FTP_KOD_STAN = QStringLiteral("4");
        state.settings.FTP_KOD_DANPER = QStringLiteral("27");
        state.settings.FTP_Directory = ftp;

        dm = std::make_unique<client::data::TDM>(db, QLocale(QLocale::Ukrainian, QLocale::Ukraine));
        dm->quSorg.open();   // as the main window's show step leaves it
        drives.drive = ChosenDrive{flash, false};
    }

    MediaExchange exchange()
    {
        ExchangeEnvironment env{*dm,     state,   messages,
                                wait,    drives,  [this] { showStep(); },
                                nullptr, nullptr, [this] { sorg_events << QStringLiteral("closing"); },
                                [this] { sorg_events << QStringLiteral("reopened"); }};
        return MediaExchange(env);
    }

    // What the main window's show step reads: it must find the files taken up again.
    void showStep()
    {
        ++show_steps;
        EXPECT_FALSE(dm->isReleased());
        dm->Q1.close();
        dm->Q1.setSql(QStringLiteral("Select * From SORG"));
        dm->Q1.open();
        if (dm->Q1.locate(QStringLiteral("SYS_NAME"), QStringLiteral("Kod_Obj")))
            shown_kod_obj = dm->Q1.text(QStringLiteral("SOFT_NAME"));
        dm->Q1.close();
        dm->quSorg.open();
    }

    QString sorgValue(const QString& sys_name)
    {
        const client::data::ResultSet rs =
            dm->run(QStringLiteral("select SOFT_NAME from SORG where SYS_NAME = :N"), {{QStringLiteral("N"), sys_name}});
        return rs.rows.empty() ? QString() : rs.rows.front().front().toString();
    }

    QString transferFolder() const { return flash + QStringLiteral("/LOrmena_Data/In_Ormena_Files"); }
    QString updateFolder() const { return flash + QStringLiteral("/LOrmena_Data/Out_Ormena_Files"); }

    QTemporaryDir tmp_;
    QString root, db, ftp, work, flash;
    client::base::ClientState state;
    std::unique_ptr<client::data::TDM> dm;
    client::base::ScriptedMessages messages;
    RecordingWait wait;
    FolderDrives drives;
    int show_steps = 0;
    QStringList sorg_events;   // what the organisation grid was told
    QString shown_kod_obj;
};

}  // namespace client::exchange::testing
