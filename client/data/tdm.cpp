#include "client/data/tdm.h"

#include <sys/stat.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "client/data/locale_format.h"
#include "client/data/sqlite_errors.h"
#include "client/data/sql_dialect.h"

namespace client::data {
namespace {

using StatementPtr = TDM::StatementPtr;

struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

QString db_message(sqlite3* db) { return sqliteErrorText(db); }

bool file_identity(const QString& path, quint64* device, quint64* inode)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *device = static_cast<quint64>(st.st_dev);
    *inode = static_cast<quint64>(st.st_ino);
    return true;
}

QString quote_identifier(const QString& name)
{
    QString inner = name;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

void bind(sqlite3_stmt* st, int index, const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(st, index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        sqlite3_bind_int64(st, index, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(st, index, value.toDouble());
        break;
    case QMetaType::QDate: {
        const QByteArray iso = value.toDate().toString(Qt::ISODate).toUtf8();
        sqlite3_bind_text(st, index, iso.constData(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        sqlite3_bind_blob(st, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        sqlite3_bind_text(st, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    }
}

QVariant column_value(sqlite3_stmt* st, int col, bool is_date)
{
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qlonglong>(sqlite3_column_int64(st, col));
    case SQLITE_FLOAT:
        return sqlite3_column_double(st, col);
    case SQLITE_NULL:
        return {};
    case SQLITE_BLOB:
        if (!is_date) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, col));
            return QByteArray(bytes, sqlite3_column_bytes(st, col));
        }
        [[fallthrough]];
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        const QString s = QString::fromUtf8(text, sqlite3_column_bytes(st, col));
        if (is_date) {
            const QDate date = QDate::fromString(s.left(10), Qt::ISODate);
            if (date.isValid())
                return date;
        }
        return s;
    }
    }
}

const QStringList& table_extensions()
{
    static const QStringList ext = {QStringLiteral(".DB"), QStringLiteral(".MB"), QStringLiteral(".PX"),
                                    QStringLiteral(".DB-journal")};
    return ext;
}

}  // namespace

void TDM::Closer::operator()(sqlite3* db) const { sqlite3_close(db); }

TDM::TDM(const QString& db_dir, const QLocale& locale)
    : Q1(*this, QStringLiteral("Q1"), false),
      qRow(*this, QStringLiteral("qRow"), false),
      qForms(*this, QStringLiteral("qForms"), false),
      qFind(*this, QStringLiteral("qFind"), false),
      quCount(*this, QStringLiteral("quCount"), false),
      quSelCol(*this, QStringLiteral("quSelCol"), false),
      quSelRow(*this, QStringLiteral("quSelRow"), false),
      quFKontr(*this, QStringLiteral("quFKontr"), false),
      quDanper(*this, QStringLiteral("quDanper"), false),
      quSave(*this, QStringLiteral("quSave"), false),
      quRazrah(*this, QStringLiteral("quRazrah"), false,
               QStringLiteral("select ZNACHENIE\nfrom ZNACHENIE\nwhere KOD_FORM=:Kod_Form\nand NOMER_COL=:Nomer_Col\n"
                              "and NOMER_ROW=:Nomer_Row\nand KOD_DANPER=:KOD_DANPER\n"
                              "and KOD_K=:KOD_K and KOD_F=:KOD_F and KOD_Z=:KOD_Z and KOD_G=:KOD_G\n"
                              "and KOD_OBJ=:KOD_OBJ\nand KOD_STAN=:KOD_STAN")),
      quZnKontr(*this, QStringLiteral("quZnKontr"), false,
                QStringLiteral("select NOMER_COL, NOMER_ROW, ZNACHENIE\nfrom ZNACHENIE\nwhere KOD_FORM=:Kod_Form\n"
                               "and KOD_DANPER=:KOD_DANPER\n"
                               "and KOD_K=:KOD_K and KOD_F=:KOD_F and KOD_Z=:KOD_Z and KOD_G=:KOD_G\n"
                               "and KOD_OBJ=:KOD_OBJ\nand KOD_STAN=:KOD_STAN")),
      quRazrah_Flag(*this, QStringLiteral("quRazrah_Flag"), false,
                    QStringLiteral("select SUM(ZNACHENIE)\nfrom ZNACHENIE\nwhere KOD_FORM=:Kod_Form\n"
                                   "and NOMER_COL=:Nomer_Col\nand NOMER_ROW=:Nomer_Row\nand KOD_DANPER=:KOD_DANPER\n"
                                   "and KOD_OBJ=:KOD_OBJ\ngroup by CHECK_KONTROL")),
      quFormExist_Flag(*this, QStringLiteral("quFormExist_Flag"), false,
                       QStringLiteral("select ZNACHENIE\nfrom ZNACHENIE\nwhere KOD_FORM=:Kod_Form\n"
                                      "and KOD_DANPER=:KOD_DANPER\nand KOD_OBJ=:KOD_OBJ")),
      quDistKlasifik(*this, QStringLiteral("quDistKlasifik"), false,
                     QStringLiteral("select distinct pk.*\nfrom PRE_KLASIFIK pk\n"
                                    "join ZNACHENIE z on pk.KOD_KLASIFIK=z.KOD_KLASIFIK\nwhere z.KOD_FORM=:KOD_FORM\n"
                                    "and z.KOD_DANPER=:KOD_DANPER\nand z.KOD_OBJ=:KOD_OBJ\nand z.KOD_STAN=:KOD_STAN")),
      quViewKontr(*this, QStringLiteral("quViewKontr"), false,
                  QStringLiteral("select f1.KOD_FORM, f1.KOD_DANPER, f1.NAME_LONG, f2.NAME_LONG, f1.NAME, f2.NAME, "
                                 "sf.KOD_TYPE_ZVITNOST, sf.PRIZNAK_ORMENA, f1.is_abs, f2.is_abs \n"
                                 "from FORMULA_NEW f1, FORMULA_NEW f2, S_FORM sf \nwhere f1.KOD_DANPER=f2.KOD_DANPER\n"
                                 "and f1.KOD_FORM=sf.KOD_FORM\nand f1.KOD_FORM=f2.KOD_FORM\nand f1.NOMER_COL=2\n"
                                 "and f2.NOMER_COL=3\nand f1.NOMER_ROW=f2.NOMER_ROW\nand sf.PRIZNAK_ORMENA=1\n"
                                 "and f1.KOD_DANPER=:KOD_DANPER\nand sf.KOD_TYPE_ZVITNOST=:KOD_TYPE_ZVITNOST")),
      quIntegerCell(*this, QStringLiteral("quIntegerCell"), false,
                    QStringLiteral("select d.nomer_col, d.nomer_row\n  from disable_cell d\n"
                                   " where d.name_cell = 'IntegerCell'\n   and d.kod_form = :kod_form")),
      quSorg(*this, QStringLiteral("quSorg"), true,
             QStringLiteral("Select * From SORG\nwhere Sys_Name<>'Kod_Obj' and Sys_Name<>'Kod_Stan'")),
      quTemp(*this, QStringLiteral("quTemp"), true, QStringLiteral("select *\nfrom S_form")),
      quTempK(*this, QStringLiteral("quTempK"), true, QStringLiteral("select *\nfrom S_form")),
      dsSorg(quSorg),
      locale_(locale)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, reportingVfsName());
    db_.reset(raw);
    if (rc != SQLITE_OK)
        throw DbError(raw ? db_message(raw) : QStringLiteral("cannot open SQLite"), {});
    queries_ = {&Q1, &qRow, &qForms, &qFind, &quCount, &quSelCol, &quSelRow, &quFKontr, &quDanper, &quSave,
                &quRazrah, &quZnKontr, &quRazrah_Flag, &quFormExist_Flag, &quDistKlasifik, &quViewKontr,
                &quIntegerCell, &quSorg, &quTemp, &quTempK};
    setDatabaseName(db_dir);
}

