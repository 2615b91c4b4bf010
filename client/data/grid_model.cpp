#include "client/data/grid_model.h"

namespace client::data {

GridModel::GridModel(QObject* parent) : QAbstractTableModel(parent) {}

void GridModel::setGrid(FormGrid grid)
{
    beginResetModel();
    grid_ = std::move(grid);
    endResetModel();
}

void GridModel::notifyAllChanged()
{
    if (grid_.rowCount() > 0 && grid_.columnCount() > 0)
        emit dataChanged(index(0, 0), index(grid_.rowCount() - 1, grid_.columnCount() - 1));
}

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : grid_.rowCount(); }
int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : grid_.columnCount(); }

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.parent().isValid())
        return {};
    const int c = index.column(), r = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return grid_.cell(c, r);
    case Qt::ToolTipRole:
        // Captions may be wider than their column; a value cell names its column's heading.
        if (grid_.isHeaderRow(r) || grid_.isHeaderColumn(c))
            return grid_.cell(c, r).isEmpty() ? QVariant() : QVariant(grid_.cell(c, r));
        return grid_.cell(c, 1).isEmpty() ? QVariant() : QVariant(grid_.cell(c, 1) + QStringLiteral(" / ") + grid_.cell(1, r));
    case IsHeaderRole:
        return grid_.isHeaderRow(r) || grid_.isHeaderColumn(c);
    case IsDisabledRole:
        return grid_.isDisabled(c, r);
    case IsFixedRole:
        return c < grid_.fixedColumnCount() || r < grid_.fixedRowCount();
    case IsValueCellRole:
        return grid_.isValueCell(c, r);
    default:
        return {};
    }
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const QString text = value.toString();
    if (grid_.cell(index.column(), index.row()) == text)
        return true;
    grid_.setCell(index.column(), index.row(), text);
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole, IsDisabledRole, IsValueCellRole});
    emit cellEdited(index.column(), index.row());
    return true;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (grid_.canSelect(index.column(), index.row()))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    return Qt::ItemIsEnabled;
}

}  // namespace client::data
