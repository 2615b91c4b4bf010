// The compatibility layer between the statements the client writes (in the dialect of the local
// SQL engine the reporting database was made for) and SQLite. It works on tokens, so nothing inside
// a string literal is ever touched:
//   - a double-quoted text is a string literal, except where a table name stands (after FROM,
//     JOIN, INTO, UPDATE, TABLE), where it names the table and a ".DB" ending is dropped;
//   - a string literal that reads as a date in the workstation's format becomes ISO yyyy-MM-dd,
//     the form dates are stored in, so dates compare as dates;
//   - an unqualified column that several tables of a statement have is taken from the first
//     table of the FROM list (done on SQLite's "ambiguous column" complaint);
//   - result columns are named as the client reads them: SUM(X) is "SUM OF X", and a name seen
//     before gets the suffix _1, _2, ...
#pragma once

#include <optional>
#include <vector>

#include <QLocale>
#include <QString>
#include <QStringList>

namespace client::data::dialect {

struct Token {
    enum Kind { Word, Quoted, String, Number, Param, Symbol, Space };
    Kind kind;
    QString text;   // as written (Quoted without its quotes, String with them)
};

std::vector<Token> tokenize(const QString& sql);
QString join(const std::vector<Token>& tokens);

struct Statement {
    std::vector<Token> tokens;          // rewritten
    QStringList names;                  // words that may name tables (files are looked up by them)
    std::optional<int> created_table;   // index of the table name token of CREATE TABLE
};

// Literal and table-name rewrites of a statement, and the names it may refer to.
Statement rewrite(const QString& sql, const QLocale& locale);

// The statement with every unqualified `column` prefixed by the first FROM table's alias.
QString qualifyColumn(const QString& sql, const QString& column);

// `select ... from T` gets `T.rowid AS __rowid__` as its first result column; the table (and
// alias) of the FROM clause is returned in `table`. Nothing when the statement is no such select.
std::optional<QString> withRowId(const QString& sql, QString* table);
inline constexpr const char* kRowIdColumn = "__rowid__";

// Result names as the client reads them.
QStringList resultNames(const QStringList& sqlite_names);

}  // namespace client::data::dialect