TDM::~TDM() = default;

void TDM::setDatabaseName(const QString& db_dir)
{
    dsSorg.clear();
    for (Query* q : queries_)
        q->close();
    if (!in_transaction_)
        detachAll();
    db_dir_ = db_dir;
}

bool TDM::probe()
{
    try {
        Q1.close();
        Q1.setSql(QStringLiteral("Select * From Sorg"));
        Q1.open();
        Q1.close();
        return true;
    } catch (const DbError&) {
        Q1.close();
        return false;
    }
}

Query* TDM::query(const QString& name)
{
    for (Query* q : queries_)
        if (q->name() == name)
            return q;
    return nullptr;
}

QStringList TDM::attachedTables() const
{
    QStringList out;
    for (const Attached& a : attached_)
        out << a.table;
    return out;
}

qint64 TDM::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_.get()); }

int TDM::attachLimit() const { return sqlite3_limit(db_.get(), SQLITE_LIMIT_ATTACHED, -1); }

void TDM::exec(const QString& sql)
{
    if (sqlite3_exec(db_.get(), sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DbError(db_message(db_.get()), sql);
}

QStringList TDM::tableFiles() const
{
    if (db_dir_.isEmpty())
        return {};
    // Every statement lists the folder: std::filesystem reads the entry types from the listing
    // itself, where QDir's name filter matched a pattern and looked at each file.
    QStringList files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(QFile::encodeName(db_dir_).toStdString(), error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::directory_entry& entry = *it;
        std::error_code type_error;
        if (!entry.is_regular_file(type_error))
            continue;
        const std::string name = entry.path().filename().string();
        if (name.size() > 3 && name[name.size() - 3] == '.' && (name[name.size() - 2] | 0x20) == 'd' &&
            (name[name.size() - 1] | 0x20) == 'b')
            files << QFile::decodeName(QByteArray::fromStdString(name));
    }
    files.sort(Qt::CaseInsensitive);   // as QDir listed them
    return files;
}

QString TDM::findTable(const QString& name) const { return findTable(name, tableFiles()); }

QString TDM::findTable(const QString& name, const QStringList& files) const
{
    if (name.isEmpty())
        return {};
    for (const QString& file : files) {
        const QString base = file.left(file.size() - 3);
        if (base.compare(name, Qt::CaseInsensitive) == 0 && file.right(3).compare(QLatin1String(".db"), Qt::CaseInsensitive) == 0)
            return base;
    }
    return {};
}

QString TDM::tableFile(const QString& table) const
{
    const QString base = findTable(table);
    if (base.isEmpty())
        return {};
    const QDir dir(db_dir_);
    for (const QString& file : dir.entryList({base + QStringLiteral(".db")}, QDir::Files))
        return dir.filePath(file);
    return {};
}

QString TDM::schemaFor(const QString& table) const
{
    // "temp" and "main" are SQLite's own schemas; the scratch table Temp needs another name.
    const QString upper = table.toUpper();
    if (upper == QLatin1String("TEMP") || upper == QLatin1String("MAIN"))
        return upper + QStringLiteral("_TABLE");
    return upper;
}

void TDM::attach(const QString& table, const QString& path)
{
    if (static_cast<int>(attached_.size()) >= attachLimit())
        throw DbError(QStringLiteral("too many tables attached"), path);
    sqlite3_stmt* raw = nullptr;
    const QString sql = QStringLiteral("ATTACH DATABASE ?1 AS ") + quote_identifier(schemaFor(table));
    if (sqlite3_prepare_v2(db_.get(), sql.toUtf8().constData(), -1, &raw, nullptr) != SQLITE_OK)
        throw DbError(db_message(db_.get()), sql);
    StatementPtr st(raw);
    const QByteArray file = QFile::encodeName(path);
    sqlite3_bind_text(st.get(), 1, file.constData(), static_cast<int>(file.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st.get()) != SQLITE_DONE)
        throw DbError(db_message(db_.get()) + QStringLiteral(": ") + path, sql);
    Attached a{table, schemaFor(table), path, 0, 0, ++use_clock_};
    attached_.push_back(a);
    // DELETE journal mode keeps a closed table one file, which is what the exchange copies.
    exec(QStringLiteral("PRAGMA ") + quote_identifier(a.schema) + QStringLiteral(".journal_mode=DELETE"));
    file_identity(path, &attached_.back().device, &attached_.back().inode);
}

void TDM::detach(std::size_t index)
{
    const QString schema = attached_[index].schema;
    attached_.erase(attached_.begin() + static_cast<std::ptrdiff_t>(index));
    exec(QStringLiteral("DETACH DATABASE ") + quote_identifier(schema));
}

void TDM::detachAll()
{
    while (!attached_.empty())
        detach(attached_.size() - 1);
}

void TDM::ensureAttached(const QStringList& tables, const QString& statement, int extra)
{
    // A file replaced or deleted behind our back is detached, so the new file is the one read.
    for (std::size_t i = attached_.size(); i-- > 0;) {
        quint64 device = 0, inode = 0;
        const bool exists = file_identity(attached_[i].path, &device, &inode);
        if ((!exists || device != attached_[i].device || inode != attached_[i].inode) && !in_transaction_)
            detach(i);
    }
    QStringList missing;
    for (const QString& t : tables) {
        auto it = std::find_if(attached_.begin(), attached_.end(),
                               [&](const Attached& a) { return a.table.compare(t, Qt::CaseInsensitive) == 0; });
        if (it != attached_.end())
            it->last_use = ++use_clock_;
        else
            missing << t;
    }
    if (missing.isEmpty() && extra == 0)
        return;
    if (tables.size() + extra > attachLimit())
        throw DbError(QStringLiteral("a statement may name at most %1 tables").arg(attachLimit()), statement);
    if (in_transaction_)
        throw DbError(QStringLiteral("table %1 was not attached before the transaction").arg(missing.join(QLatin1Char(','))),
                      statement);
    while (static_cast<int>(attached_.size() + missing.size()) + extra > attachLimit()) {
        std::size_t lru = attached_.size();
        for (std::size_t i = 0; i < attached_.size(); ++i)
            if (!tables.contains(attached_[i].table, Qt::CaseInsensitive) &&
                (lru == attached_.size() || attached_[i].last_use < attached_[lru].last_use))
                lru = i;
        if (lru == attached_.size())
            throw DbError(QStringLiteral("no table can be detached"), statement);
        detach(lru);
    }
    for (const QString& t : missing)
        attach(t, tableFile(t));
}

TDM::StatementPtr TDM::prepareStatement(const QString& sql)
{
    if (is_released_)
        throw DbError(QStringLiteral("the database files are released for the exchange"), sql);
    if (db_dir_.isEmpty() || !QFileInfo(db_dir_).isDir())
        throw DbError(QStringLiteral("Папка з БД не існує: ") + db_dir_, sql);

    dialect::Statement st = dialect::rewrite(sql, locale_);
    // One look at the folder per statement: the loops of the control runs prepare many.
    const QStringList files = tableFiles();
    QStringList tables;
    for (const QString& name : st.names) {
        const QString found = findTable(name, files);
        if (!found.isEmpty() && !tables.contains(found, Qt::CaseInsensitive))
            tables << found;
    }
    if (st.created_table) {
        // CREATE TABLE "Temp.DB" makes the table file; the table lives in that file's schema.
        QString& name = st.tokens[*st.created_table].text;
        QString base = findTable(name, files);
        if (base.isEmpty()) {
            base = name;
            if (in_transaction_)
                throw DbError(QStringLiteral("a table cannot be created inside a transaction"), sql);
            ensureAttached(tables, sql, 1);
            attach(base, QDir(db_dir_).filePath(base + QStringLiteral(".DB")));
        } else if (!tables.contains(base, Qt::CaseInsensitive)) {
            tables << base;
        }
        name = quote_identifier(schemaFor(base)) + QLatin1Char('.') + quote_identifier(base);
    }
    ensureAttached(tables, sql);

    QString text = dialect::join(st.tokens);
    static const QString kAmbiguous = QStringLiteral("ambiguous column name: ");
    for (int attempt = 0;; ++attempt) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const QByteArray utf8 = text.toUtf8();
        if (sqlite3_prepare_v2(db_.get(), utf8.constData(), static_cast<int>(utf8.size()), &raw, &tail) == SQLITE_OK) {
            StatementPtr stmt(raw);
            if (tail && QByteArray(tail).trimmed().size() > 0)
                throw DbError(QStringLiteral("one statement per query"), sql);
            if (!stmt)
                throw DbError(QStringLiteral("empty statement"), sql);
            return stmt;
        }
        const QString message = db_message(db_.get());
        if (attempt < 16 && message.startsWith(kAmbiguous)) {
            QString column = message.mid(kAmbiguous.size());
            column = column.mid(column.lastIndexOf(QLatin1Char('.')) + 1);
            const QString qualified = dialect::qualifyColumn(text, column);
            if (qualified != text) {
                text = qualified;
                continue;
            }
        }
        throw DbError(message, sql);
    }
}

ResultSet TDM::collectRows(sqlite3_stmt* stmt, const QString& sql)
{
    ResultSet result;
    const int columns = sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c) {
        result.source_names << QString::fromUtf8(sqlite3_column_name(stmt, c));
        const char* decl = sqlite3_column_decltype(stmt, c);
        result.is_date.push_back(decl && QByteArray(decl).toUpper().startsWith("DATE"));
    }
    result.names = dialect::resultNames(result.source_names);
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throw DbError(db_message(db_.get()), sql);
        std::vector<QVariant> row(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c)
            row[static_cast<std::size_t>(c)] = column_value(stmt, c, result.is_date[static_cast<std::size_t>(c)]);
        result.rows.push_back(std::move(row));
    }
    return result;
}

