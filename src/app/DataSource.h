// DataSource: the grid's view of the browsed table (DataSource1).
//
// A read-only table model over a data::Table: one row per record of the
// snapshot, one column per field of the open table, headed by the field
// names, cells from Table::CellDisplayText (long values show "(BLOB)" or
// "(MEMO)" without being read). A closed table has no rows and no columns.
// The model follows the table through its listener: a new snapshot resets
// it, a stored or added row updates it, and a move of the cursor is told
// through CurrentRowChanged so the grid can show the current record.
//
// The table must outlive the model. GUI thread only.
#pragma once

#include <QAbstractTableModel>

namespace data {
class Table;
}

namespace app {

class DataSource : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit DataSource(data::Table& table, QObject* parent = nullptr);
  ~DataSource() override;

  data::Table& DataSet() const { return table_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // The table's cursor is on `row` now.
  void CurrentRowChanged(int row);

 private:
  void OnTableChanged(int change, size_t row);

  data::Table& table_;
  int listenerId_;
  int rows_ = 0;
  int columns_ = 0;
};

}  // namespace app
