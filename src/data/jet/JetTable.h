// The snapshot of one Access table (the jet provider's TableSource).
//
// Opening reads the table's data pages (those its usage map lists) once, in
// page order and row order, and keeps for every live row its home-slot
// locator and the text of its small values. A moved row is listed at its home
// slot; its copy (reached from there) is not listed a second time. Long
// values (OLE Object, Memo) are not read then: LongValue reads the current
// row from the file again and the whole value from its LVAL pages, so the
// snapshot's memory does not grow with them and a value written since is
// seen. A damaged page fails the open (or the LongValue call) with
// base::Exception(Corrupt) naming the file; nothing is guessed.
//
// Writing goes through the long-value writer (LongValueWriter.h): Update
// replaces the OLE Object and Memo values of one row in one atomic write and
// then reads the row's small values again; Insert adds a row holding just
// long values (where the writer allows it) and appends it to the snapshot. A
// change to any other column is refused before anything is written. On any
// failure the file and the snapshot are as they were.
//
// Owns a shared reference to the open file, so it may outlive its provider.
// One thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/jet/JetCatalog.h"
#include "data/jet/JetPageFile.h"
#include "data/jet/JetRowLocator.h"
#include "data/jet/JetText.h"

namespace data::jet {

// What every table of one open database shares.
struct JetDatabaseFile {
  explicit JetDatabaseFile(const std::string& path)
      : pages(path), codePage(pages.Header().codePage) {}
  JetPageFile pages;
  JetCodePage codePage;
};

class JetTable final : public JetTableSource {
 public:
  JetTable(std::shared_ptr<JetDatabaseFile> file, JetTableDef def);

  const std::vector<ColumnInfo>& Columns() const override { return columns_; }
  size_t RowCount() const override { return rows_.size(); }
  Value Cell(size_t row, size_t col) const override;
  Value LongValue(size_t row, size_t col) override;
  void Update(size_t row, const ColumnValues& changes) override;
  size_t Insert(const ColumnValues& values) override;
  void CheckWritable(const std::vector<size_t>& columns) override;

  const std::string& Path() const override { return file_->pages.Path(); }
  const std::string& TableName() const override { return def_.name; }
  JetRowLocator Locator(size_t row) const override { return rows_[row].locator; }
  void RefreshRow(size_t row) override;

 private:
  struct Row {
    JetRowLocator locator;
    std::vector<Value> values;  // one per column; long columns stay empty
  };

  void ReadAllRows();
  std::vector<Value> SmallValues(std::span<const std::uint8_t> row) const;

  std::shared_ptr<JetDatabaseFile> file_;
  JetTableDef def_;
  std::vector<ColumnInfo> columns_;
  std::vector<Row> rows_;
};

}  // namespace data::jet