ResultSet TDM::run(const QString& sql, const std::map<QString, QVariant>& params)
{
    const StatementPtr stmt = prepareStatement(sql);
    for (int i = 1; i <= sqlite3_bind_parameter_count(stmt.get()); ++i) {
        const char* raw_name = sqlite3_bind_parameter_name(stmt.get(), i);
        const QString name = QString::fromUtf8(raw_name ? raw_name + 1 : "").toUpper();
        const auto it = params.find(name);
        if (it == params.end())
            throw DbError(QStringLiteral("parameter %1 has no value").arg(QString::fromUtf8(raw_name ? raw_name : "?")), sql);
        bind(stmt.get(), i, it->second);
    }
    return collectRows(stmt.get(), sql);
}

void TDM::StatementCloser::operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }

TDM::Statement::Statement(TDM& dm, const QString& sql) : dm_(dm), sql_(sql), stmt_(dm.prepareStatement(sql))
{
    const int count = sqlite3_bind_parameter_count(stmt_.get());
    for (int i = 1; i <= count; ++i) {
        const char* raw_name = sqlite3_bind_parameter_name(stmt_.get(), i);
        param_names_ << QString::fromUtf8(raw_name ? raw_name + 1 : "").toUpper();
    }
    is_bound_.assign(static_cast<std::size_t>(count), false);
}

