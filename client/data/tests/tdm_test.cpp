#include "client/data/tdm.h"

#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "client/data/locale_format.h"

using namespace client::data;

namespace {

// A table file made behind the data module's back, as the installation delivers them.
void makeTable(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// What a table file holds, read on a connection of its own.
QString readBack(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    QStringList out;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out.join(QLatin1Char('|'));
}

const QLocale kUk(QLocale::Ukrainian, QLocale::Ukraine);

// Beneath the data module's VFS, as a failing disk would be: while `failing_reads` counts down,
// reads past the file header fail with EIO the way SQLite's own file layer reports it
// (SQLITE_IOERR_CORRUPTFS). Made the default VFS before any connection exists, so the data
// module's layer wraps it.
std::atomic<int> failing_reads{0};
sqlite3_vfs* system_vfs = nullptr;
sqlite3_vfs failing_vfs;
const sqlite3_io_methods* system_methods = nullptr;
sqlite3_io_methods failing_methods;

int failingRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    if (offset > 0 && failing_reads.load() > 0) {
        --failing_reads;
        errno = EIO;
        return SQLITE_IOERR_CORRUPTFS;
    }
    return system_methods->xRead(file, buffer, amount, offset);
}

int failingOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags)
{
    const int rc = system_vfs->xOpen(system_vfs, name, file, flags, out_flags);
    if (rc == SQLITE_OK && file->pMethods) {
        if (!system_methods) {
            system_methods = file->pMethods;
            failing_methods = *system_methods;
            failing_methods.xRead = failingRead;
        }
        if (file->pMethods == system_methods)
            file->pMethods = &failing_methods;
    }
    return rc;
}

const bool failing_vfs_registered = [] {
    system_vfs = sqlite3_vfs_find(nullptr);
    failing_vfs = *system_vfs;
    failing_vfs.zName = "failing-disk";
    failing_vfs.pNext = nullptr;
    failing_vfs.xOpen = failingOpen;
    return sqlite3_vfs_register(&failing_vfs, 1) == SQLITE_OK;
}();

class TdmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        makeTable(path("Sorg.db"),
                  "CREATE TABLE Sorg (SYS_NAME VARCHAR(100), SOFT_NAME VARCHAR(255), KOD_NAME VARCHAR(50), SOFT_KOD VARCHAR(50));"
                  "INSERT INTO Sorg VALUES ('Kod_Obj','1205',NULL,NULL),('Kod_Stan','1',NULL,NULL),"
                  "('Назва організації','Школа','за ЄДРПОУ','02145678'),('E-Mail','', 'EMail', NULL);");
        makeTable(path("ZNACHENIE.DB"),
                  "CREATE TABLE ZNACHENIE (KOD_FORM INTEGER, KOD_OBJ INTEGER, KOD_STAN INTEGER, KOD_DANPER INTEGER,"
                  " NOMER_ROW INTEGER, NOMER_COL INTEGER, ZNACHENIE REAL, CHECK_KONTROL INTEGER, KOD_K INTEGER,"
                  " KOD_F INTEGER, KOD_Z INTEGER, KOD_G INTEGER, KOD_KLASIFIK INTEGER)");
    }
    QString path(const QString& file) const { return QDir(dir.path()).filePath(file); }

    QTemporaryDir dir;
};

}  // namespace

TEST_F(TdmTest, TableNamesMatchWithoutRegardToCase)
{
    TDM dm(dir.path(), kUk);
    EXPECT_TRUE(dm.probe());
    dm.Q1.setSql(QStringLiteral("select count(*) as C from SORG"));
    dm.Q1.open();
    EXPECT_EQ(dm.Q1.integer(QStringLiteral("c")), 4);
    EXPECT_EQ(dm.tableFile(QStringLiteral("sOrG")), path(QStringLiteral("Sorg.db")));
}

