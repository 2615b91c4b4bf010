#include "client/shell/startup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "client/base/scripted_messages.h"
#include "client/data/tdm.h"


using namespace client::base;
using namespace client::shell;

namespace {

class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.ini_path = QDir(dir.path()).filePath(QStringLiteral("Local_Ormena.ini"));
        db = QDir(dir.path()).filePath(QStringLiteral("db"));
        QDir().mkpath(db);
        client::data::TDM maker(db);
        maker.run(QStringLiteral("CREATE TABLE \"SORG.DB\" (SYS_NAME TEXT, SOFT_NAME TEXT, KOD_NAME TEXT, SOFT_KOD TEXT)"));
    }
    void writeIni(const QByteArray& text)
    {
        QFile f(state.ini_path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
    QByteArray ini() const
    {
        QFile f(state.ini_path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    QTemporaryDir dir;
    QString db;
    ClientState state;
    ScriptedMessages messages;
    int dialogs = 0;
};

}  // namespace

TEST(WorkstationId, UnsignedDecimalOfAll32Bits)
{
    EXPECT_EQ(workstationIdText(2147483648u), QStringLiteral("2147483648"));
    EXPECT_EQ(workstationIdText(4294967295u), QStringLiteral("4294967295"));
    EXPECT_EQ(workstationIdText(0u), QStringLiteral("0"));
    EXPECT_EQ(workstationIdText(std::nullopt), QString());
}

TEST_F(Startup, ReadsSettingsAndWorkstation)
{
    writeIni("DB_Dir=" + db.toUtf8() + "\nFTP_KOD_OBJ=1205\n");
    readWorkstationAndSettings(state, messages, 3735928559u, [&] { ++dialogs; });
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(messages.shown().empty());
    EXPECT_EQ(state.workstation_id, QStringLiteral("3735928559"));
    EXPECT_EQ(state.settings.DB_Dir, db);
    EXPECT_EQ(state.settings.Dir, QString());   // no Dir, no LocPeriod: still starts
}

TEST_F(Startup, NoSerialIsReportedAndStartGoesOn)
{
    writeIni("DB_Dir=x\n");
    readWorkstationAndSettings(state, messages, std::nullopt, [&] { ++dialogs; });
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Немає серійного номера HDD")});
    EXPECT_EQ(messages.shown().front().kind, ScriptedMessages::Kind::Plain);
    EXPECT_EQ(state.workstation_id, QString());
    EXPECT_EQ(state.settings.DB_Dir, QStringLiteral("x"));
}

TEST_F(Startup, MissingSettingsFileBringsTheDialogWithoutAMessage)
{
    readWorkstationAndSettings(state, messages, 1u, [&] {
        ++dialogs;
        SettingsDialogFields f;
        f.DB_Dir = db;
        ASSERT_TRUE(saveSettingsDialog(state, f));
    });
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(messages.shown().empty());
    EXPECT_EQ(state.settings.DB_Dir, db);
    EXPECT_EQ(ini(), "DB_Dir=" + db.toUtf8() + "\n");
}

TEST_F(Startup, UnusableDbFolderWarnsShowsDialogAndRereadsTheFolder)
{
    writeIni("DB_Dir=/no/such/folder\n");
    readWorkstationAndSettings(state, messages, 1u, [&] { ++dialogs; });
    client::data::TDM dm;
    const bool probed = createDataModule(dm, state, messages, [&] {
        ++dialogs;
        writeIni("DB_Dir=" + db.toUtf8() + "\n");   // what the user saves in the dialog
    });
    EXPECT_FALSE(probed);
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].type, DialogType::Warning);
    EXPECT_EQ(messages.shown()[0].text, QStringLiteral("Вкажіть папку, де лежать файли БД."));
    EXPECT_EQ(state.settings.DB_Dir, db);
    EXPECT_EQ(dm.databaseName(), db);
    EXPECT_TRUE(dm.probe());

    // A folder that works is probed without a word.
    ScriptedMessages quiet;
    client::data::TDM good;
    EXPECT_TRUE(createDataModule(good, state, quiet, [&] { ++dialogs; }));
    EXPECT_TRUE(quiet.shown().empty());
}

