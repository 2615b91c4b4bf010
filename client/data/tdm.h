// The data module: one SQLite connection to an in-memory database on which the table files of
// the DB folder (one file per table, "ZNACHENIE.DB", ...; names matched without regard to case)
// are attached as schemas named after their tables, so the client's statements run unqualified.
// SQLite allows only a few attached databases per connection: a statement attaches the files it
// names when it is prepared, and the least recently used others are detached first. Statements
// are finalized as soon as they have run (queries keep their rows), so the exchange can have
// every file released between any two statements.
#pragma once

#include <memory>
#include <vector>

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "client/data/db_error.h"
#include "client/data/query.h"
#include "client/data/sorg_model.h"

struct sqlite3;
struct sqlite3_stmt;

namespace client::data {

struct ResultSet {
    QStringList names;          // as the client reads them (SUM OF X, duplicates _1)
    QStringList source_names;   // as SQLite reports them
    std::vector<bool> is_date;
    std::vector<std::vector<QVariant>> rows;
};

class TDM {
public:
    explicit TDM(const QString& db_dir = {}, const QLocale& locale = QLocale());
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // The folder every query works on. Changing it releases every attached file.
    void setDatabaseName(const QString& db_dir);
    const QString& databaseName() const { return db_dir_; }
    const QLocale& locale() const { return locale_; }

    // The start-up probe: "Select * From Sorg" through Q1. False when the folder is unusable.
    bool probe();

    // Runs one statement with named parameters (keys upper case without ':').
    ResultSet run(const QString& sql, const std::map<QString, QVariant>& params = {});

    // The table file of `table` in the DB folder (name matched without regard to case); empty
    // when there is none.
    QString tableFile(const QString& table) const;
    // Detaches and deletes the files of a table (.DB, .MB, .PX and a journal); a file that
    // cannot be deleted is left, as the work table's recreation expects.
    void deleteTableFiles(const QString& table);

    struct StatementCloser {
        void operator()(sqlite3_stmt* st) const;
    };
    using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementCloser>;

    // A statement prepared once (rewritten, its tables attached, compiled) and run again for
    // each set of values, so a save of ten thousand cells pays SQLite's own time per row and
    // looks at the folder once. Parameters are set by name without regard to case and stay
    // bound until set again; every parameter needs a value before the first run.
    class Statement {
    public:
        Statement(TDM& dm, const QString& sql);
        void setParam(const QString& name, const QVariant& value);
        void execSql();   // rows it returns are read and dropped

    private:
        TDM& dm_;
        QString sql_;
        StatementPtr stmt_;
        QStringList param_names_;   // upper case without ':', by bind index - 1
        std::vector<bool> is_bound_;
    };

    // All statements of a save in one transaction: the tables it writes are attached first
    // (SQLite cannot attach inside a transaction). Rolled back unless commit() was called.
    class Transaction {
    public:
        Transaction(TDM& dm, const QStringList& tables);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        // A statement of this transaction, finalized when the transaction ends: no file can
        // be detached while it lives, since a transaction detaches nothing.
        Statement& prepare(const QString& sql);
        void commit();

    private:
        TDM& dm_;
        bool is_done_ = false;
        std::vector<std::unique_ptr<Statement>> statements_;
    };

    // Before the exchange copies or replaces table files: every file is detached and every
    // leftover journal resolved, so each table is one complete file. Until takeUpFiles() (or the
    // guard's end) any statement is refused.
    void releaseFiles();
    void takeUpFiles();
    bool isReleased() const { return is_released_; }
    class ReleaseGuard {
    public:
        explicit ReleaseGuard(TDM& dm) : dm_(dm) { dm_.releaseFiles(); }
        ~ReleaseGuard() { dm_.takeUpFiles(); }
        ReleaseGuard(const ReleaseGuard&) = delete;
        ReleaseGuard& operator=(const ReleaseGuard&) = delete;

    private:
        TDM& dm_;
    };

    QStringList attachedTables() const;
    qint64 lastInsertRowId() const;
    Query* query(const QString& name);

    // The named queries; general-purpose ones have no text until a caller sets one.
    Query Q1, qRow, qForms, qFind, quCount, quSelCol, quSelRow, quFKontr, quDanper, quSave;
    Query quRazrah, quZnKontr, quRazrah_Flag, quFormExist_Flag, quDistKlasifik, quViewKontr, quIntegerCell;
    Query quSorg, quTemp, quTempK;
    // The data source on quSorg that feeds the main window's organisation grid.
    SorgModel dsSorg;

private:
    struct Attached {
        QString table;     // as found on disk (file name without extension)
        QString schema;
        QString path;
        quint64 device = 0, inode = 0;
        quint64 last_use = 0;
    };
    struct Closer {
        void operator()(sqlite3* db) const;
    };

    void exec(const QString& sql);
    // The statement rewritten by the compatibility layer, its tables attached, compiled.
    StatementPtr prepareStatement(const QString& sql);
    ResultSet collectRows(sqlite3_stmt* stmt, const QString& sql);
    void attach(const QString& table, const QString& path);
    void detach(std::size_t index);
    void detachAll();
    // Attaches `tables`, making room for `extra` more by detaching the least recently used.
    void ensureAttached(const QStringList& tables, const QString& statement, int extra = 0);
    QString schemaFor(const QString& table) const;
    QStringList tableFiles() const;                 // the "*.db" files of the folder, any case
    QString findTable(const QString& name) const;   // the on-disk name or empty
    QString findTable(const QString& name, const QStringList& files) const;
    int attachLimit() const;

    std::unique_ptr<sqlite3, Closer> db_;
    QString db_dir_;
    QLocale locale_;
    std::vector<Attached> attached_;
    quint64 use_clock_ = 0;
    bool is_released_ = false;
    bool in_transaction_ = false;
    std::vector<Query*> queries_;
};

// Opens and closes a table file on its own connection, so SQLite rolls back a journal left by a
// crash. True when no journal is left beside the file afterwards.
bool resolveJournal(const QString& table_path);

// Whether a table file delivered from outside (a medium, an update archive) may replace the
// current one: it opens as SQLite, PRAGMA quick_check says "ok", and it holds `table` (any
// case). The file is read as it stands, without locks or a journal, and never written. Empty
// when sound, else what is wrong with it, in the user's language.
QString tableFileProblem(const QString& path, const QString& table);

}  // namespace client::data
