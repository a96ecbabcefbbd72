// automation::SheetModel: the content of one worksheet as the spreadsheet
// server holds it until it is saved.
//
// What a worksheet holds here, and nothing else: one font for the whole sheet
// (name, size, bold/italic), column widths in characters, row heights in
// points, and per cell a text and a fill (the Interior settings). Rows and
// columns count from 1, as the automation interface counts them; any
// positive 32-bit index is accepted (the file formats' limits are applied
// when the workbook is saved, see WorkbookFile.h).
//
// Storage is compact for large sheets: rows are kept in row order, each with
// its cells in column order (12 bytes a cell), texts back to back in one
// buffer, and fills through a small table of the distinct fills used.
// Writing cells row by row, left to right, appends without searching.
//
// Memory does not grow with the rows of a sheet filled in row order (as the
// grid export fills it): once the rows held reach `spillCells` cells, the
// moment a row after them is begun they are finished and move to an
// unnamed scratch file (SpillFile.h), texts inline. Reading or changing a
// row that has moved there brings every row back into memory, and the sheet
// then stays there: it is the same sheet either way, only its memory differs.
// The writers read the rows in order, wherever they are, through RowCursor.
//
// Errors (base::Exception), each leaving the model as it was:
//  - a text longer than kMaxCellTextLength UTF-16 units: kind Range, naming
//    the cell in A1 form ("单元格 B2 …");
//  - a width, height or font value out of range: kind Range, naming it.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "automation/SpillFile.h"
#include "automation/StringPool.h"

namespace automation {

inline constexpr std::int32_t kColorIndexNone = -4142;       // xlColorIndexNone
inline constexpr std::int32_t kColorIndexAutomatic = -4105;  // xlColorIndexAutomatic
inline constexpr std::int32_t kPatternSolid = 1;             // xlPatternSolid
inline constexpr std::int32_t kPatternNone = -4142;          // xlPatternNone
inline constexpr std::int32_t kPatternAutomatic = -4105;     // xlPatternAutomatic (solid)

inline constexpr size_t kMaxCellTextLength = 32767;
inline constexpr int kMaxColumnWidth = 255;  // characters
inline constexpr int kMaxRowHeight = 409;    // points
inline constexpr int kMinFontSize = 1;
inline constexpr int kMaxFontSize = 409;
inline constexpr size_t kMaxFontNameLength = 31;

struct SheetFont {
  std::string name = "宋体";
  int size = 12;  // points
  bool bold = false;
  bool italic = false;
  friend bool operator==(const SheetFont&, const SheetFont&) = default;
};

// A cell's fill. It shows only when `pattern` is solid and `colorIndex` is
// a palette index (1..56); `patternColorIndex` is 1..56 or automatic.
struct CellFill {
  std::int16_t colorIndex = kColorIndexNone;
  std::int16_t pattern = kPatternNone;
  std::int16_t patternColorIndex = kColorIndexAutomatic;
  bool Visible() const { return pattern == kPatternSolid && colorIndex >= 1; }
  friend bool operator==(const CellFill&, const CellFill&) = default;
};

class SheetModel {
 public:
  static constexpr std::uint32_t kNoText = 0xFFFFFFFF;
  static constexpr std::uint16_t kDefaultHeight = 0xFFFF;

  struct Cell {
    std::uint32_t column;
    std::uint32_t text;  // index into Strings(), or kNoText (an empty cell)
    std::uint16_t fill;  // index into Fills(); 0 = no fill
  };
  struct Row {
    std::uint32_t row;
    std::uint16_t heightTwips = kDefaultHeight;  // points * 20
    std::vector<Cell> cells;                     // in column order
  };

  // A row as RowCursor gives it: each text is a view ending before a zero
  // byte, valid until the cursor moves on.
  struct CellView {
    std::uint32_t column;
    std::uint16_t fill;
    bool hasText;  // false: an empty cell (kNoText)
    std::string_view text;
  };
  struct RowView {
    std::uint32_t row = 0;
    std::uint16_t heightTwips = kDefaultHeight;
    std::vector<CellView> cells;  // in column order
  };

