// The Excel 97-2003 workbook writer: one worksheet as BIFF8 records in a
// compound file.
//
// Records written, and nothing else: the workbook globals (BOF, the
// interface and protection records Excel writes, WINDOW1, four FONT records
// of the sheet font, the 16 built-in XFs, one XF per distinct fill, the
// Normal STYLE, BOUNDSHEET8, the shared string table with its EXTSST index,
// EOF) and the sheet (BOF, WSBOOL, DEFCOLWIDTH, COLINFO per sized column,
// DIMENSIONS, ROW and cell records in blocks of 32 rows, WINDOW2, EOF).
// Texts are UTF-16 in the shared string table (LABELSST cells); empty set
// cells are BLANK. Colours use the default palette (no PALETTE record): a
// fill with ColorIndex k is the pattern colour k + 7, PatternColorIndex
// automatic is the window-text colour 64.
//
// Memory stays bounded however large the sheet: its rows come from the
// sheet's cursor, and the shared string table holds each text once only
// while it fits `sharedTextBudget` bytes; further new texts then get an
// entry of their own in a scratch file (readers take a table that holds a
// text twice).
//
// REQUIRES: the sheet fits the format (CheckFitsFormat). Writes to `fd`
// (an empty file) and throws base::Exception(IO) naming `pathForErrors` when
// writing fails; the file is then incomplete. Not thread-safe.
#pragma once

#include <string>

#include "automation/SheetModel.h"

namespace automation {

inline constexpr size_t kXlsSharedTextBudget = size_t{32} << 20;

void WriteXls(const SheetModel& sheet, const std::string& sheetName, int fd,
              const std::string& pathForErrors, size_t sharedTextBudget = kXlsSharedTextBudget);

}  // namespace automation
