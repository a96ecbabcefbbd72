// ExportGridToExcel: the rows of the browsed table, as a grid presents them,
// written into a new workbook through the spreadsheet automation object
// "Excel.Application" and saved under a file name.
//
// The calls are made in this order, each member resolved by name:
//   1. a closed table: return at once, nothing shown (NotOpen);
//   2. create "Excel.Application"; if that fails in any way, show
//      kStartFailedText (caption "提示", error icon) and return
//      (StartFailed) - the only failure this function catches;
//   3. App.Visible = false;  4. App.Workbooks.Add(1);
//   5. Sheet = App.ActiveWorkbook.Sheets(1);  6. Sheet.Select;
//   7. Sheet.Cells.Select;  8-10. App.Selection.Font: Size, Name, FontStyle
//      "常规", each through a fresh Selection and Font;
//  11. Sheet.Cells(1, 1).Select;
//  12. N = the record count, at least 1; K = the number of grid columns;
//  13. per column c: App.Columns(c).ColumnWidth = pixel width / 7;
//  14. per column c: App.Rows(1).RowHeight = 20, Sheet.Cells(1, c).Value =
//      the title cut to 50 bytes (GridExportText.h), then Sheet.Cells(1, c)
//      .Interior: ColorIndex 15, Pattern 1, PatternColorIndex -4105;
//  15. the table's First;
//  16. per data row r = 2..N+1: App.Rows(r).RowHeight = 16; per column:
//      FieldByName(field name).AsString, up to its first zero byte, into
//      Sheet.Cells(r, c).Value; then the table's Next (also after the last
//      row, which finds no further record);
//  17. App.ActiveWorkbook.SaveAs(file name);  18. App.Quit;
//  19. release Sheet, then App;  20. show kFinishedText ("提示",
//      information icon) and return Completed.
//
// Every failure after step 2 (the server refusing a call - a text too long
// for a cell, a workbook too large for its format, a file it cannot write -
// or a grid column whose field name matches no field) ends the export at
// that step: both objects are released, no message is shown, nothing after
// it runs (the workbook is saved only if step 17 was reached and succeeded),
// and the base::Exception is rethrown for the caller's standard error box.
//
// Progress: after each data row, `progress(rowsDone, N)` is called when
// given; returning false cancels: App.Quit is called, both objects are
// released, nothing is saved, no message is shown (Cancelled). The record
// the walk reached stays current.
//
// The table stays attached to whatever listens to it: each First and Next
// runs its after-scroll handler as a navigation command would. The walk
// moves the current record and leaves it on the last record.
// Single-threaded: call on the thread that owns the table.
#pragma once

#include <functional>
#include <string>

#include "base/MessageIcon.h"
#include "transfer/GridDescription.h"

namespace data {
class Table;
}  // namespace data

namespace transfer {

// Message box flags, as the application's MessageBox takes them.
using base::kIconError;
using base::kIconInformation;
using base::kIconWarning;

inline constexpr char kHintCaption[] = "提示";
inline constexpr char kNoFileNameText[] = "导出的文件名不能为空！";
inline constexpr char kStartFailedText[] = "启动 Excel 出错, 可能是没有安装Excel.";
inline constexpr char kFinishedText[] = "导出为Execl表结束!";

// Shows one message box: text, caption, flags (UTF-8 texts).
using MessageSink =
    std::function<void(const std::string& text, const std::string& caption, int flags)>;

// Rows written so far and rows in all; false cancels the export.
using ProgressCallback = std::function<bool(int rowsDone, int rowsTotal)>;

enum class ExportOutcome { NotOpen, StartFailed, Completed, Cancelled };

ExportOutcome ExportGridToExcel(const GridDescription& grid, data::Table& table,
                                const std::string& fileName, const MessageSink& messages,
                                const ProgressCallback& progress = {});

// What the export command does without a file name: shows
// kNoFileNameText ("提示", error icon).
void ReportMissingFileName(const MessageSink& messages);

}  // namespace transfer
