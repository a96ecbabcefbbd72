// Test support: reading saved workbooks back with programs that did not
// write them.
//
// DumpWorkbook runs dump_workbook.py with Debian's own python3 (xlrd for
// .xls, openpyxl for .xlsx) and returns its lines (see that script for the
// format); ExpectedCell builds the line a cell should give. ConvertToCsv has
// LibreOffice (headless, with a private profile) convert a workbook to UTF-8
// CSV and returns its rows. Failures of the readers are reported as test
// failures. The scratch folder and file helpers are the shared ones.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TestSupport.h"

namespace testsupport {

using ScopedTempDir = ScratchDir;

// Runs a shell command and returns its standard output; `status` gets the
// exit status.
std::string RunCommand(const std::string& command, int* status);

std::vector<std::string> DumpWorkbook(const std::string& path);

// A text as Python's json.dumps(text, ensure_ascii=False) writes it.
std::string JsonText(std::string_view utf8);

struct CellLook {
  std::string fontName;
  int fontSize;
  std::string fill = "none";  // "C0C0C0/auto" for the title fill
};

// The dump line of one cell (0-based row and column); no text = a blank cell.
std::string ExpectedCell(int row, int column, const std::optional<std::string>& text,
                         const CellLook& look);

// LibreOffice's CSV of the first sheet, as rows of fields.
std::vector<std::vector<std::string>> ConvertToCsv(const std::string& workbook,
                                                   const std::string& workDir);


}  // namespace testsupport
