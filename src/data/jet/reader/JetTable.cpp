/*
 * Keeps a table as a list of home-slot addresses and goes back to the file for the values. The
 * constructor fills rows_ by one of three scans; Cell then serves small values from a cached block
 * of rows that FillBlock loads, while LongValue bypasses the cache and reads the file on each call
 * for a long column. Update and Insert check the columns, let the long-value writer change the
 * file, then correct rows_ and drop the cache. Reads of pages happen under a JetReadLock, which is
 * taken only after the writer has returned.
 */
#include "data/jet/reader/JetTable.h"

#include <algorithm>

#include "base/Exception.h"
#include "base/MemoryLimit.h"
#include "data/jet/reader/JetLongValue.h"
#include "data/jet/reader/JetReadLock.h"
#include "data/jet/reader/JetRow.h"
#include "data/jet/reader/JetTypes.h"
#include "data/jet/writer/LongValueWriter.h"

namespace data::jet {

using base::ErrorKind;
using base::Exception;

namespace {

// Ends a scan of the rows early: the visitor of ForEachJetRow has no other
// way to say that it has what it wanted.
struct ScanDone {};

}  // namespace

// The lock covers the whole scan, so the addresses collected belong to one state of the file. Only
// a selection of kind All makes rows_.size() the table's row count, which whole_ records.
JetTable::JetTable(std::shared_ptr<JetDatabaseFile> file, JetTableLayout def, const RowSelection& rows)
    : file_(std::move(file)), def_(std::move(def)), whole_(rows.kind == RowSelection::Kind::All) {
  columns_.reserve(def_.columns.size());
  for (const auto& c : def_.columns) {
    columns_.push_back(ColumnInfo{c.name, JetFieldType(c), IsJetLongType(c.type)});
  }
  JetReadLock lock(*file_);
  switch (rows.kind) {
    case RowSelection::Kind::All:
      ReadAllRows();
      break;
    case RowSelection::Kind::Position:
      ReadPosition(rows.position);
      break;
    case RowSelection::Kind::Match:
      ReadMatches(rows);
      break;
  }
}

// Gives one entry per column, in the order of def_.columns; nulls and long columns stay empty, so
// an index in the result is also a column index.
std::vector<Value> JetTable::SmallValues(std::span<const std::uint8_t> row) const {
  const JetPageFile& pages = file_->pages;
  const auto slices = SliceRow(pages, def_, row);
  std::vector<Value> values(slices.size());
  for (size_t i = 0; i < slices.size(); ++i) {
    const JetColumnDef& c = def_.columns[i];
    const ColumnSlice& s = slices[i];
    if (IsJetLongType(c.type) || s.isNull) continue;
    if (c.type == kColumnBoolean) {
      values[i] = s.boolValue ? "True" : "False";
      continue;
    }
    values[i] = JetValueText(c, row.subspan(s.start, s.length), pages.IsJet3(), file_->codePage);
  }
  return values;
}

void JetTable::ReadAllRows() {
  const base::SnapshotBudget budget("表“" + def_.name + "”");
  ForEachJetRow(file_->pages, def_, [&](JetRowAddress home, JetRowAddress, std::span<const std::uint8_t>) {
    // Memory is asked for before the vector grows, not after: the first row asks for 16 addresses,
    // and a full vector of 16 asks for 32. Rows that fit the present capacity cost no check.
    if (rows_.size() == rows_.capacity()) {
      budget.Require(std::max<size_t>(rows_.capacity() * 2, 16) * sizeof(JetRowAddress));
    }
    rows_.push_back(home);
  });
  rows_.shrink_to_fit();
}

void JetTable::ReadPosition(std::uint64_t position) {
  std::uint64_t seen = 0;
  try {
    ForEachJetRow(file_->pages, def_, [&](JetRowAddress home, JetRowAddress, std::span<const std::uint8_t>) {
      // With position 2 the first two rows see 0 and 1 and are skipped; the third sees 2, is kept
      // and ends the scan. A position past the last row leaves rows_ empty.
      if (seen++ < position) return;
      rows_.push_back(home);
      throw ScanDone{};
    });
    // Reached only when the scan ran to its end, so seen is then the full row count and
    // TableRowCount needs no second scan.
    counted_ = seen;
  } catch (const ScanDone&) {
  }
}

void JetTable::ReadMatches(const RowSelection& rows) {
  size_t col = def_.columns.size();
  for (size_t i = 0; i < def_.columns.size(); ++i) {
    if (SameFieldName(def_.columns[i].name, rows.field)) {
      col = i;
      break;
    }
  }
  if (col == def_.columns.size()) {
    throw Exception("表“" + def_.name + "”没有字段“" + rows.field + "”", ErrorKind::NotFound,
                    file_->pages.Path());
  }
  if (IsJetLongType(def_.columns[col].type)) {
    throw Exception("不能按 Access 表“" + def_.name + "”的字段“" + def_.columns[col].name +
                        "”查找记录：OLE 对象和备注字段不能用来查找",
                    ErrorKind::Unsupported);
  }
  // The limit is tested after a row is added, so a limit of 0 would never be met and must return
  // here. An unknown or long field is still reported first.
  if (rows.limit == 0) return;
  try {
    ForEachJetRow(file_->pages, def_, [&](JetRowAddress home, JetRowAddress, std::span<const std::uint8_t> row) {
      // The comparison is exact and on the text a cell shows: a Currency value of 1.25 matches
      // "1.25" but not "1.2500".
      if (SmallValues(row)[col] != rows.text) return;
      rows_.push_back(home);
      if (rows_.size() == rows.limit) throw ScanDone{};
    });
  } catch (const ScanDone&) {
  }
}

std::uint64_t JetTable::TableRowCount() {
  if (whole_) return rows_.size();
  // A selection may have stopped early, so the first call scans the table and keeps the number for
  // later calls.
  if (!counted_) {
    JetReadLock lock(*file_);
    std::uint64_t n = 0;
    ForEachJetRow(file_->pages, def_, [&](JetRowAddress, JetRowAddress, std::span<const std::uint8_t>) { ++n; });
    counted_ = n;
  }
  return *counted_;
}

// The caller must pass a row and column in range. Row 130 lies in the block that starts at 130 -
// 130 % 64 = 128, and its values start at index 2 * columns_.size(); a neighbouring row up to 191
// then needs no further read.
Value JetTable::Cell(size_t row, size_t col) const {
  if (cache_.rows == 0 || row < cache_.first || row >= cache_.first + cache_.rows) {
    FillBlock(row - row % kBlockRows);
  }
  return cache_.values[(row - cache_.first) * columns_.size() + col];
}

void JetTable::FillBlock(size_t first) const {
  const size_t rows = std::min(kBlockRows, rows_.size() - first);
  // The block counts as empty until the last line sets its row count. If a lock, page or value
  // fails on the way, the half-filled values are not served and the next Cell reads again.
  cache_.rows = 0;
  cache_.first = first;
  cache_.values.assign(rows * columns_.size(), std::nullopt);
  JetReadLock lock(*file_);
  JetPage page;
  RowSlot slot;
  for (size_t r = first; r < first + rows; ++r) {
    // A row deleted since the open shows nulls; reading its long value says
    // that it is gone.
    if (!ResolveJetRow(file_->pages, def_.tdefPage, rows_[r], page, slot)) continue;
    std::vector<Value> values = SmallValues(page.RowBytes(slot));
    std::move(values.begin(), values.end(),
              cache_.values.begin() + static_cast<std::ptrdiff_t>((r - first) * columns_.size()));
  }
  cache_.rows = rows;
}

// Unlike Cell, this throws NotFound for a row that is gone, so a deleted record is not mistaken
// for a null value.
Value JetTable::LongValue(size_t row, size_t col) {
  const JetPageFile& pages = file_->pages;
  const JetColumnDef& c = def_.columns[col];
  if (!IsJetLongType(c.type)) return Cell(row, col);
  JetReadLock lock(*file_);
  JetPage page;
  RowSlot slot;
  if (!ResolveJetRow(pages, def_.tdefPage, rows_[row], page, slot)) {
    throw Exception("表“" + def_.name + "”的这条记录已不存在", ErrorKind::NotFound,
                    pages.Path() + ": row at page " + std::to_string(rows_[row].page) +
                        " row " + std::to_string(rows_[row].row) + " is gone");
  }
  const auto bytes = page.RowBytes(slot);
  const ColumnSlice s = SliceRow(pages, def_, bytes)[col];
  if (s.isNull) return std::nullopt;
  std::string value = ReadWholeLongValue(pages, bytes.subspan(s.start, s.length));
  // OLE content is returned as raw bytes; only Memo text is decoded, by the code page for Jet 3
  // and as Jet Unicode otherwise.
  if (c.type == kColumnOle) return value;
  const auto raw = std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
  return pages.IsJet3() ? file_->codePage.ToUtf8(raw) : JetUnicodeToUtf8(raw);
}

void JetTable::RefreshRow(size_t row) {
  JetReadLock lock(*file_);
  const JetPageFile& pages = file_->pages;
  JetPage page;
  RowSlot slot;
  if (!ResolveJetRow(pages, def_.tdefPage, rows_[row], page, slot)) {
    ThrowCorrupt(pages.Path(), "row at page " + std::to_string(rows_[row].page) + " row " +
                                   std::to_string(rows_[row].row) + " is gone");
  }
  // No value is read here: the row was only shown to exist, and the whole block is dropped so that
  // the next Cell reads the file.
  cache_.rows = 0;
}

namespace {

std::vector<LongValueColumnChange> LongChanges(const JetTableLayout& def, const ColumnValues& changes) {
  std::vector<LongValueColumnChange> out;
  for (const auto& [col, value] : changes) {
    if (col >= def.columns.size()) {
      throw Exception("表“" + def.name + "”没有第 " + std::to_string(col + 1) + " 个字段",
                      ErrorKind::InvalidArgument);
    }
    const JetColumnDef& c = def.columns[col];
    if (!IsJetLongType(c.type)) {
      throw Exception("不能修改 Access 表“" + def.name + "”的字段“" + c.name +
                          "”：只能替换 OLE 对象和备注字段的内容",
                      ErrorKind::Unsupported);
    }
    // A source goes to the writer as it is, to be read while the pages are
    // written.
    out.push_back(value.Source() ? LongValueColumnChange{c.number, std::nullopt, value.Source()}
                                 : LongValueColumnChange{c.number, value.Held(), nullptr});
  }
  return out;
}

}  // namespace

void JetTable::Update(size_t row, const ColumnValues& changes) {
  // Every change is checked before anything is written.
  const std::vector<LongValueColumnChange> longChanges = LongChanges(def_, changes);
  if (longChanges.empty()) return;
  const JetRowAddress before = rows_[row];
  // No read lock may be held during this call, since the writer would wait for it. The home
  // address it returns replaces the old one before the row is looked up again.
  const JetRowAddress home =
      ReplaceLongValues(Path(), def_.tdefPage, JetRowAddress{before.page, before.row}, longChanges);
  rows_[row] = JetRowAddress{home.page, home.row};
  RefreshRow(row);
}

void JetTable::CheckWritable(const std::vector<size_t>& columns) {
  ColumnValues asked;
  // The empty values are placeholders: they let LongChanges apply the same column checks as a real
  // update, and only the column numbers are used.
  for (size_t col : columns) asked.emplace_back(col, std::nullopt);
  std::vector<std::uint16_t> numbers;
  for (const LongValueColumnChange& c : LongChanges(def_, asked)) numbers.push_back(c.column);
  CheckLongValuesWritable(Path(), def_.tdefPage, numbers);
}

size_t JetTable::Insert(const ColumnValues& values) {
  const std::vector<LongValueColumnChange> longValues = LongChanges(def_, values);
  const JetRowAddress at = InsertRowWithLongValues(Path(), def_.tdefPage, longValues);
  JetReadLock lock(*file_);
  const JetPageFile& pages = file_->pages;
  JetPage page;
  RowSlot slot;
  const JetRowAddress home{at.page, at.row};
  // The row is read back before it joins the snapshot, so rows_ gains no address that cannot be
  // resolved. It goes at the end, which keeps existing row indexes valid.
  if (!ResolveJetRow(pages, def_.tdefPage, home, page, slot)) {
    ThrowCorrupt(pages.Path(), "the new row at page " + std::to_string(at.page) + " row " +
                                   std::to_string(at.row) + " cannot be read");
  }
  rows_.push_back(home);
  cache_.rows = 0;
  return rows_.size() - 1;
}

}  // namespace data::jet
