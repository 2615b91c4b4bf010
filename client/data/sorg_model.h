// dsSorg: the organisation's attributes (the live quSorg) as an editable table model for the main
// window's grid. Every change goes straight to SORG: an edited cell is posted at once, a new row
// is inserted at the end, a removed row is deleted. The name columns (SYS_NAME, KOD_NAME) take
// text only while they are empty, that is in a row the user just added. A database error never
// leaves the model: it goes to the error handler and the edit is refused.
#pragma once

#include <functional>

#include <QAbstractTableModel>

namespace client::data {

class Query;

class SorgModel : public QAbstractTableModel {
public:
    enum Column { SysName, SoftName, KodName, SoftKod, ColumnCount };

    explicit SorgModel(Query& query, QObject* parent = nullptr);

    // Opens (or reopens) the query and shows its rows; an error goes to the handler.
    void refresh();
    // Forgets the rows, as when the query is closed for the exchange.
    void clear();
    void setErrorHandler(std::function<void(const QString&)> handler) { on_error_ = std::move(handler); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex& parent = {}) override;
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

private:
    QString cell(int row, int column) const;
    template <class Fn>
    bool guardedEdit(Fn&& fn);

    Query& query_;
    std::function<void(const QString&)> on_error_;
};

}  // namespace client::data