TEST_F(Startup, SavingTheDialogKeepsOtherLinesAndDropsEmptyFields)
{
    writeIni("Dir=/work\nFTP_KOD_OBJ=1205\nLocPeriod=01.10.2026\nFTP_User=x\n");
    readWorkstationAndSettings(state, messages, 1u, [&] { ++dialogs; });
    SettingsDialogFields f = SettingsDialogFields::from(state.settings);
    f.DB_Dir = db;
    f.FTP_KOD_OBJ.clear();
    f.FTP_IP_Server = QStringLiteral("10.20.30.40");
    ASSERT_TRUE(saveSettingsDialog(state, f));
    EXPECT_EQ(ini(), "Dir=/work\nLocPeriod=01.10.2026\nFTP_User=x\nDB_Dir=" + db.toUtf8() + "\nFTP_IP_Server=10.20.30.40\n");
    EXPECT_EQ(state.settings.FTP_KOD_OBJ, QString());
    EXPECT_EQ(state.settings.Dir, QStringLiteral("/work"));
}

TEST_F(Startup, ClosingDeletesTemplateCopiesOnly)
{
    const QDir k(dir.path());
    for (const char* name : {"7d.doc", "2d.DOC", "balans.docx", "Kelpak", "notes.txt"}) {
        QFile f(k.filePath(QString::fromLatin1(name)));
        f.open(QIODevice::WriteOnly);
    }
    deleteTemplateCopies(dir.path());
    QStringList left = k.entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("Kelpak"), QStringLiteral("notes.txt")}));
    deleteTemplateCopies(QString());   // no archiver folder: nothing happens
}

TEST(SettingsPaths, BuildTreeBesideTheProgramInstalledInTheUserFolder)
{
    QTemporaryDir root;
    const QDir r(root.path());
    const QString bin = r.filePath(QStringLiteral("bin"));
    const QString config = r.filePath(QStringLiteral("config"));
    QDir().mkpath(bin);
    const QStringList no_args{QStringLiteral("zvitprep")};

    // A build tree: both files beside the program.
    SettingsPaths p = settingsPaths(no_args, QString(), bin, config);
    EXPECT_EQ(p.ini_path, QDir(bin).filePath(QStringLiteral("Local_Ormena.ini")));
    EXPECT_EQ(p.defaults_path, QDir(bin).filePath(QStringLiteral("Local_Ormena.defaults.ini")));

    // Installed: the settings go to <config>/zvit (made now), the defaults come from share/zvit.
    const QString share = r.filePath(QStringLiteral("share/zvit"));
    QDir().mkpath(share);
    QFile(QDir(share).filePath(QStringLiteral("Local_Ormena.defaults.ini"))).open(QIODevice::WriteOnly);
    p = settingsPaths(no_args, QString(), bin, config);
    EXPECT_EQ(p.ini_path, QDir(config).filePath(QStringLiteral("zvit/Local_Ormena.ini")));
    EXPECT_TRUE(QFileInfo(QDir(config).filePath(QStringLiteral("zvit"))).isDir());
    EXPECT_EQ(QFileInfo(p.defaults_path).canonicalFilePath(),
              QFileInfo(QDir(share).filePath(QStringLiteral("Local_Ormena.defaults.ini"))).canonicalFilePath());

    // A named folder still wins, and the user folder is then left alone.
    QDir(config).removeRecursively();
    p = settingsPaths(no_args, r.filePath(QStringLiteral("named")), bin, config);
    EXPECT_EQ(p.ini_path, QDir(r.filePath(QStringLiteral("named"))).filePath(QStringLiteral("Local_Ormena.ini")));
    EXPECT_FALSE(QFileInfo::exists(config));
}
