// One named query of the data module: a statement text, its named parameters, and, once open,
// the whole result held in memory with a current row. Holding the result lets the data module
// finalize every SQLite statement at once, so a table file is never kept busy by a reader and
// can be released for the exchange at any time. A live query also keeps each row's rowid, and
// edit/append/remove post their change to the table straight away.
#pragma once

#include <map>
#include <vector>

#include <QString>
#include <QStringList>
#include <QVariant>

namespace client::data {

class TDM;

class Query {
public:
    Query(TDM& dm, QString name, bool is_live, QString text = {});
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    const QString& name() const { return name_; }
    bool isLive() const { return is_live_; }

    // Setting a text closes the query and forgets its parameter values.
    void setSql(const QString& text);
    void setSql(const QStringList& lines);
    const QString& sql() const { return text_; }

    // Parameters are matched by name without regard to case. A QDate is bound as ISO text.
    void setParam(const QString& name, const QVariant& value);

    void open();      // runs the statement and keeps its result; first row current
    void execSql();   // runs a statement that returns no rows (or ignores them)
    void close();
    bool isOpen() const { return is_open_; }

    int recordCount() const { return static_cast<int>(rows_.size()); }
    bool isEmpty() const { return rows_.empty(); }
    bool eof() const { return current_ >= recordCount(); }
    void first() { current_ = 0; }
    void next();
    int recNo() const { return current_; }
    void setRecNo(int row);
    // Moves to the first row whose field equals `value` (texts compared exactly); false and no
    // move when none does.
    bool locate(const QString& field, const QVariant& value);

    QStringList fieldNames() const { return names_; }
    bool hasField(const QString& field) const;
    // Values of the current row. An unknown field is a DbError; a null value reads as empty.
    QVariant value(const QString& field) const;
    QString text(const QString& field) const;        // as the user sees it (dates in the locale's format)
    qint64 integer(const QString& field) const;      // 0 when null
    double number(const QString& field) const;      // 0 when null
    // The same by position, for loops over many rows: look the field up once with fieldIndex.
    int fieldIndex(const QString& field) const { return column(field); }
    qint64 integer(int column) const;
    double number(int column) const;
    bool isNull(const QString& field) const;

    // Live editing of the current row (or a new one); post() writes at once, cancel() forgets.
    void edit();
    void append();
    void setValue(const QString& field, const QVariant& value);
    void post();
    void cancel();
    void remove();
    bool isEditing() const { return edit_mode_ != EditMode::None; }

private:
    enum class EditMode { None, Edit, Append };
    int column(const QString& field) const;
    QVariant valueAt(int column) const;
    void requireOpen() const;
    void requireRow() const;

    TDM& dm_;
    QString name_;
    bool is_live_;
    QString text_;
    std::map<QString, QVariant> params_;   // key: upper-case name without ':'

    bool is_open_ = false;
    QString live_table_;                   // table that live edits go to
    QStringList names_;                    // result columns as the client reads them
    QStringList source_names_;             // the table's own column names (for live edits)
    std::vector<bool> is_date_;            // column declared DATE: values are QDate
    std::vector<std::vector<QVariant>> rows_;
    std::vector<qint64> rowids_;
    int current_ = 0;

    EditMode edit_mode_ = EditMode::None;
    std::vector<QVariant> buffer_;
    std::vector<bool> changed_;

    friend class TDM;
};

}  // namespace client::data