TEST_F(TdmTest, ProbeFailsOnAFolderWithoutTheTables)
{
    QTemporaryDir empty;
    TDM dm(empty.path(), kUk);
    EXPECT_FALSE(dm.probe());
    TDM missing(empty.path() + QStringLiteral("/no-such-folder"), kUk);
    EXPECT_FALSE(missing.probe());
    try {
        missing.Q1.setSql(QStringLiteral("Select * From Sorg"));
        missing.Q1.open();
        FAIL() << "opened a query on a missing folder";
    } catch (const DbError& e) {
        EXPECT_EQ(e.statement(), QStringLiteral("Select * From Sorg"));
        // The accountant reads it in the error box: it used to say "the database folder does not exist".
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Папка з БД не існує: "))) << e.message().toStdString();
    }
}

TEST_F(TdmTest, ErrorsCarrySqliteMessageAndStatement)
{
    TDM dm(dir.path(), kUk);
    dm.Q1.setSql(QStringLiteral("Select Nonsense From Sorg"));
    try {
        dm.Q1.open();
        FAIL();
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("no such column"))) << e.what();
        EXPECT_EQ(e.statement(), QStringLiteral("Select Nonsense From Sorg"));
    }
    dm.quRazrah.setParam(QStringLiteral("Kod_Form"), 1);
    EXPECT_THROW(dm.quRazrah.open(), DbError);   // the other parameters have no value
}

TEST_F(TdmTest, AttachesLazilyWithinSqlitesLimit)
{
    for (int i = 0; i < 14; ++i)
        makeTable(path(QStringLiteral("T%1.DB").arg(i)), qPrintable(QStringLiteral("CREATE TABLE T%1 (A INTEGER); INSERT INTO T%1 VALUES (%1)").arg(i)));
    TDM dm(dir.path(), kUk);
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 14; ++i) {
            dm.Q1.setSql(QStringLiteral("select A from t%1").arg(i));
            dm.Q1.open();
            EXPECT_EQ(dm.Q1.integer(QStringLiteral("A")), i);
            EXPECT_LE(dm.attachedTables().size(), 10);
        }
    // Ten tables in one statement still fit; eleven cannot.
    QStringList ten, eleven;
    for (int i = 0; i < 10; ++i)
        ten << QStringLiteral("T%1").arg(i);
    eleven = ten;
    eleven << QStringLiteral("T10");
    dm.Q1.setSql(QStringLiteral("select count(*) as C from ") + ten.join(QLatin1Char(',')));
    dm.Q1.open();
    EXPECT_EQ(dm.Q1.integer(QStringLiteral("C")), 1);
    dm.Q1.setSql(QStringLiteral("select count(*) from ") + eleven.join(QLatin1Char(',')));
    EXPECT_THROW(dm.Q1.open(), DbError);
}

TEST_F(TdmTest, StatementsRunAsWritten)
{
    TDM dm(dir.path(), kUk);
    // The save's insert with its value as a double-quoted text.
    dm.qRow.setSql(QStringLiteral("Insert Into Znachenie(Kod_Form,Kod_Obj,Kod_DanPer,Nomer_Row,Nomer_Col,Znachenie,Check_Kontrol,"
                                  "Kod_Stan,Kod_F,Kod_K,Kod_Z,Kod_G) Values(7,1205,45,3,4,\"12.5\",1,1,2,3,4,5)"));
    dm.qRow.execSql();
    dm.qRow.setSql(QStringLiteral("Insert Into Znachenie(Kod_Form,Kod_Obj,Kod_DanPer,Nomer_Row,Nomer_Col,Znachenie,Check_Kontrol,"
                                  "Kod_Stan,Kod_F,Kod_K,Kod_Z,Kod_G) Values(7,1205,45,3,4,\"1234\",0,2,2,3,4,5)"));
    dm.qRow.execSql();
    dm.quRazrah_Flag.setParam(QStringLiteral("Kod_Form"), 7);
    dm.quRazrah_Flag.setParam(QStringLiteral("Nomer_Col"), 4);
    dm.quRazrah_Flag.setParam(QStringLiteral("Nomer_Row"), 3);
    dm.quRazrah_Flag.setParam(QStringLiteral("KOD_DANPER"), 45);
    dm.quRazrah_Flag.setParam(QStringLiteral("KOD_OBJ"), 1205);
    dm.quRazrah_Flag.open();
    ASSERT_EQ(dm.quRazrah_Flag.recordCount(), 2);   // one group per CHECK_KONTROL
    double total = 0;
    for (dm.quRazrah_Flag.first(); !dm.quRazrah_Flag.eof(); dm.quRazrah_Flag.next())
        total += dm.quRazrah_Flag.number(QStringLiteral("SUM OF ZNACHENIE"));
    EXPECT_DOUBLE_EQ(total, 1246.5);
    // Text typed by the user is bound, never spliced: quotes in it are just characters.
    dm.Q1.setSql(QStringLiteral("select SOFT_NAME from SORG where SYS_NAME = :name"));
    dm.Q1.setParam(QStringLiteral("NAME"), QStringLiteral("x' or '1'='1"));
    dm.Q1.open();
    EXPECT_TRUE(dm.Q1.isEmpty());
}

