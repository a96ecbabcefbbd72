// What the grid export needs to know about a grid: its columns in display
// order (title caption, width in pixels, the field each shows) and its font.
//
// The window fills one from DBGrid1; DescribeTableAsGrid makes the one a
// grid would show for an open table without a window (the command line):
// one column per field in catalogue order, titled by the field's name, each
// as wide as a new grid column, in the grid's font. Texts are UTF-8. Plain
// data; DescribeTableAsGrid only reads the table.
#pragma once

#include <string>
#include <vector>

namespace data {
class Table;
}  // namespace data

namespace transfer {

// The look of a grid that nobody has changed: the main window's font (which
// the grid takes over) and the width of a column the grid adds itself.
inline constexpr char kDefaultGridFontName[] = "MS Sans Serif";
inline constexpr int kDefaultGridFontSize = 8;  // points
inline constexpr int kNewGridColumnWidth = 64;  // pixels

struct GridColumn {
  std::string title;
  int width = kNewGridColumnWidth;  // pixels
  std::string fieldName;
};

struct GridDescription {
  std::vector<GridColumn> columns;
  std::string fontName = kDefaultGridFontName;
  int fontSize = kDefaultGridFontSize;  // points
};

// The grid of an open table as a window would first show it; no columns
// when the table is closed.
GridDescription DescribeTableAsGrid(const data::Table& table);

}  // namespace transfer