void TDM::Statement::setParam(const QString& name, const QVariant& value)
{
    const QStringView key = name.startsWith(QLatin1Char(':')) ? QStringView(name).mid(1) : QStringView(name);
    bool is_known = false;
    // A name may stand more than once in the text; SQLite gives each its own index only when
    // written differently, so every match is bound.
    for (qsizetype i = 0; i < param_names_.size(); ++i) {
        if (key.compare(param_names_[i], Qt::CaseInsensitive) == 0) {
            bind(stmt_.get(), static_cast<int>(i) + 1, value);
            is_bound_[static_cast<std::size_t>(i)] = true;
            is_known = true;
        }
    }
    if (!is_known)
        throw DbError(QStringLiteral("the statement has no parameter %1").arg(name), sql_);
}

void TDM::Statement::execSql()
{
    for (std::size_t i = 0; i < is_bound_.size(); ++i)
        if (!is_bound_[i])
            throw DbError(QStringLiteral("parameter :%1 has no value").arg(param_names_[static_cast<qsizetype>(i)]), sql_);
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(stmt_.get());
    const QString message = rc == SQLITE_DONE ? QString() : db_message(dm_.db_.get());
    // Reset keeps the bindings, so the next run changes only what it sets.
    sqlite3_reset(stmt_.get());
    if (rc != SQLITE_DONE)
        throw DbError(message, sql_);
}