TEST_F(TdmTest, DatesInTheWorkstationsFormatCompareAsDates)
{
    makeTable(path("KLASIFIK.DB"),
              "CREATE TABLE KLASIFIK (ID INTEGER, KOD INTEGER, NAME TEXT, KOD_PARENT INTEGER, KOD_PARENT_2 INTEGER,"
              " DT_POCHATOK DATE, DT_ZAKIN DATE);"
              "INSERT INTO KLASIFIK VALUES (1110, 1, 'old', 1, NULL, '2002-01-01', '2011-12-31'),"
              "(2111, 2, 'new', 1, 2110, '2012-01-01', '2099-12-31'), (2276, 3, 'late', 1, 2270, '2017-01-01', '2099-12-31')");
    for (const QLocale& locale : {kUk, QLocale(QLocale::English, QLocale::UnitedStates)}) {
        SCOPED_TRACE(locale.name().toStdString());
        TDM dm(dir.path(), locale);
        const QString period = formatDate(QDate(2016, 12, 31), locale);   // as the main window shows it
        dm.qForms.setSql(QStringLiteral("Select * From Klasifik Where Kod_Parent = 1 and '") + period +
                         QStringLiteral("' BETWEEN DT_Pochatok AND DT_Zakin Order By Name"));
        dm.qForms.open();
        ASSERT_EQ(dm.qForms.recordCount(), 1);
        EXPECT_EQ(dm.qForms.integer(QStringLiteral("ID")), 2111);
        EXPECT_EQ(dm.qForms.value(QStringLiteral("DT_POCHATOK")).toDate(), QDate(2012, 1, 1));
        EXPECT_EQ(dm.qForms.text(QStringLiteral("DT_POCHATOK")), formatDate(QDate(2012, 1, 1), locale));
    }
}

