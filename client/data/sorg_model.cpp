#include "client/data/sorg_model.h"

#include "client/data/db_error.h"
#include "client/data/query.h"

namespace client::data {
namespace {

const char* const kColumns[] = {"SYS_NAME", "SOFT_NAME", "KOD_NAME", "SOFT_KOD"};

}  // namespace

SorgModel::SorgModel(Query& query, QObject* parent) : QAbstractTableModel(parent), query_(query) {}

template <class Fn>
bool SorgModel::guardedEdit(Fn&& fn)
{
    try {
        fn();
        return true;
    } catch (const DbError& e) {
        query_.cancel();
        if (on_error_)
            on_error_(QString::fromUtf8(e.what()));
        return false;
    }
}

void SorgModel::refresh()
{
    beginResetModel();
    guardedEdit([&] { query_.open(); });
    endResetModel();
}

void SorgModel::clear()
{
    beginResetModel();
    query_.close();
    endResetModel();
}

int SorgModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !query_.isOpen() ? 0 : query_.recordCount();
}

int SorgModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString SorgModel::cell(int row, int column) const
{
    Query& q = query_;
    const int keep = q.recNo();
    q.setRecNo(row);
    const QString text = q.hasField(QString::fromLatin1(kColumns[column])) ? q.text(QString::fromLatin1(kColumns[column])) : QString();
    q.setRecNo(keep);
    return text;
}

QVariant SorgModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return cell(index.row(), index.column());
}

QVariant SorgModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromLatin1(kColumns[section]);
}

Qt::ItemFlags SorgModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const bool is_value = index.column() == SoftName || index.column() == SoftKod;
    if (is_value || cell(index.row(), index.column()).isEmpty())
        f |= Qt::ItemIsEditable;
    return f;
}

bool SorgModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const bool ok = guardedEdit([&] {
        query_.setRecNo(index.row());
        query_.edit();
        query_.setValue(QString::fromLatin1(kColumns[index.column()]), value.toString());
        query_.post();
    });
    if (ok)
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return ok;
}

bool SorgModel::insertRows(int row, int count, const QModelIndex& parent)
{
    // New attributes go to the end, where the table appends them.
    if (parent.isValid() || row != rowCount() || count < 1 || !query_.isOpen())
        return false;
    beginInsertRows({}, row, row + count - 1);
    int added = 0;
    for (; added < count; ++added)
        if (!guardedEdit([&] {
                query_.append();
                query_.post();
            }))
            break;
    if (added < count) {
        endInsertRows();
        refresh();
        return false;
    }
    endInsertRows();
    return true;
}

bool SorgModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || count < 1 || row + count > rowCount())
        return false;
    beginRemoveRows({}, row, row + count - 1);
    bool ok = true;
    for (int i = 0; i < count && ok; ++i)
        ok = guardedEdit([&] {
            query_.setRecNo(row);
            query_.remove();
        });
    endRemoveRows();
    if (!ok)
        refresh();
    return ok;
}

}  // namespace client::data
