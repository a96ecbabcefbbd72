// The in-process spreadsheet server, registered as "Excel.Application".
//
// It answers the automation members the grid export drives, with Excel's
// names, argument order and constants, and nothing more:
//
//   Application  Visible (get/set boolean), Workbooks, ActiveWorkbook,
//                Selection, Columns(column), Rows(row), Quit()
//   Workbooks    Add([template integer]): a new workbook with one worksheet
//                "Sheet1", made the active one; A1 becomes the selection
//   Workbook     Sheets(index), SaveAs(file name)
//   Worksheet    Select(), Cells (the whole sheet), Cells(row, column)
//   Range        Select(), Font, Interior, ColumnWidth (set, characters),
//                RowHeight (set, points), Value (get/set text)
//   Font         Size (points), Name, FontStyle ("常规", "加粗", "倾斜",
//                "加粗 倾斜", or Regular / Bold / Italic / Bold Italic)
//   Interior     ColorIndex (1..56 or xlColorIndexNone), Pattern (xlSolid,
//                xlPatternAutomatic or xlPatternNone), PatternColorIndex
//                (1..56 or xlColorIndexAutomatic)
//
// Rules, as a real server keeps them: names are matched without regard to
// case; an unknown member, a wrong kind of use, a wrong argument count or an
// argument of the wrong type (integers, booleans and texts are not coerced)
// raises base::Exception (see Dispatch.h). A member the model cannot honour
// on that range (a fill on a whole column, a font on one cell) raises kind
// Unsupported. Every failed call leaves the workbook as it was. Texts end at
// their first zero byte; invalid UTF-8 is replaced by U+FFFD.
//
// The font is the sheet's (set through the whole-sheet range); the fill and
// the value belong to single cells. SaveAs writes the workbook through
// WorkbookFile.h (the name picks .xlsx or .xls; the format's limits and the
// safe replacement of an existing file are described there). After Quit the
// workbooks are gone and every further call raises "电子表格服务器已退出".
//
// Objects returned keep the server's state alive; the state is freed when
// the application and every object obtained from it are released.
// Not thread-safe.
#pragma once

#include <memory>

#include "automation/Object.h"

namespace automation {

inline constexpr char kSpreadsheetProgId[] = "Excel.Application";

// A new application object of the in-process server (what CreateOleObject
// returns for kSpreadsheetProgId).
std::shared_ptr<Object> CreateSpreadsheetApplication();

}  // namespace automation