void TDM::deleteTableFiles(const QString& table)
{
    for (std::size_t i = attached_.size(); i-- > 0;)
        if (attached_[i].table.compare(table, Qt::CaseInsensitive) == 0 && !in_transaction_)
            detach(i);
    const QDir dir(db_dir_);
    for (const QString& ext : table_extensions())
        for (const QString& file : dir.entryList({table + ext}, QDir::Files))
            QFile::remove(dir.filePath(file));
}

TDM::Transaction::Transaction(TDM& dm, const QStringList& tables) : dm_(dm)
{
    if (dm_.in_transaction_)
        throw DbError(QStringLiteral("a transaction is already running"), {});
    QStringList found;
    for (const QString& t : tables) {
        const QString base = dm_.findTable(t);
        if (base.isEmpty())
            throw DbError(QStringLiteral("no such table: ") + t, {});
        found << base;
    }
    dm_.ensureAttached(found, {});
    dm_.exec(QStringLiteral("BEGIN IMMEDIATE"));
    dm_.in_transaction_ = true;
}

TDM::Statement& TDM::Transaction::prepare(const QString& sql)
{
    if (is_done_)
        throw DbError(QStringLiteral("the transaction has ended"), sql);
    statements_.push_back(std::make_unique<Statement>(dm_, sql));
    return *statements_.back();
}