TEST_F(TdmTest, TempIsRecreatedEmptyAsItsOwnFile)
{
    TDM dm(dir.path(), kUk);
    const QStringList create = {QStringLiteral("CREATE TABLE \"Temp.DB\""), QStringLiteral("("),
                                QStringLiteral("KOD_FORMULA  INTEGER,"), QStringLiteral("NOMER_COL INTEGER,"),
                                QStringLiteral("NOMER_ROW INTEGER,"), QStringLiteral("DEPEND VARCHAR(15),"),
                                QStringLiteral("ZNACHENIE NUMERIC(15, 2),"), QStringLiteral("NAME BLOB,"),
                                QStringLiteral("NAME_LONG BLOB,"), QStringLiteral("IS_ABS INTEGER,"),
                                QStringLiteral("ZNAK VARCHAR(2)"), QStringLiteral(")")};
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        dm.quTempK.close();
        if (run == 1)
            dm.deleteTableFiles(QStringLiteral("Temp"));
        else if (run == 2)
            QFile::remove(path(QStringLiteral("Temp.DB")));   // gone behind the module's back while attached
        dm.quTempK.setSql(create);
        dm.quTempK.execSql();
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("Temp.DB"))));
        dm.quTempK.setSql(QStringLiteral("select * from Temp"));
        dm.quTempK.open();
        EXPECT_EQ(dm.quTempK.recordCount(), 0);
        EXPECT_EQ(dm.quTempK.fieldNames().size(), 9);
        for (int k : {3, 1, 2}) {
            dm.quTempK.append();
            dm.quTempK.setValue(QStringLiteral("KOD_FORMULA"), k);
            dm.quTempK.setValue(QStringLiteral("NAME"), QStringLiteral("5,3,10,+5,3,11,"));
            dm.quTempK.setValue(QStringLiteral("ZNAK"), QStringLiteral(">="));
            dm.quTempK.post();
        }
        dm.quTempK.open();
        QStringList order;
        for (dm.quTempK.first(); !dm.quTempK.eof(); dm.quTempK.next())
            order << dm.quTempK.text(QStringLiteral("KOD_FORMULA"));
        EXPECT_EQ(order, (QStringList{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("2")}));
        // Next run: the old file is still there, so the original engine's sequence deletes first.
        if (run == 0) {
            dm.quTempK.close();
            dm.quTempK.setSql(create);
            EXPECT_THROW(dm.quTempK.execSql(), DbError);
            dm.deleteTableFiles(QStringLiteral("Temp"));
        }
    }
}

TEST_F(TdmTest, LiveSorgEditsGoStraightToTheTable)
{
    TDM dm(dir.path(), kUk);
    dm.quSorg.open();
    ASSERT_EQ(dm.quSorg.recordCount(), 2);   // never 'Kod_Obj' and 'Kod_Stan'
    for (dm.quSorg.first(); !dm.quSorg.eof(); dm.quSorg.next())
        EXPECT_FALSE(dm.quSorg.text(QStringLiteral("SYS_NAME")).startsWith(QStringLiteral("Kod_")));

    ASSERT_TRUE(dm.quSorg.locate(QStringLiteral("KOD_NAME"), QStringLiteral("EMail")));
    dm.quSorg.edit();
    dm.quSorg.setValue(QStringLiteral("SOFT_NAME"), QStringLiteral("buh@example.org"));
    dm.quSorg.post();
    EXPECT_EQ(readBack(path("Sorg.db"), "select SOFT_NAME from Sorg where KOD_NAME='EMail'"), QStringLiteral("buh@example.org"));

    dm.quSorg.append();
    dm.quSorg.setValue(QStringLiteral("SYS_NAME"), QStringLiteral("Територія"));
    dm.quSorg.setValue(QStringLiteral("SOFT_NAME"), QStringLiteral("м. Полтава"));
    dm.quSorg.post();
    EXPECT_EQ(readBack(path("Sorg.db"), "select SOFT_NAME from Sorg where SYS_NAME='Територія'"), QStringLiteral("м. Полтава"));

    ASSERT_TRUE(dm.quSorg.locate(QStringLiteral("SYS_NAME"), QStringLiteral("Назва організації")));
    dm.quSorg.remove();
    EXPECT_EQ(readBack(path("Sorg.db"), "select count(*) from Sorg"), QStringLiteral("4"));
    EXPECT_EQ(readBack(path("Sorg.db"), "select count(*) from Sorg where SYS_NAME='Назва організації'"), QStringLiteral("0"));

    dm.quSorg.open();
    EXPECT_EQ(dm.quSorg.recordCount(), 2);
    // Read-only queries refuse edits.
    dm.Q1.setSql(QStringLiteral("select * from Sorg"));
    dm.Q1.open();
    EXPECT_THROW(dm.Q1.edit(), DbError);
}

