// Workbooks saved by the spreadsheet server, read back by independent
// readers: xlrd for .xls, openpyxl for .xlsx, LibreOffice for CSV.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "WorkbookReaders.h"
#include "automation/Registry.h"
#include "automation/SheetModel.h"
#include "automation/WorkbookFile.h"
#include "base/Exception.h"

namespace {

using automation::CreateOleObject;
using automation::Variant;
using testsupport::CellLook;
using testsupport::DumpWorkbook;
using testsupport::ExpectedCell;
using testsupport::ScopedTempDir;

// A sheet as the grid export builds it: sheet font, widths, title row with
// the grey fill, data rows.
struct SheetSpec {
  std::string fontName = "宋体";
  int fontSize = 9;
  std::vector<int> widths;                      // characters per column
  std::vector<std::string> titles;              // row 1
  std::vector<std::vector<std::string>> rows;   // rows 2..
};

Variant BuildWorkbook(const SheetSpec& spec, Variant* sheetOut = nullptr) {
  Variant app = CreateOleObject("Excel.Application");
  app.Set("Visible", false);
  app.Get("Workbooks").Call("Add", {1});
  Variant sheet = app.Get("ActiveWorkbook").Get("Sheets", {1});
  sheet.Procedure("Select");
  sheet.Get("Cells").Procedure("Select");
  app.Get("Selection").Get("Font").Set("Size", spec.fontSize);
  app.Get("Selection").Get("Font").Set("Name", spec.fontName);
  app.Get("Selection").Get("Font").Set("FontStyle", "常规");
  sheet.Get("Cells", {1, 1}).Procedure("Select");
  for (size_t c = 0; c < spec.widths.size(); ++c) {
    app.Get("Columns", {static_cast<int>(c + 1)}).Set("ColumnWidth", spec.widths[c]);
  }
  for (size_t c = 0; c < spec.titles.size(); ++c) {
    const int col = static_cast<int>(c + 1);
    app.Get("Rows", {1}).Set("RowHeight", 20);
    sheet.Get("Cells", {1, col}).Set("Value", spec.titles[c]);
    Variant interior = sheet.Get("Cells", {1, col}).Get("Interior");
    interior.Set("ColorIndex", 15);
    interior.Set("Pattern", 1);
    interior.Set("PatternColorIndex", -4105);
  }
  for (size_t r = 0; r < spec.rows.size(); ++r) {
    const int row = static_cast<int>(r + 2);
    app.Get("Rows", {row}).Set("RowHeight", 16);
    for (size_t c = 0; c < spec.rows[r].size(); ++c) {
      sheet.Get("Cells", {row, static_cast<int>(c + 1)}).Set("Value", spec.rows[r][c]);
    }
  }
  if (sheetOut) *sheetOut = sheet;
  return app;
}

void Save(const Variant& app, const std::string& path) {
  app.Get("ActiveWorkbook").Call("SaveAs", {path});
}

// What the readers should report for the spec.
std::vector<std::string> ExpectedDump(const SheetSpec& spec) {
  std::vector<std::string> lines = {"sheets 1 \"Sheet1\""};
  for (size_t c = 0; c < spec.widths.size(); ++c) {
    lines.push_back("col " + std::to_string(c) + " width " +
                    std::to_string(automation::ColumnWidthUnits(spec.widths[c])) + " hidden 0");
  }
  lines.push_back("row 0 height 400 custom 1");
  for (size_t r = 0; r < spec.rows.size(); ++r) {
    lines.push_back("row " + std::to_string(r + 1) + " height 320 custom 1");
  }
  CellLook title{spec.fontName, spec.fontSize, "C0C0C0/auto"};
  CellLook data{spec.fontName, spec.fontSize};
  for (size_t c = 0; c < spec.titles.size(); ++c) {
    const std::string& t = spec.titles[c];
    lines.push_back(ExpectedCell(0, static_cast<int>(c),
                                 t.empty() ? std::nullopt : std::optional<std::string>(t), title));
  }
  for (size_t r = 0; r < spec.rows.size(); ++r) {
    for (size_t c = 0; c < spec.rows[r].size(); ++c) {
      const std::string& t = spec.rows[r][c];
      lines.push_back(ExpectedCell(static_cast<int>(r + 1), static_cast<int>(c),
                                   t.empty() ? std::nullopt : std::optional<std::string>(t),
                                   data));
    }
  }
  return lines;
}

// The .xls dump ends with the shared-string index check.
std::vector<std::string> WithoutExtSst(std::vector<std::string> lines, bool xls) {
  if (xls) {
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) {
      EXPECT_EQ(lines.back(), "extsst ok");
      lines.pop_back();
    }
  }
  return lines;
}

SheetSpec SmallChineseSheet() {
  SheetSpec spec;
  spec.widths = {9, 14, 0};
  spec.titles = {"编号", "名称 Name", ""};
  spec.rows = {{"1", "图片一", "a\"b\\c"}, {"2", "", "tab\there\nline"}, {"", "Umsätze €", "😀 surrogate"}};
  return spec;
}

