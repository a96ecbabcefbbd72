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
// its cells in column order (12 bytes a cell), texts are shared through one
// StringPool, and fills through a small table of the distinct fills used.
// Writing cells row by row, left to right, appends without searching.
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

  SheetModel();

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

  // For the writers.
  const std::vector<Row>& Rows() const { return rows_; }
  const std::map<std::uint32_t, int>& ColumnWidths() const { return widths_; }
  const StringPool& Strings() const { return strings_; }
  const std::vector<CellFill>& Fills() const { return fills_; }
  // The last row and column that hold anything (a cell, a height, a
  // width); 0 when the sheet is empty.
  std::uint32_t LastRow() const;
  std::uint32_t LastColumn() const;

  size_t MemoryUsed() const;

 private:
  Row& RowAt(std::uint32_t row);
  const Row* FindRow(std::uint32_t row) const;
  Cell& CellAt(std::uint32_t row, std::uint32_t column);
  const Cell* FindCell(std::uint32_t row, std::uint32_t column) const;

  SheetFont font_;
  std::vector<Row> rows_;
  std::map<std::uint32_t, int> widths_;
  StringPool strings_;
  std::vector<CellFill> fills_;  // [0] is "no fill"
  std::uint32_t lastColumn_ = 0;
};

// "A1", "B2", "XFD1048576": the A1 name of a cell.
std::string CellName(std::uint32_t row, std::uint32_t column);

}  // namespace automation
