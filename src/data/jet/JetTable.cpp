#include "data/jet/JetTable.h"

#include "base/Exception.h"
#include "data/jet/JetLongValue.h"
#include "data/jet/JetRow.h"
#include "data/jet/JetTypes.h"
#include "data/jet/LongValueWriter.h"

namespace data::jet {

using base::ErrorKind;
using base::Exception;

JetTable::JetTable(std::shared_ptr<JetDatabaseFile> file, JetTableDef def)
    : file_(std::move(file)), def_(std::move(def)) {
  columns_.reserve(def_.columns.size());
  for (const auto& c : def_.columns) {
    columns_.push_back(ColumnInfo{c.name, JetFieldType(c), IsJetLongType(c.type)});
  }
  ReadAllRows();
}

std::vector<Value> JetTable::SmallValues(std::span<const std::uint8_t> row) const {
  const JetPageFile& pages = file_->pages;
  const auto slices = CrackRow(pages, def_, row);
  std::vector<Value> values(slices.size());
  for (size_t i = 0; i < slices.size(); ++i) {
    const JetColumnDef& c = def_.columns[i];
    const ColumnSlice& s = slices[i];
    if (IsJetLongType(c.type) || s.isNull) continue;
    if (c.type == kJetBoolean) {
      values[i] = s.boolValue ? "True" : "False";
      continue;
    }
    values[i] = JetValueText(c, row.subspan(s.start, s.length), pages.IsJet3(), file_->codePage);
  }
  return values;
}

void JetTable::ReadAllRows() {
  ForEachJetRow(file_->pages, def_, [&](JetRowLocator home, JetRowLocator, std::span<const std::uint8_t> bytes) {
    rows_.push_back(Row{home, SmallValues(bytes)});
  });
}

Value JetTable::Cell(size_t row, size_t col) const { return rows_[row].values[col]; }

Value JetTable::LongValue(size_t row, size_t col) {
  const JetPageFile& pages = file_->pages;
  const JetColumnDef& c = def_.columns[col];
  if (!IsJetLongType(c.type)) return Cell(row, col);
  JetPage page;
  RowSlot slot;
  if (!ResolveJetRow(pages, def_.tdefPage, rows_[row].locator, page, slot)) {
    throw Exception("表“" + def_.name + "”的这条记录已不存在", ErrorKind::NotFound,
                    pages.Path() + ": row at page " + std::to_string(rows_[row].locator.page) +
                        " row " + std::to_string(rows_[row].locator.row) + " is gone");
  }
  const auto bytes = page.RowBytes(slot);
  const ColumnSlice s = CrackRow(pages, def_, bytes)[col];
  if (s.isNull) return std::nullopt;
  std::string value = ReadLongValue(pages, bytes.subspan(s.start, s.length));
  if (c.type == kJetOle) return value;
  const auto raw = std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
  return pages.IsJet3() ? file_->codePage.ToUtf8(raw) : JetUnicodeToUtf8(raw);
}

void JetTable::RefreshRow(size_t row) {
  const JetPageFile& pages = file_->pages;
  JetPage page;
  RowSlot slot;
  if (!ResolveJetRow(pages, def_.tdefPage, rows_[row].locator, page, slot)) {
    ThrowCorrupt(pages.Path(), "row at page " + std::to_string(rows_[row].locator.page) + " row " +
                                   std::to_string(rows_[row].locator.row) + " is gone");
  }
  rows_[row].values = SmallValues(page.RowBytes(slot));
}

namespace {

std::vector<LongValueChange> LongChanges(const JetTableDef& def, const ColumnValues& changes) {
  std::vector<LongValueChange> out;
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
    out.push_back(LongValueChange{c.name, value});
  }
  return out;
}

}  // namespace

void JetTable::Update(size_t row, const ColumnValues& changes) {
  // Every change is checked before anything is written.
  const std::vector<LongValueChange> longChanges = LongChanges(def_, changes);
  if (longChanges.empty()) return;
  const JetRowLocator before = rows_[row].locator;
  const JetRowAddress home =
      ReplaceLongValues(Path(), def_.name, JetRowAddress{before.page, before.row}, longChanges);
  rows_[row].locator = JetRowLocator{home.page, home.row};
  RefreshRow(row);
}

void JetTable::CheckWritable(const std::vector<size_t>& columns) {
  ColumnValues asked;
  for (size_t col : columns) asked.emplace_back(col, std::nullopt);
  std::vector<std::string> names;
  for (const LongValueChange& c : LongChanges(def_, asked)) names.push_back(c.column);
  CheckLongValuesWritable(Path(), def_.name, names);
}

size_t JetTable::Insert(const ColumnValues& values) {
  const std::vector<LongValueChange> longValues = LongChanges(def_, values);
  const JetRowAddress at = InsertRowWithLongValues(Path(), def_.name, longValues);
  const JetPageFile& pages = file_->pages;
  JetPage page;
  RowSlot slot;
  const JetRowLocator home{at.page, at.row};
  if (!ResolveJetRow(pages, def_.tdefPage, home, page, slot)) {
    ThrowCorrupt(pages.Path(), "the new row at page " + std::to_string(at.page) + " row " +
                                   std::to_string(at.row) + " cannot be read");
  }
  rows_.push_back(Row{home, SmallValues(page.RowBytes(slot))});
  return rows_.size() - 1;
}

}  // namespace data::jet