class WorkbookFormats : public ::testing::TestWithParam<const char*> {};

TEST_P(WorkbookFormats, SmallSheetReadsBackExactly) {
  ScopedTempDir dir;
  const std::string path = dir.File(std::string("small") + GetParam());
  const bool xls = automation::FormatForFileName(path) == automation::WorkbookFormat::Xls;
  SheetSpec spec = SmallChineseSheet();
  Save(BuildWorkbook(spec), path);
  std::vector<std::string> expected = ExpectedDump(spec);
  // A zero width hides the column in both formats.
  expected[3] = "col 2 width 0 hidden " + std::string(xls ? "1" : "0");
  EXPECT_EQ(WithoutExtSst(DumpWorkbook(path), xls), expected);
  // Nothing else is left in the folder (no temporary file).
  EXPECT_EQ(dir.Names(), std::vector<std::string>{std::string("small") + GetParam()});
}

TEST_P(WorkbookFormats, LongTextsAcrossRecordBoundariesReadBackExactly) {
  // Long and many strings push the .xls shared-string table over several
  // CONTINUE records, split inside characters (two-byte units, surrogate
  // pairs) and between strings.
  ScopedTempDir dir;
  const std::string path = dir.File(std::string("long") + GetParam());
  const bool xls = automation::FormatForFileName(path) == automation::WorkbookFormat::Xls;
  SheetSpec spec;
  spec.fontName = "Arial";
  spec.fontSize = 10;
  spec.widths = {20, 20};
  spec.titles = {"A", "B"};
  std::string cjk;
  for (int i = 0; i < 5000; ++i) cjk += (i % 7 == 0) ? "😀" : "汉";
  std::string ascii(3000, 'x');
  std::string full(32767, 'y');
  spec.rows.push_back({cjk, ascii});
  spec.rows.push_back({full, "short"});
  for (int i = 0; i < 1500; ++i) {
    spec.rows.push_back({"行 " + std::to_string(i), std::string(static_cast<size_t>(i % 40), 'z')});
  }
  Save(BuildWorkbook(spec), path);
  EXPECT_EQ(WithoutExtSst(DumpWorkbook(path), xls), ExpectedDump(spec));
}

INSTANTIATE_TEST_SUITE_P(Both, WorkbookFormats, ::testing::Values(".xls", ".XLS", ".xlsx", ".XlSx"));

TEST(XlsContainer, StreamSizesAroundTheMiniStreamCutoffAllRead) {
  // The Workbook stream of a tiny sheet is far below 4096 bytes; growing
  // sheets cross it. Every size must read back.
  ScopedTempDir dir;
  for (int rows : {0, 1, 40, 60, 80, 120}) {
    SCOPED_TRACE(rows);
    SheetSpec spec;
    spec.widths = {8};
    spec.titles = {"T"};
    for (int r = 0; r < rows; ++r) spec.rows.push_back({"v" + std::to_string(r)});
    const std::string path = dir.File("cut" + std::to_string(rows) + ".xls");
    Save(BuildWorkbook(spec), path);
    EXPECT_EQ(WithoutExtSst(DumpWorkbook(path), true), ExpectedDump(spec));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size % 512, 0);
  }
}

TEST(XlsContainer, FullHeightSheetNeedsDifatSectorsAndReadsBack) {
  // 65,536 rows (the title and 65,535 data rows) make a stream of more than
  // 109 FAT sectors' worth, so the FAT is listed through DIFAT sectors.
  ScopedTempDir dir;
  const std::string path = dir.File("tall.xls");
  Variant app = CreateOleObject("Excel.Application");
  app.Get("Workbooks").Call("Add", {1});
  Variant sheet = app.Get("ActiveWorkbook").Get("Sheets", {1});
  for (int r = 1; r <= 65536; ++r) {
    for (int c = 1; c <= 4; ++c) {
      sheet.Get("Cells", {r, c}).Set("Value", "r" + std::to_string(r) + "c" + std::to_string(c));
    }
  }
  Save(app, path);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 109 * 128 * 512);

  int status = 0;
  std::string out = testsupport::RunCommand(
      "/usr/bin/python3 -c \"import xlrd,sys; s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0);"
      " print(s.nrows, s.ncols, s.cell_value(0,0), s.cell_value(65535,3), s.cell_value(40000,1))\" '" +
          path + "' 2>&1",
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "65536 4 r1c1 r65536c4 r40001c2\n");
}

TEST(XlsWithLibreOffice, CsvHoldsEveryText) {
  ScopedTempDir dir;
  const std::string path = dir.File("查询结果.XLS");
  SheetSpec spec = SmallChineseSheet();
  Save(BuildWorkbook(spec), path);
  std::vector<std::vector<std::string>> expected = {spec.titles};
  for (const auto& row : spec.rows) expected.push_back(row);
  EXPECT_EQ(testsupport::ConvertToCsv(path, dir.Path()), expected);
}

}  // namespace