TEST_F(TdmTest, SaveIsOneTransaction)
{
    TDM dm(dir.path(), kUk);
    dm.qRow.setSql(QStringLiteral("Insert Into Znachenie(Kod_Form,Nomer_Row,Nomer_Col,Znachenie) Values(1,3,3,\"5\")"));
    dm.qRow.execSql();
    {
        TDM::Transaction tx(dm, {QStringLiteral("Znachenie")});
        dm.qRow.setSql(QStringLiteral("Delete From Znachenie Where Kod_Form = 1"));
        dm.qRow.execSql();
        dm.qRow.setSql(QStringLiteral("Insert Into Znachenie(Kod_Form,Nomer_Row,Nomer_Col,Znachenie) Values(1,3,3,\"7\")"));
        dm.qRow.execSql();
        dm.qRow.setSql(QStringLiteral("Insert Into Nowhere Values(1)"));
        EXPECT_THROW(dm.qRow.execSql(), DbError);
        // Leaving without commit() rolls everything back.
    }
    EXPECT_EQ(readBack(path("ZNACHENIE.DB"), "select ZNACHENIE from ZNACHENIE"), QStringLiteral("5.0"));
}


// The save's inserts: prepared once in the dialect, run per cell with what changed bound anew;
// an unset parameter is refused before anything is written, and the transaction's end
// finalizes the statement so the file can be released.
TEST_F(TdmTest, APreparedStatementRunsAgainWithNewValues)
{
    TDM dm(dir.path(), kUk);
    {
        TDM::Transaction tx(dm, {QStringLiteral("Znachenie")});
        TDM::Statement& insert = tx.prepare(
            QStringLiteral("Insert Into Znachenie(Kod_Form,Nomer_Row,Nomer_Col,Znachenie) Values(1,:Nomer_Row,:Nomer_Col,\"7\")"));
        insert.setParam(QStringLiteral("nomer_row"), 1);
        EXPECT_THROW(insert.execSql(), DbError);   // :Nomer_Col has no value yet
        EXPECT_THROW(insert.setParam(QStringLiteral("Nowhere"), 1), DbError);
        for (int col = 1; col <= 3; ++col) {
            insert.setParam(QStringLiteral(":Nomer_Col"), col);
            insert.execSql();
        }
        tx.commit();
    }
    EXPECT_EQ(readBack(path("ZNACHENIE.DB"), "select NOMER_ROW || '/' || NOMER_COL || '=' || ZNACHENIE from ZNACHENIE"),
              QStringLiteral("1/1=7.0|1/2=7.0|1/3=7.0"));
    EXPECT_NO_THROW(dm.releaseFiles());
    dm.takeUpFiles();
}
// A read that failed once with EIO used to say "database disk image is malformed", as if the
// table were destroyed; it now says it was a read error and what the system said, and the next
// read works.
TEST_F(TdmTest, AReadErrorSaysWhatTheSystemSaid)
{
    ASSERT_TRUE(failing_vfs_registered);
    {
        TDM dm(dir.path(), kUk);
        TDM::Transaction tx(dm, {QStringLiteral("Znachenie")});
        TDM::Statement& insert =
            tx.prepare(QStringLiteral("Insert Into Znachenie(Kod_Form,Nomer_Row,Nomer_Col,Znachenie) Values(1,:R,1,2)"));
        for (int r = 1; r <= 500; ++r) {
            insert.setParam(QStringLiteral("R"), r);
            insert.execSql();
        }
        tx.commit();
    }
    TDM dm(dir.path(), kUk);
    const QString sum = QStringLiteral("select sum(ZNACHENIE) from ZNACHENIE");
    failing_reads = 1;
    try {
        dm.run(sum);
        ADD_FAILURE() << "the failed read went unnoticed";
    } catch (const DbError& e) {
        EXPECT_EQ(e.message().toStdString(),
                  "disk I/O error (SQLITE_IOERR_READ: " + std::string(std::strerror(EIO)) + ")");
    }
    failing_reads = 0;
    EXPECT_EQ(dm.run(sum).rows.front().front().toDouble(), 1000.0);
}

