// The Excel workbook (.xlsx) writer, through libxlsxwriter in its
// constant-memory mode: rows are handed over in order and written out one
// at a time, texts as inline strings, so the writer itself holds one row.
//
// Every written cell carries one format with the sheet font; filled cells
// add a solid pattern in the fill's palette colour (and the pattern colour
// when it is not automatic). A literal "_xHHHH_" in a text is escaped so
// that Excel reads it back as written; control characters are escaped by
// libxlsxwriter. The finished file is checked part by part (XlsxCheck.h),
// since the library itself misses failed writes to its scratch files.
//
// REQUIRES: the sheet fits the format (CheckFitsFormat). Creates or
// truncates `path` and throws base::Exception(IO) naming `pathForErrors` when
// the library reports an error; the file is then incomplete. Not thread-safe.
#pragma once

#include <string>

#include "automation/SheetModel.h"

namespace automation {

void WriteXlsx(const SheetModel& sheet, const std::string& sheetName, const std::string& path,
               const std::string& pathForErrors);

// The text as it must be stored so that an Office Open XML reader decodes
// it back to `text`: every "_xHHHH_" gets its underscore escaped.
std::string EscapeOoxmlText(std::string_view text);

}  // namespace automation