TDM::Transaction::~Transaction()
{
    statements_.clear();
    if (!is_done_) {
        dm_.in_transaction_ = false;
        try {
            dm_.exec(QStringLiteral("ROLLBACK"));
        } catch (const DbError&) {
            // Nothing more to undo: SQLite has already rolled back on the failed statement.
        }
    }
}

void TDM::Transaction::commit()
{
    statements_.clear();
    dm_.exec(QStringLiteral("COMMIT"));
    dm_.in_transaction_ = false;
    is_done_ = true;
}

void TDM::releaseFiles()
{
    if (in_transaction_)
        throw DbError(QStringLiteral("the database files cannot be released during a save"), {});
    // Detach every table before the copy: an attached file may still be open in SQLite, and
    // the exchange must move a closed, complete file.
    detachAll();
    is_released_ = true;
    const QDir dir(db_dir_);
    for (const QString& file : dir.entryList({QStringLiteral("*.db")}, QDir::Files))
        if (QFileInfo::exists(dir.filePath(file) + QStringLiteral("-journal")) && !resolveJournal(dir.filePath(file)))
            throw DbError(QStringLiteral("an unfinished write of this table cannot be rolled back"), dir.filePath(file));
}

void TDM::takeUpFiles()
{
    // Files come back lazily: the next statement attaches what it names. Release left no journal
    // behind, so one found now came with the exchange and belongs to no file here: applying it
    // to the table beside it would write another file's pages into it.
    is_released_ = false;
    const QDir dir(db_dir_);
    for (const QString& journal : dir.entryList({QStringLiteral("*.db-journal")}, QDir::Files))
        QFile::remove(dir.filePath(journal));
}

bool resolveJournal(const QString& table_path)
{
    const QString journal = table_path + QStringLiteral("-journal");
    sqlite3* raw = nullptr;
    const QByteArray path = QFile::encodeName(table_path);
    bool is_idle = false;
    if (sqlite3_open_v2(path.constData(), &raw, SQLITE_OPEN_READWRITE, reportingVfsName()) == SQLITE_OK) {
        // Reading the schema makes SQLite roll back a hot journal; taking the write lock shows
        // that no one is writing the table now.
        is_idle = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master; BEGIN IMMEDIATE; COMMIT;", nullptr, nullptr,
                               nullptr) == SQLITE_OK;
    }
    sqlite3_close(raw);
    // What is left then is a journal SQLite found nothing to roll back from (a crash before
    // any page was written): it belongs to no write and must not meet a replaced file.
    if (is_idle && QFileInfo::exists(journal))
        QFile::remove(journal);
    return !QFileInfo::exists(journal);
}

QString tableFileProblem(const QString& path, const QString& table)
{
    if (!QFileInfo(path).isFile())
        return QStringLiteral("немає файла");
    // immutable: a medium may be write-protected, and nothing beside the file (a journal) counts.
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() + "?immutable=1";
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(uri.constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, reportingVfsName());
    std::unique_ptr<sqlite3, ConnectionCloser> db(raw);
    if (rc != SQLITE_OK)
        return QStringLiteral("файл не відкривається як таблиця БД (%1)").arg(raw ? db_message(raw) : QStringLiteral("SQLite"));
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db.get(), "PRAGMA quick_check", -1, &st, nullptr) != SQLITE_OK)
        return QStringLiteral("таблицю пошкоджено (%1)").arg(db_message(db.get()));
    StatementPtr check(st);
    QStringList verdict;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(check.get())) == SQLITE_ROW && verdict.size() < 3)
        verdict << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0)));
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        return QStringLiteral("таблицю пошкоджено (%1)").arg(db_message(db.get()));
    if (verdict != QStringList{QStringLiteral("ok")})
        return QStringLiteral("таблицю пошкоджено (%1)").arg(verdict.join(QStringLiteral("; ")));
    check.reset();
    if (sqlite3_prepare_v2(db.get(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND upper(name) = upper(?1)", -1, &st,
                           nullptr) != SQLITE_OK)
        return QStringLiteral("таблицю пошкоджено (%1)").arg(db_message(db.get()));
    StatementPtr find(st);
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(find.get(), 1, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(find.get()) != SQLITE_ROW)
        return QStringLiteral("у файлі немає таблиці %1").arg(table);
    return {};
}

}  // namespace client::data
