#include "data/jet/JetTable.h"

#include "base/Exception.h"
#include "data/jet/JetLongValue.h"
#include "data/jet/JetRow.h"
#include "data/jet/JetTypes.h"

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

void JetTable::Update(size_t /*row*/, const ColumnValues& changes) {
  for (const auto& [col, value] : changes) {
    (void)value;
    if (col >= def_.columns.size() || !IsJetLongType(def_.columns[col].type)) {
      const std::string name = col < def_.columns.size() ? def_.columns[col].name : std::to_string(col);
      throw Exception("不能修改 Access 表“" + def_.name + "”的字段“" + name +
                          "”：只能替换 OLE 对象和备注字段的内容",
                      ErrorKind::Unsupported);
    }
  }
  throw Exception("暂不支持写入 Access 长值", ErrorKind::Unsupported, Path());
}

size_t JetTable::Insert(const ColumnValues& /*values*/) {
  throw Exception("暂不支持向 Access 表“" + def_.name + "”添加记录", ErrorKind::Unsupported, Path());
}

}  // namespace data::jet
