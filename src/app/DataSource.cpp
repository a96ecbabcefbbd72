/*
 * Answers a view from a cached row and column count, while cell and header texts are read from the
 * table on each request. The constructor takes the first counts and registers a listener; from
 * then on OnTableChanged receives the table's changes, adjusts the counts and emits the model's
 * signals. The counts change there only between a begin and its end call, so views never see a
 * size that was not announced.
 */
#include "app/DataSource.h"

#include "data/Table.h"

namespace app {

using data::Table;

DataSource::DataSource(Table& table, QObject* parent) : QAbstractTableModel(parent), table_(table) {
  if (table_.Active()) {
    rows_ = table_.RecordCount();
    columns_ = static_cast<int>(table_.Fields().size());
  }
  // The lambda captures this, so the destructor has to remove the listener by this id.
  listenerId_ = table_.AddListener(
      [this](Table::Change change, size_t row) { OnTableChanged(static_cast<int>(change), row); });
}

DataSource::~DataSource() { table_.RemoveListener(listenerId_); }

// The change travels as an int because the header only forward-declares Table and cannot name its
// nested enum.
void DataSource::OnTableChanged(int changeValue, size_t row) {
  const auto change = static_cast<Table::Change>(changeValue);
  const int r = static_cast<int>(row);
  switch (change) {
    case Table::Change::Opened:
    case Table::Change::Closed:
      beginResetModel();
      rows_ = table_.Active() ? table_.RecordCount() : 0;
      columns_ = table_.Active() ? static_cast<int>(table_.Fields().size()) : 0;
      endResetModel();
      break;
    case Table::Change::RowChanged:
      if (r < rows_ && columns_ > 0) emit dataChanged(index(r, 0), index(r, columns_ - 1));
      break;
    case Table::Change::RowInserted:
      // The new row goes last: with 5 rows it is announced as index 5 and the count becomes 6.
      beginInsertRows({}, rows_, rows_);
      ++rows_;
      endInsertRows();
      break;
    case Table::Change::RowRemoved:
      if (r < rows_) {
        beginRemoveRows({}, r, r);
        --rows_;
        endRemoveRows();
      }
      break;
    case Table::Change::Scrolled:
      if (r < rows_) emit CurrentRowChanged(r);
      break;
  }
}

// A valid parent is a cell, and cells of a flat table have no children.
int DataSource::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int DataSource::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant DataSource::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || !table_.Active()) return {};
  if (index.row() >= rows_ || index.column() >= columns_) return {};
  return QString::fromStdString(
      table_.CellDisplayText(static_cast<size_t>(index.row()), static_cast<size_t>(index.column())));
}

QVariant DataSource::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) {
    if (!table_.Active() || section < 0 || section >= columns_) return {};
    return QString::fromStdString(table_.Fields()[static_cast<size_t>(section)]->FieldName());
  }
  // Row headers count from 1, so section 0 reads 1.
  return section + 1;
}

Qt::ItemFlags DataSource::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace app
