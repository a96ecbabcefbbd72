// The snapshot of one Access table (the jet provider's TableSource).
//
// Opening reads the table's data pages (those its usage map lists) once, in
// page order and row order, and keeps for every live row its home-slot
// locator, 8 bytes (a selection of rows: only those, and the scan stops once
// it has them). The text of the small values is read from the row's page
// when a cell is asked for. A moved row is listed at its home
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
#include <optional>
#include <string>
#include <vector>

#include "data/jet/reader/JetCatalog.h"
#include "data/jet/pages/JetPageFile.h"
#include "data/jet/reader/JetTableSource.h"
#include "data/jet/pages/JetText.h"

namespace data::jet {

// What every table of one open database shares.
struct JetDatabaseFile {
  explicit JetDatabaseFile(const std::string& path)
      : pages(path), codePage(pages.Header().codePage) {}
  JetPageFile pages;
  JetCodePage codePage;
  // Read locks held now (JetReadLock).
  int readLocks = 0;
};

class JetTable final : public JetTableSource {
 public:
  // Reads the rows that `rows` selects: all of them, or a scan in storage
  // order that stops at the selected position or at the limit of matches.
  // Throws base::Exception(NotFound) for a Match on a field the table does
  // not have, (Unsupported) for one on an OLE Object or Memo field.
  JetTable(std::shared_ptr<JetDatabaseFile> file, JetTableLayout def,
           const RowSelection& rows = RowSelection{});

  const std::vector<ColumnInfo>& Columns() const override { return columns_; }
  size_t RowCount() const override { return rows_.size(); }
  Value Cell(size_t row, size_t col) const override;
  Value LongValue(size_t row, size_t col) override;
  void Update(size_t row, const ColumnValues& changes) override;
  size_t Insert(const ColumnValues& values) override;
  void CheckWritable(const std::vector<size_t>& columns) override;
  std::uint64_t TableRowCount() override;

  const std::string& Path() const override { return file_->pages.Path(); }
  const std::string& TableName() const override { return def_.name; }
  JetRowAddress HomeAddress(size_t row) const override { return rows_[row]; }
  void RefreshRow(size_t row) override;

 private:
  // The small values of the rows the grid shows, read when asked for, a
  // block of rows at a time; only the last block is kept.
  static constexpr size_t kBlockRows = 64;
  struct RowBlock {
    size_t first = 0;
    size_t rows = 0;            // 0: nothing cached
    std::vector<Value> values;  // (row - first) * columns + column; long columns stay empty
  };
  void FillBlock(size_t first) const;

  void ReadAllRows();
  void ReadPosition(std::uint64_t position);
  void ReadMatches(const RowSelection& rows);
  std::vector<Value> SmallValues(std::span<const std::uint8_t> row) const;

  std::shared_ptr<JetDatabaseFile> file_;
  JetTableLayout def_;
  std::vector<ColumnInfo> columns_;
  std::vector<JetRowAddress> rows_;  // home-slot addresses, in storage order
  mutable RowBlock cache_;
  bool whole_ = true;                      // all rows, or a selection
  std::optional<std::uint64_t> counted_;   // the table's rows, when a scan saw them all
};

}  // namespace data::jet