  // The rows of the sheet in row order, those in the scratch file first.
  // The sheet must not change while a cursor reads it.
  class RowCursor {
   public:
    explicit RowCursor(const SheetModel& sheet);
    // Moves to the next row; false past the last one.
    bool Next();
    const RowView& Row() const { return view_; }

   private:
    bool NextSpilled();
    // Makes the `n` bytes from the current row's start readable.
    void Need(size_t n);

    const SheetModel& sheet_;
    std::uint64_t fileAt_ = 0;  // the file offset of buffer_[0]
    std::vector<char> buffer_;
    size_t start_ = 0, end_ = 0;  // the current row's first byte; the bytes read
    size_t memoryRow_ = 0;
    RowView view_;
    std::vector<size_t> textAt_;
  };

  // Rows, cells and text bytes of the whole sheet.
  struct Totals {
    std::uint64_t rows = 0, cells = 0, textBytes = 0;
  };

  static constexpr size_t kSpillCells = 1 << 16;

  explicit SheetModel(size_t spillCells = kSpillCells);

  // The cell's text (UTF-8, no zero byte). An empty text leaves the cell
  // empty (its fill stays). Throws kind Range for a text over
  // kMaxCellTextLength UTF-16 units, naming the cell.
  void SetText(std::uint32_t row, std::uint32_t column, std::string_view utf8);
  std::string_view TextAt(std::uint32_t row, std::uint32_t column) const;

  void SetFill(std::uint32_t row, std::uint32_t column, const CellFill& fill);
  CellFill FillAt(std::uint32_t row, std::uint32_t column) const;

  // Width in characters, 0..kMaxColumnWidth (0 hides the column).
  void SetColumnWidth(std::uint32_t column, int characters);
  // Height in points, 0..kMaxRowHeight (0 hides the row).
  void SetRowHeight(std::uint32_t row, int points);

  const SheetFont& Font() const { return font_; }
  void SetFont(const SheetFont& font);

  // Every row, in memory (rows in the scratch file are brought back).
  const std::vector<Row>& Rows() const;
  // For the writers.
  Totals Count() const;
  const std::map<std::uint32_t, int>& ColumnWidths() const { return widths_; }
  // The texts of the rows in memory.
  const StringPool& Strings() const { return strings_; }
  const std::vector<CellFill>& Fills() const { return fills_; }
  // The last row and column that hold anything (a cell, a height, a
  // width); 0 when the sheet is empty.
  std::uint32_t LastRow() const;
  std::uint32_t LastColumn() const;

  // Bytes held in memory (the scratch file not counted).
  size_t MemoryUsed() const;
  // Bytes in the scratch file.
  std::uint64_t SpilledBytes() const { return spill_.Size(); }

 private:
  // Moves every row held to the scratch file. REQUIRES: !rows_.empty().
  void SpillRows();
  // Brings the scratch file's rows back and keeps the sheet in memory.
  void Restore() const;
  bool Spilled(std::uint32_t row) const { return spill_.Size() > 0 && row <= spilledLastRow_; }

  Row& RowAt(std::uint32_t row);
  const Row* FindRow(std::uint32_t row) const;
  Cell& CellAt(std::uint32_t row, std::uint32_t column);
  const Cell* FindCell(std::uint32_t row, std::uint32_t column) const;

  SheetFont font_;
  // Restore changes these from const readers: the sheet itself stays the same.
  mutable std::vector<Row> rows_;
  mutable StringPool strings_{false};
  mutable SpillFile spill_;
  mutable std::uint32_t spilledLastRow_ = 0;
  mutable Totals spilled_;
  mutable bool keepInMemory_ = false;
  size_t spillCells_;
  size_t heldCells_ = 0;
  std::string spillBuffer_;  // the rows being moved, encoded
  std::map<std::uint32_t, int> widths_;
  std::vector<CellFill> fills_;  // [0] is "no fill"
  std::uint32_t lastColumn_ = 0;
};

// "A1", "B2", "XFD1048576": the A1 name of a cell.
std::string CellName(std::uint32_t row, std::uint32_t column);

}  // namespace automation
