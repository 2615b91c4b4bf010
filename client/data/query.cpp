#include "client/data/query.h"

#include <algorithm>

#include <QDate>

#include "client/data/locale_format.h"
#include "client/data/sql_dialect.h"
#include "client/data/tdm.h"

namespace client::data {

Query::Query(TDM& dm, QString name, bool is_live, QString text)
    : dm_(dm), name_(std::move(name)), is_live_(is_live), text_(std::move(text))
{
}

void Query::setSql(const QString& text)
{
    close();
    text_ = text;
    params_.clear();
}

void Query::setSql(const QStringList& lines) { setSql(lines.join(QLatin1Char('\n'))); }

void Query::setParam(const QString& name, const QVariant& value)
{
    QString key = name.toUpper();
    if (key.startsWith(QLatin1Char(':')))
        key.remove(0, 1);
    params_[key] = value;
}

void Query::open()
{
    close();
    QString sql = text_;
    if (is_live_) {
        const auto with_rowid = dialect::withRowId(text_, &live_table_);
        if (!with_rowid)
            throw DbError(QStringLiteral("a live query must select from one table"), text_);
        sql = *with_rowid;
    }
    ResultSet result = dm_.run(sql, params_);
    names_ = result.names;
    source_names_ = result.source_names;
    is_date_ = result.is_date;
    rows_ = std::move(result.rows);
    rowids_.clear();
    if (is_live_) {
        // The first column is the rowid the live edits find their row by.
        names_.removeFirst();
        source_names_.removeFirst();
        is_date_.erase(is_date_.begin());
        for (auto& row : rows_) {
            rowids_.push_back(row.front().toLongLong());
            row.erase(row.begin());
        }
    }
    current_ = 0;
    is_open_ = true;
}

void Query::execSql()
{
    close();
    dm_.run(text_, params_);
}

void Query::close()
{
    is_open_ = false;
    names_.clear();
    source_names_.clear();
    is_date_.clear();
    rows_.clear();
    rowids_.clear();
    current_ = 0;
    edit_mode_ = EditMode::None;
}

void Query::next()
{
    if (current_ < recordCount())
        ++current_;
}

void Query::setRecNo(int row) { current_ = std::clamp(row, 0, recordCount()); }

bool Query::locate(const QString& field, const QVariant& value)
{
    const int c = column(field);
    const QString wanted = value.toString();
    for (int r = 0; r < recordCount(); ++r) {
        const QVariant& v = rows_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
        const QString have = v.typeId() == QMetaType::QDate ? formatDate(v.toDate(), dm_.locale()) : v.toString();
        if (have == wanted || (v.typeId() == QMetaType::QDate && v.toDate().toString(Qt::ISODate) == wanted)) {
            current_ = r;
            return true;
        }
    }
    return false;
}

bool Query::hasField(const QString& field) const { return names_.contains(field, Qt::CaseInsensitive); }

int Query::column(const QString& field) const
{
    requireOpen();
    for (int c = 0; c < names_.size(); ++c)
        if (names_[c].compare(field, Qt::CaseInsensitive) == 0)
            return c;
    throw DbError(QStringLiteral("%1: Field '%2' not found").arg(name_, field), text_);
}

void Query::requireOpen() const
{
    if (!is_open_)
        throw DbError(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(name_), text_);
}

void Query::requireRow() const
{
    requireOpen();
    if (current_ >= recordCount())
        throw DbError(QStringLiteral("%1: no current record").arg(name_), text_);
}

QVariant Query::value(const QString& field) const { return valueAt(column(field)); }

bool Query::isNull(const QString& field) const { return value(field).isNull(); }

QString Query::text(const QString& field) const
{
    const QVariant v = value(field);
    switch (v.typeId()) {
    case QMetaType::QDate:
        return formatDate(v.toDate(), dm_.locale());
    case QMetaType::Double:
        return formatGeneral(v.toDouble(), dm_.locale().decimalPoint().at(0));
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

qint64 Query::integer(const QString& field) const { return integer(column(field)); }
double Query::number(const QString& field) const { return number(column(field)); }

QVariant Query::valueAt(int c) const
{
    if (edit_mode_ != EditMode::None)
        return buffer_[static_cast<std::size_t>(c)];
    if (current_ >= recordCount())
        return {};
    return rows_[static_cast<std::size_t>(current_)][static_cast<std::size_t>(c)];
}

qint64 Query::integer(int column) const
{
    const QVariant v = valueAt(column);
    if (v.isNull())
        return 0;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (ok)
        return n;
    const double d = v.toDouble(&ok);
    if (ok && d == static_cast<double>(static_cast<qint64>(d)))
        return static_cast<qint64>(d);
    throw DbError(QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(v.toString(), names_[column]), text_);
}

double Query::number(int column) const
{
    const QVariant v = valueAt(column);
    if (v.isNull())
        return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        throw DbError(QStringLiteral("'%1' is not a valid number for field '%2'").arg(v.toString(), names_[column]), text_);
    return d;
}

void Query::edit()
{
    requireRow();
    if (!is_live_)
        throw DbError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(name_), text_);
    buffer_ = rows_[static_cast<std::size_t>(current_)];
    changed_.assign(buffer_.size(), false);
    edit_mode_ = EditMode::Edit;
}

void Query::append()
{
    requireOpen();
    if (!is_live_)
        throw DbError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(name_), text_);
    buffer_.assign(static_cast<std::size_t>(names_.size()), QVariant());
    changed_.assign(buffer_.size(), false);
    edit_mode_ = EditMode::Append;
}

void Query::setValue(const QString& field, const QVariant& value)
{
    if (edit_mode_ == EditMode::None)
        edit();
    const auto c = static_cast<std::size_t>(column(field));
    QVariant stored = value;
    // A date column takes a date typed in the workstation's format as that date.
    if (is_date_[c] && value.typeId() == QMetaType::QString && !value.toString().trimmed().isEmpty()) {
        const QDate date = parseDate(value.toString(), dm_.locale());
        if (date.isValid())
            stored = date;
    }
    buffer_[c] = stored;
    changed_[c] = true;
}

void Query::post()
{
    if (edit_mode_ == EditMode::None)
        return;
    std::map<QString, QVariant> params;
    QStringList assignments, columns, values;
    for (std::size_t c = 0; c < buffer_.size(); ++c) {
        if (!changed_[c])
            continue;
        const QString p = QStringLiteral("P%1").arg(c);
        params[p] = buffer_[c];
        const QString col = QLatin1Char('"') + source_names_[static_cast<int>(c)] + QLatin1Char('"');
        assignments << col + QStringLiteral("=:") + p;
        columns << col;
        values << QStringLiteral(":") + p;
    }
    const QString table = live_table_;
    if (edit_mode_ == EditMode::Edit) {
        if (!assignments.isEmpty()) {
            params[QStringLiteral("ROWID_")] = rowids_[static_cast<std::size_t>(current_)];
            dm_.run(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + assignments.join(QLatin1Char(',')) +
                        QStringLiteral(" WHERE rowid=:ROWID_"),
                    params);
        }
        rows_[static_cast<std::size_t>(current_)] = buffer_;
    } else {
        const QString sql = columns.isEmpty()
                                ? QStringLiteral("INSERT INTO ") + table + QStringLiteral(" DEFAULT VALUES")
                                : QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columns.join(QLatin1Char(',')) +
                                      QStringLiteral(") VALUES (") + values.join(QLatin1Char(',')) + QLatin1Char(')');
        dm_.run(sql, params);
        rows_.push_back(buffer_);
        rowids_.push_back(dm_.lastInsertRowId());
        current_ = recordCount() - 1;
    }
    edit_mode_ = EditMode::None;
}

void Query::cancel() { edit_mode_ = EditMode::None; }

void Query::remove()
{
    requireRow();
    if (!is_live_)
        throw DbError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(name_), text_);
    edit_mode_ = EditMode::None;
    dm_.run(QStringLiteral("DELETE FROM ") + live_table_ + QStringLiteral(" WHERE rowid=:ROWID_"),
            {{QStringLiteral("ROWID_"), rowids_[static_cast<std::size_t>(current_)]}});
    rows_.erase(rows_.begin() + current_);
    rowids_.erase(rowids_.begin() + current_);
    if (current_ > 0 && current_ >= recordCount())
        --current_;
}

}  // namespace client::data
