/*
 * Holds a sheet as sorted rows of sorted cells, with texts in a string pool and fills in a shared
 * list. When cells are written in row order and enough are held, RowAt moves the finished rows to
 * a scratch file through SpillRows. RowCursor walks the file's rows and then those in memory,
 * while touching a spilled row by number makes Restore bring everything back and ends spilling. So
 * the rows in the file always come before the rows in memory, and references to rows or cells last
 * only until the next change or restore.
 */
#include "automation/SheetModel.h"

#include <algorithm>
#include <cstring>

#include "base/Exception.h"
#include "base/TextCodec.h"

namespace automation {

// Letters count from 1 without a zero digit, hence the decrement before each division. Column 28:
// 27 % 26 = 1 gives B, then 27 / 26 = 1 leaves 0 and gives A, so row 3 is "AB3".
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

namespace {

// A row in the scratch file: row number (4 bytes), height (2), cell count
// (4), then per cell its column (4), fill (2) and text length + 1 (4; 0: no
// text), followed by the text and a zero byte. Little-endian, as the machine.
constexpr size_t kRowHead = 10;
constexpr size_t kCellHead = 10;
// Text lengths are stored plus one, so even a text of length 0 would differ from this.
constexpr std::uint32_t kNoTextLength = 0;

// Stores `value` at `p` and returns the byte after it.
template <typename T>
char* Put(char* p, T value) {
  std::memcpy(p, &value, sizeof(T));
  return p + sizeof(T);
}

// Copies instead of casting the pointer, because fields lie at unaligned places; the cell count,
// for one, starts at byte 6 of a row.
template <typename T>
T Get(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

constexpr size_t kCursorBuffer = 1 << 20;

}  // namespace

// Fill 0 is the default fill, which is why new cells are created with fill index 0.
SheetModel::SheetModel(size_t spillCells) : spillCells_(spillCells), fills_{CellFill{}} {}

// Appends all held rows to the scratch file and empties the memory. Needs at least one held row,
// and the next row must come after them, or the file would lose its ascending order.
void SheetModel::SpillRows() {
  // Measured first, then written in place: the encoding is most of what
  // moving a row costs.
  Totals moved;
  for (const Row& r : rows_) {
    ++moved.rows;
    moved.cells += r.cells.size();
    for (const Cell& c : r.cells) {
      if (c.text != kNoText) moved.textBytes += strings_.At(c.text).size();
    }
  }
  std::string& out = spillBuffer_;
  // An upper bound: a zero byte is reserved for each cell, also for those without text. One row
  // with two cells, one of them "abc", reserves 10 + 22 + 3 = 35 bytes and uses 34; the resize
  // after the loops cuts the rest.
  out.resize(moved.rows * kRowHead + moved.cells * (kCellHead + 1) + moved.textBytes);
  char* p = out.data();
  for (const Row& r : rows_) {
    p = Put<std::uint32_t>(p, r.row);
    p = Put<std::uint16_t>(p, r.heightTwips);
    p = Put<std::uint32_t>(p, static_cast<std::uint32_t>(r.cells.size()));
    for (const Cell& c : r.cells) {
      p = Put<std::uint32_t>(p, c.column);
      p = Put<std::uint16_t>(p, c.fill);
      if (c.text == kNoText) {
        p = Put<std::uint32_t>(p, kNoTextLength);
        continue;
      }
      const std::string_view text = strings_.At(c.text);
      p = Put<std::uint32_t>(p, static_cast<std::uint32_t>(text.size() + 1));
      std::memcpy(p, text.data(), text.size() + 1);  // with its zero byte
      p += text.size() + 1;
    }
  }
  out.resize(static_cast<size_t>(p - out.data()));
  spill_.Append(out);  // throws with the sheet as it was
  spilledLastRow_ = rows_.back().row;
  spilled_.rows += moved.rows;
  spilled_.cells += moved.cells;
  spilled_.textBytes += moved.textBytes;
  rows_.clear();
  // The pool can be emptied because the cells that referred to its texts have just gone.
  strings_.Clear();
  heldCells_ = 0;
}

// Brings the spilled rows back ahead of the held ones. The flag set first keeps RowAt from
// spilling again, so a client that jumps between rows does not move the sheet back and forth.
void SheetModel::Restore() const {
  keepInMemory_ = true;
  if (spill_.Size() == 0) return;
  std::vector<Row> rows;
  StringPool strings(false);
  RowCursor cursor(*this);
  // The new rows and pool are built aside and take over only after the whole file has been read; a
  // read error leaves the rows and the file as they were.
  while (cursor.Next()) {
    const RowView& view = cursor.Row();
    Row r{view.row, view.heightTwips, {}};
    r.cells.reserve(view.cells.size());
    for (const CellView& c : view.cells) {
      r.cells.push_back(Cell{c.column, c.hasText ? strings.Intern(c.text) : kNoText, c.fill});
    }
    rows.push_back(std::move(r));
  }
  rows_.swap(rows);
  strings_ = std::move(strings);
  spill_.Clear();
  spilledLastRow_ = 0;
  spilled_ = Totals{};
}

const std::vector<SheetModel::Row>& SheetModel::Rows() const {
  Restore();
  return rows_;
}

// Spilled rows cannot change without a restore, so their stored totals hold and the file is not
// read. A text is counted once for each cell that shows it.
SheetModel::Totals SheetModel::Count() const {
  Totals t = spilled_;
  for (const Row& r : rows_) {
    ++t.rows;
    t.cells += r.cells.size();
    for (const Cell& c : r.cells) {
      if (c.text != kNoText) t.textBytes += strings_.At(c.text).size();
    }
  }
  return t;
}

SheetModel::RowCursor::RowCursor(const SheetModel& sheet) : sheet_(sheet) {}

// fileAt_ + start_ is the file offset of the next unread row; once it reaches the end, the rows in
// memory follow. The view is overwritten by each call, and the sheet must not change during the
// walk.
bool SheetModel::RowCursor::Next() {
  if (fileAt_ + start_ < sheet_.spill_.Size()) return NextSpilled();
  const std::vector<SheetModel::Row>& rows = sheet_.rows_;
  if (memoryRow_ >= rows.size()) return false;
  const SheetModel::Row& r = rows[memoryRow_++];
  view_.row = r.row;
  view_.heightTwips = r.heightTwips;
  view_.cells.clear();
  for (const Cell& c : r.cells) {
    const bool hasText = c.text != kNoText;
    view_.cells.push_back(
        CellView{c.column, c.fill, hasText, hasText ? sheet_.strings_.At(c.text) : std::string_view()});
  }
  return true;
}

// Makes at least n bytes available from start_ on; pointers into the buffer are invalid
// afterwards. With start_ at 1,000,000, end_ at 1,048,576 and n at 60,000, the 48,576 unread bytes
// move to the front, fileAt_ grows by 1,000,000 and reading goes on behind them.
void SheetModel::RowCursor::Need(size_t n) {
  if (end_ - start_ >= n) return;
  // Move the current row to the front, make room, read on.
  if (end_ > start_) std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
  fileAt_ += start_;
  end_ -= start_;
  start_ = 0;
  // A row larger than 1 MiB enlarges the buffer, since a row has to lie in it whole.
  if (buffer_.size() < std::max(n, kCursorBuffer)) buffer_.resize(std::max(n, kCursorBuffer));
  end_ += sheet_.spill_.Read(fileAt_ + end_, buffer_.data() + end_, buffer_.size() - end_);
  if (end_ < n) {
    throw base::Exception("工作表的临时文件不完整", base::ErrorKind::IO);
  }
}

bool SheetModel::RowCursor::NextSpilled() {
  // The row's cells are located first (reading may move the buffer), then
  // their views made.
  Need(kRowHead);
  const char* head = buffer_.data() + start_;
  view_.row = Get<std::uint32_t>(head);
  view_.heightTwips = Get<std::uint16_t>(head + 4);
  const auto count = Get<std::uint32_t>(head + 6);
  view_.cells.resize(count);
  textAt_.resize(count);
  size_t at = kRowHead;
  for (std::uint32_t i = 0; i < count; ++i) {
    // `at` already includes the texts passed so far, so this loads them together with the next
    // cell's head.
    Need(at + kCellHead);
    const char* p = buffer_.data() + start_ + at;
    CellView& c = view_.cells[i];
    c.column = Get<std::uint32_t>(p);
    c.fill = Get<std::uint16_t>(p + 4);
    const auto length = Get<std::uint32_t>(p + 6);
    c.hasText = length != kNoTextLength;
    at += kCellHead;
    textAt_[i] = at;  // the text's place within the row; its view once all is read
    at += length;
  }
  // Loads the last cell's text, which no further head has asked for.
  Need(at);
  const char* row = buffer_.data() + start_;
  for (std::uint32_t i = 0; i < count; ++i) {
    CellView& c = view_.cells[i];
    // The length is the last field of the cell's head, 4 bytes before the text. It includes the
    // zero byte, so "abc" is stored as 4 and viewed as 3.
    c.text = c.hasText ? std::string_view(row + textAt_[i], Get<std::uint32_t>(row + textAt_[i] - 4) - 1)
                       : std::string_view();
  }
  start_ += at;
  return true;
}

// Finds or creates a row. Appending and returning to the last row are tried first; other rows take
// a binary search and, if new, an insertion that keeps the order.
SheetModel::Row& SheetModel::RowAt(std::uint32_t row) {
  if (Spilled(row)) Restore();
  if (rows_.empty() || rows_.back().row < row) {
    // Spilling happens only when a new last row begins, so a row is never split and the order in
    // the file holds. A single long row may therefore exceed the limit.
    if (!keepInMemory_ && heldCells_ >= spillCells_ && !rows_.empty()) SpillRows();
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

// Looking up a spilled row restores the whole sheet, even for a plain read; RowCursor walks it
// without that cost.
const SheetModel::Row* SheetModel::FindRow(std::uint32_t row) const {
  if (Spilled(row)) Restore();
  auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                             [](const Row& r, std::uint32_t value) { return r.row < value; });
  return it != rows_.end() && it->row == row ? &*it : nullptr;
}

SheetModel::Cell& SheetModel::CellAt(std::uint32_t row, std::uint32_t column) {
  std::vector<Cell>& cells = RowAt(row).cells;
  if (cells.empty() || cells.back().column < column) {
    cells.push_back(Cell{column, kNoText, 0});
    lastColumn_ = std::max(lastColumn_, column);
    ++heldCells_;
    return cells.back();
  }
  auto it = std::lower_bound(cells.begin(), cells.end(), column,
                             [](const Cell& c, std::uint32_t value) { return c.column < value; });
  if (it != cells.end() && it->column == column) return *it;
  ++heldCells_;
  // lastColumn_ needs no update here: the new cell lies before one that has already been counted.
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
  // UTF-8 never takes fewer bytes than UTF-16 takes units, so a text whose byte count is within
  // the limit needs no counting.
  size_t length = utf8.size() <= kMaxCellTextLength ? utf8.size() : base::Utf16Length(utf8);
  if (length > kMaxCellTextLength) {
    throw base::Exception("单元格 " + CellName(row, column) + " 的文本有 " +
                              std::to_string(length) + " 个字符，超过了单元格最多 " +
                              std::to_string(kMaxCellTextLength) + " 个字符的上限",
                          base::ErrorKind::Range);
  }
  // The cell first: beginning a new row may move the rows before it, and
  // their texts, to the scratch file.
  Cell& cell = CellAt(row, column);
  // An empty text still creates the cell but leaves it without text.
  cell.text = utf8.empty() ? kNoText : strings_.Intern(utf8);
}

std::string_view SheetModel::TextAt(std::uint32_t row, std::uint32_t column) const {
  const Cell* cell = FindCell(row, column);
  if (cell == nullptr || cell->text == kNoText) return {};
  return strings_.At(cell->text);
}

void SheetModel::SetFill(std::uint32_t row, std::uint32_t column, const CellFill& fill) {
  auto it = std::find(fills_.begin(), fills_.end(), fill);
  // For a new fill this is the old size of the list, the very place push_back fills. It is taken
  // before push_back, which may invalidate the iterator.
  auto index = static_cast<std::uint16_t>(it - fills_.begin());
  if (it == fills_.end()) {
    // Indexes are 16 bits wide, and the size check keeps the highest at 65534.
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
  // A twip is a twentieth of a point, so 15 points become 300. The row is created if need be and
  // then counts for LastRow even without cells.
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

// Held rows come after the spilled ones, so the file's last row matters only when none is held.
std::uint32_t SheetModel::LastRow() const { return rows_.empty() ? spilledLastRow_ : rows_.back().row; }

std::uint32_t SheetModel::LastColumn() const {
  std::uint32_t last = lastColumn_;
  // A column with a width but no cells counts too; the last key is the greatest.
  if (!widths_.empty()) last = std::max(last, widths_.rbegin()->first);
  return last;
}

size_t SheetModel::MemoryUsed() const {
  // Uses capacities, so room reserved but not filled is included; the spill buffer, fills and
  // widths are not.
  size_t bytes = rows_.capacity() * sizeof(Row) + strings_.MemoryUsed();
  for (const Row& r : rows_) bytes += r.cells.capacity() * sizeof(Cell);
  return bytes;
}

}  // namespace automation
