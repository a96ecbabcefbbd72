#include "automation/SheetModel.h"

#include <algorithm>

#include "base/TextCodec.h"
#include "base/Exception.h"

namespace automation {

std::string CellName(std::uint32_t row, std::uint32_t column) {
  std::string letters;
  std::uint64_t c = column;
  while (c > 0) {
    --c;
    letters.insert(letters.begin(), static_cast<char>('A' + c % 26));
    c /= 26;
  }
  return letters + std::to_string(row);
}

SheetModel::SheetModel() : fills_{CellFill{}} {}

SheetModel::Row& SheetModel::RowAt(std::uint32_t row) {
  if (rows_.empty() || rows_.back().row < row) {
    // Rows usually come in order and alike: give the new row the room the
    // previous one needed, so that filling it does not reallocate.
    size_t room = rows_.empty() ? 0 : rows_.back().cells.size();
    rows_.push_back(Row{row, kDefaultHeight, {}});
    rows_.back().cells.reserve(room);
    return rows_.back();
  }
  if (rows_.back().row == row) return rows_.back();
  auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                             [](const Row& r, std::uint32_t value) { return r.row < value; });
  if (it != rows_.end() && it->row == row) return *it;
  return *rows_.insert(it, Row{row, kDefaultHeight, {}});
}

const SheetModel::Row* SheetModel::FindRow(std::uint32_t row) const {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                             [](const Row& r, std::uint32_t value) { return r.row < value; });
  return it != rows_.end() && it->row == row ? &*it : nullptr;
}

SheetModel::Cell& SheetModel::CellAt(std::uint32_t row, std::uint32_t column) {
  std::vector<Cell>& cells = RowAt(row).cells;
  if (cells.empty() || cells.back().column < column) {
    cells.push_back(Cell{column, kNoText, 0});
    lastColumn_ = std::max(lastColumn_, column);
    return cells.back();
  }
  auto it = std::lower_bound(cells.begin(), cells.end(), column,
                             [](const Cell& c, std::uint32_t value) { return c.column < value; });
  if (it != cells.end() && it->column == column) return *it;
  return *cells.insert(it, Cell{column, kNoText, 0});
}

const SheetModel::Cell* SheetModel::FindCell(std::uint32_t row, std::uint32_t column) const {
  const Row* r = FindRow(row);
  if (r == nullptr) return nullptr;
  auto it = std::lower_bound(r->cells.begin(), r->cells.end(), column,
                             [](const Cell& c, std::uint32_t value) { return c.column < value; });
  return it != r->cells.end() && it->column == column ? &*it : nullptr;
}

void SheetModel::SetText(std::uint32_t row, std::uint32_t column, std::string_view utf8) {
  size_t length = utf8.size() <= kMaxCellTextLength ? utf8.size() : base::Utf16Length(utf8);
  if (length > kMaxCellTextLength) {
    throw base::Exception("单元格 " + CellName(row, column) + " 的文本有 " +
                              std::to_string(length) + " 个字符，超过了单元格最多 " +
                              std::to_string(kMaxCellTextLength) + " 个字符的上限",
                          base::ErrorKind::Range);
  }
  std::uint32_t text = utf8.empty() ? kNoText : strings_.Intern(utf8);
  CellAt(row, column).text = text;
}

std::string_view SheetModel::TextAt(std::uint32_t row, std::uint32_t column) const {
  const Cell* cell = FindCell(row, column);
  if (cell == nullptr || cell->text == kNoText) return {};
  return strings_.At(cell->text);
}

void SheetModel::SetFill(std::uint32_t row, std::uint32_t column, const CellFill& fill) {
  auto it = std::find(fills_.begin(), fills_.end(), fill);
  auto index = static_cast<std::uint16_t>(it - fills_.begin());
  if (it == fills_.end()) {
    if (fills_.size() >= 0xFFFF) {
      throw base::Exception("工作表使用的填充样式太多", base::ErrorKind::Range);
    }
    fills_.push_back(fill);
  }
  CellAt(row, column).fill = index;
}

CellFill SheetModel::FillAt(std::uint32_t row, std::uint32_t column) const {
  const Cell* cell = FindCell(row, column);
  return cell ? fills_[cell->fill] : CellFill{};
}

void SheetModel::SetColumnWidth(std::uint32_t column, int characters) {
  if (characters < 0 || characters > kMaxColumnWidth) {
    throw base::Exception("列宽 " + std::to_string(characters) + " 不在 0 到 " +
                              std::to_string(kMaxColumnWidth) + " 个字符之间",
                          base::ErrorKind::Range);
  }
  widths_[column] = characters;
}

void SheetModel::SetRowHeight(std::uint32_t row, int points) {
  if (points < 0 || points > kMaxRowHeight) {
    throw base::Exception("行高 " + std::to_string(points) + " 不在 0 到 " +
                              std::to_string(kMaxRowHeight) + " 磅之间",
                          base::ErrorKind::Range);
  }
  RowAt(row).heightTwips = static_cast<std::uint16_t>(points * 20);
}

void SheetModel::SetFont(const SheetFont& font) {
  if (font.size < kMinFontSize || font.size > kMaxFontSize) {
    throw base::Exception("字号 " + std::to_string(font.size) + " 不在 " +
                              std::to_string(kMinFontSize) + " 到 " +
                              std::to_string(kMaxFontSize) + " 磅之间",
                          base::ErrorKind::Range);
  }
  if (font.name.empty() || base::Utf16Length(font.name) > kMaxFontNameLength) {
    throw base::Exception("字体名称“" + font.name + "”无效：应有 1 到 " +
                              std::to_string(kMaxFontNameLength) + " 个字符",
                          base::ErrorKind::Range);
  }
  font_ = font;
}

std::uint32_t SheetModel::LastRow() const { return rows_.empty() ? 0 : rows_.back().row; }

std::uint32_t SheetModel::LastColumn() const {
  std::uint32_t last = lastColumn_;
  if (!widths_.empty()) last = std::max(last, widths_.rbegin()->first);
  return last;
}

size_t SheetModel::MemoryUsed() const {
  size_t bytes = rows_.capacity() * sizeof(Row) + strings_.MemoryUsed();
  for (const Row& r : rows_) bytes += r.cells.capacity() * sizeof(Cell);
  return bytes;
}

}  // namespace automation
