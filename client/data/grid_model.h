// The Qt item model of the data-entry grid: one index per grid position, marker lanes
// included (the view hides them), so a model row and column are the grid's own row and column.
// Cell texts are the display and edit data; the roles below tell the delegate how to draw a
// cell. Only a cell that may become current can be edited.
#pragma once

#include <QAbstractTableModel>

#include "client/data/form_grid.h"

namespace client::data {

class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        IsHeaderRole = Qt::UserRole + 1,   // in a header row or header column: a raised teal tile
        IsDisabledRole,                    // text "*****": painted grey over the whole cell
        IsFixedRole,                       // in the fixed columns or rows
        IsValueCellRole,                   // takes a value
    };

    explicit GridModel(QObject* parent = nullptr);

    // A new structure: the model resets.
    void setGrid(FormGrid grid);
    const FormGrid& grid() const { return grid_; }
    // Changes made to the grid by the values code: every cell is reported changed.
    template <class Fn> auto update(Fn&& fn)
    {
        struct Notify {
            GridModel& m;
            ~Notify() { m.notifyAllChanged(); }
        } notify{*this};
        return fn(grid_);
    }
    void setCurrent(CellPos pos) { grid_.current = pos; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void cellEdited(int col, int row);

private:
    void notifyAllChanged();
    FormGrid grid_;
};

}  // namespace client::data
