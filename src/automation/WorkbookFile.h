// Saving a worksheet as a workbook file: what SaveAs does.
//
// The name picks the format: a name ending in ".xlsx" (any case) is written
// as an Excel workbook (Office Open XML, through libxlsxwriter in its
// constant-memory mode); every other name, the default ".XLS" included, as
// an Excel 97-2003 workbook (BIFF8 records in a compound file).
//
// The file holds one worksheet and exactly what the model holds: the sheet
// font on every written cell, column widths, row heights, fills and texts.
// Column widths are characters as Excel's column-width box shows them: both
// formats store n characters as trunc((7n + 5) / 7 * 256) / 256 character
// units (a 7-pixel digit and 5 pixels of cell padding, as Excel and
// libxlsxwriter count), and width 0 as 0. Empty cells that were set (a text
// set to "", a fill on a cell without text) are written as blank cells so
// that they keep the font and the fill.
//
// Before anything is written the sheet is checked against the format:
// .xls holds at most 65,536 rows and 256 columns, .xlsx 1,048,576 rows and
// 16,384 columns; a larger sheet is refused with kind Range and a Chinese
// text that gives both figures and the way out, and no file is created.
//
// An existing file of that name is replaced whole: the workbook is written
// to a new file in the same folder and renamed over the old one only once
// it is complete and synced, so a failed save leaves the old file exactly as
// it was and no partial file behind. Failures throw base::Exception: kind
// InvalidArgument for an empty name or one with a zero byte, kind IO naming
// the file for a file that cannot be written.
// Not thread-safe (one save at a time per model).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/SheetModel.h"

namespace automation {

enum class WorkbookFormat { Xls, Xlsx };

struct FormatLimits {
  std::uint32_t rows;
  std::uint32_t columns;
};

WorkbookFormat FormatForFileName(std::string_view fileName);
FormatLimits LimitsOf(WorkbookFormat format);

// The stored width, in 1/256 of a character, of a column n characters wide.
int ColumnWidthUnits(int characters);

// Refuses a sheet the format cannot hold (kind Range), as SaveWorkbookFile
// does before writing.
void CheckFitsFormat(const SheetModel& sheet, WorkbookFormat format);

void SaveWorkbookFile(const SheetModel& sheet, const std::string& sheetName,
                      const std::string& fileName);

}  // namespace automation