TEST_F(TdmTest, ReleaseAndTakeUpAroundAFileReplacement)
{
    TDM dm(dir.path(), kUk);
    dm.quSorg.open();
    dm.Q1.setSql(QStringLiteral("select count(*) as C from Znachenie"));
    dm.Q1.open();
    ASSERT_FALSE(dm.attachedTables().isEmpty());

    // A crash in the middle of a write leaves a hot journal beside the table.
    const pid_t child = fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path("Sorg.db")).constData(), &db);
        // A tiny cache makes SQLite write changed pages into the file before the commit.
        sqlite3_exec(db,
                     "PRAGMA cache_size=1; BEGIN; UPDATE Sorg SET SOFT_NAME='half-written';"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000)"
                     " INSERT INTO Sorg SELECT 'x', hex(randomblob(200)), NULL, NULL FROM n;",
                     nullptr, nullptr, nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(QFile::exists(path("Sorg.db-journal")));

    {
        TDM::ReleaseGuard released(dm);
        EXPECT_TRUE(dm.attachedTables().isEmpty());
        EXPECT_FALSE(QFile::exists(path("Sorg.db-journal")));
        EXPECT_EQ(readBack(path("Sorg.db"), "select SOFT_NAME from Sorg where SYS_NAME='Kod_Obj'"), QStringLiteral("1205"));
        EXPECT_EQ(readBack(path("Sorg.db"), "select count(*) from Sorg"), QStringLiteral("4"));
        dm.Q1.setSql(QStringLiteral("select * from Sorg"));
        EXPECT_THROW(dm.Q1.open(), DbError);

        // The exchange replaces the table by another organisation's.
        QTemporaryDir other;
        makeTable(QDir(other.path()).filePath("SORG.DB"),
                  "CREATE TABLE SORG (SYS_NAME TEXT, SOFT_NAME TEXT, KOD_NAME TEXT, SOFT_KOD TEXT);"
                  "INSERT INTO SORG VALUES ('Kod_Obj','777',NULL,NULL)");
        ASSERT_TRUE(QFile::remove(path("Sorg.db")));
        ASSERT_TRUE(QFile::copy(QDir(other.path()).filePath("SORG.DB"), path("SORG.DB")));
    }
    dm.Q1.setSql(QStringLiteral("select SOFT_NAME from Sorg where SYS_NAME='Kod_Obj'"));
    dm.Q1.open();
    EXPECT_EQ(dm.Q1.text(QStringLiteral("SOFT_NAME")), QStringLiteral("777"));
}

TEST_F(TdmTest, AReplacedFileIsReadAfreshEvenWithoutRelease)
{
    TDM dm(dir.path(), kUk);
    dm.Q1.setSql(QStringLiteral("select count(*) as C from Sorg"));
    dm.Q1.open();
    EXPECT_EQ(dm.Q1.integer(QStringLiteral("C")), 4);
    QFile::remove(path("Sorg.db"));
    makeTable(path("SORG.DB"), "CREATE TABLE SORG (SYS_NAME TEXT); INSERT INTO SORG VALUES ('x')");
    dm.Q1.open();
    EXPECT_EQ(dm.Q1.integer(QStringLiteral("C")), 1);
}

TEST_F(TdmTest, NumbersShowTheLocalesSeparator)
{
    makeTable(path("V.DB"), "CREATE TABLE V (X REAL); INSERT INTO V VALUES (12.5), (1234), (0.0000015)");
    for (const auto& [locale, expected] :
         {std::pair{kUk, "12,5|1234|1,5E-6"}, std::pair{QLocale(QLocale::English, QLocale::UnitedStates), "12.5|1234|1.5E-6"}}) {
        TDM dm(dir.path(), locale);
        dm.Q1.setSql(QStringLiteral("select X from V order by rowid"));
        dm.Q1.open();
        QStringList texts;
        for (dm.Q1.first(); !dm.Q1.eof(); dm.Q1.next())
            texts << dm.Q1.text(QStringLiteral("X"));
        EXPECT_EQ(texts.join(QLatin1Char('|')), QString::fromLatin1(expected));
    }
}
