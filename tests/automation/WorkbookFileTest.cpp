// Workbooks saved by the spreadsheet server, read back by independent
// readers: xlrd for .xls, openpyxl for .xlsx, LibreOffice for CSV.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "WorkbookReaders.h"
#include "automation/Registry.h"
#include "automation/SheetModel.h"
#include "automation/WorkbookFile.h"
#include "automation/XlsWriter.h"
#include "automation/XlsxCheck.h"
#include "base/Exception.h"
#include "base/FileIo.h"

namespace {

using automation::CreateOleObject;
using automation::Variant;
using testsupport::CellLook;
using testsupport::DumpWorkbook;
using testsupport::ExpectedCell;
using testsupport::ScopedTempDir;

// A sheet as the grid export builds it: sheet font, widths, title row with
// the grey fill, data rows.
struct SheetPlan {
  std::string fontName = "宋体";
  int fontSize = 9;
  std::vector<int> widths;                      // characters per column
  std::vector<std::string> titles;              // row 1
  std::vector<std::vector<std::string>> rows;   // rows 2..
};

Variant BuildWorkbook(const SheetPlan& plan, Variant* sheetOut = nullptr) {
  Variant app = CreateOleObject("Excel.Application");
  app.Set("Visible", false);
  app.Get("Workbooks").Call("Add", {1});
  Variant sheet = app.Get("ActiveWorkbook").Get("Sheets", {1});
  sheet.Procedure("Select");
  sheet.Get("Cells").Procedure("Select");
  app.Get("Selection").Get("Font").Set("Size", plan.fontSize);
  app.Get("Selection").Get("Font").Set("Name", plan.fontName);
  app.Get("Selection").Get("Font").Set("FontStyle", "常规");
  sheet.Get("Cells", {1, 1}).Procedure("Select");
  for (size_t c = 0; c < plan.widths.size(); ++c) {
    app.Get("Columns", {static_cast<int>(c + 1)}).Set("ColumnWidth", plan.widths[c]);
  }
  for (size_t c = 0; c < plan.titles.size(); ++c) {
    const int col = static_cast<int>(c + 1);
    app.Get("Rows", {1}).Set("RowHeight", 20);
    sheet.Get("Cells", {1, col}).Set("Value", plan.titles[c]);
    Variant interior = sheet.Get("Cells", {1, col}).Get("Interior");
    interior.Set("ColorIndex", 15);
    interior.Set("Pattern", 1);
    interior.Set("PatternColorIndex", -4105);
  }
  for (size_t r = 0; r < plan.rows.size(); ++r) {
    const int row = static_cast<int>(r + 2);
    app.Get("Rows", {row}).Set("RowHeight", 16);
    for (size_t c = 0; c < plan.rows[r].size(); ++c) {
      sheet.Get("Cells", {row, static_cast<int>(c + 1)}).Set("Value", plan.rows[r][c]);
    }
  }
  if (sheetOut) *sheetOut = sheet;
  return app;
}

void Save(const Variant& app, const std::string& path) {
  app.Get("ActiveWorkbook").Call("SaveAs", {path});
}

// What the readers should report for the plan.
std::vector<std::string> ExpectedDump(const SheetPlan& plan) {
  std::vector<std::string> lines = {"sheets 1 \"Sheet1\""};
  for (size_t c = 0; c < plan.widths.size(); ++c) {
    lines.push_back("col " + std::to_string(c) + " width " +
                    std::to_string(automation::ColumnWidthUnits(plan.widths[c])) + " hidden 0");
  }
  lines.push_back("row 0 height 400 custom 1");
  for (size_t r = 0; r < plan.rows.size(); ++r) {
    lines.push_back("row " + std::to_string(r + 1) + " height 320 custom 1");
  }
  CellLook title{plan.fontName, plan.fontSize, "C0C0C0/auto"};
  CellLook data{plan.fontName, plan.fontSize};
  for (size_t c = 0; c < plan.titles.size(); ++c) {
    const std::string& t = plan.titles[c];
    lines.push_back(ExpectedCell(0, static_cast<int>(c),
                                 t.empty() ? std::nullopt : std::optional<std::string>(t), title));
  }
  for (size_t r = 0; r < plan.rows.size(); ++r) {
    for (size_t c = 0; c < plan.rows[r].size(); ++c) {
      const std::string& t = plan.rows[r][c];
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

SheetPlan SmallChineseSheet() {
  SheetPlan plan;
  plan.widths = {9, 14, 0};
  plan.titles = {"编号", "名称 Name", ""};
  plan.rows = {{"1", "图片一", "a\"b\\c"}, {"2", "", "tab\there\nline"}, {"", "Umsätze €", "😀 surrogate"}};
  return plan;
}

class WorkbookFormats : public ::testing::TestWithParam<const char*> {};

TEST_P(WorkbookFormats, SmallSheetReadsBackExactly) {
  ScopedTempDir dir;
  const std::string path = dir.File(std::string("small") + GetParam());
  const bool xls = automation::FormatForFileName(path) == automation::WorkbookFormat::Xls;
  SheetPlan plan = SmallChineseSheet();
  Save(BuildWorkbook(plan), path);
  std::vector<std::string> expected = ExpectedDump(plan);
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
  SheetPlan plan;
  plan.fontName = "Arial";
  plan.fontSize = 10;
  plan.widths = {20, 20};
  plan.titles = {"A", "B"};
  std::string cjk;
  for (int i = 0; i < 5000; ++i) cjk += (i % 7 == 0) ? "😀" : "汉";
  std::string ascii(3000, 'x');
  std::string full(32767, 'y');
  plan.rows.push_back({cjk, ascii});
  plan.rows.push_back({full, "short"});
  for (int i = 0; i < 1500; ++i) {
    plan.rows.push_back({"行 " + std::to_string(i), std::string(static_cast<size_t>(i % 40), 'z')});
  }
  Save(BuildWorkbook(plan), path);
  EXPECT_EQ(WithoutExtSst(DumpWorkbook(path), xls), ExpectedDump(plan));
}

INSTANTIATE_TEST_SUITE_P(Both, WorkbookFormats, ::testing::Values(".xls", ".XLS", ".xlsx", ".XlSx"));

// More cells than the sheet holds in memory (SheetModel::kSpillCells): the
// rows written first are read back from the sheet's scratch file by the
// writers, and both formats still read back cell for cell.
TEST(WorkbookRows, SheetLargerThanItsMemoryReadsBackExactly) {
  SheetPlan plan;
  plan.widths.assign(10, 8);
  for (int c = 0; c < 10; ++c) plan.titles.push_back("列" + std::to_string(c));
  const size_t rows = automation::SheetModel::kSpillCells / 10 + 200;
  for (size_t r = 0; r < rows; ++r) {
    std::vector<std::string> row;
    for (size_t c = 0; c < 10; ++c) {
      // Repeated texts (shared once in the .xls string table), blanks, and
      // texts of their own.
      row.push_back(c == 3 ? "城市" + std::to_string(r % 97) : (r + c) % 13 == 0 ? "" : "值 " + std::to_string(r * 10 + c));
    }
    plan.rows.push_back(std::move(row));
  }
  for (const char* extension : {".xls", ".xlsx"}) {
    ScopedTempDir dir;
    const std::string path = dir.File(std::string("rows") + extension);
    Save(BuildWorkbook(plan), path);
    EXPECT_EQ(WithoutExtSst(DumpWorkbook(path), std::string(extension) == ".xls"), ExpectedDump(plan)) << extension;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{std::string("rows") + extension});
  }
}

// The sheet of a plan built straight into a model, as the server builds it.
void FillModel(const SheetPlan& plan, automation::SheetModel& model) {
  model.SetFont({plan.fontName, plan.fontSize, false, false});
  for (size_t c = 0; c < plan.widths.size(); ++c) model.SetColumnWidth(static_cast<std::uint32_t>(c + 1), plan.widths[c]);
  automation::CellFill grey{15, automation::kPatternSolid, automation::kColorIndexAutomatic};
  model.SetRowHeight(1, 20);
  for (size_t c = 0; c < plan.titles.size(); ++c) {
    model.SetText(1, static_cast<std::uint32_t>(c + 1), plan.titles[c]);
    model.SetFill(1, static_cast<std::uint32_t>(c + 1), grey);
  }
  for (size_t r = 0; r < plan.rows.size(); ++r) {
    const auto row = static_cast<std::uint32_t>(r + 2);
    model.SetRowHeight(row, 16);
    for (size_t c = 0; c < plan.rows[r].size(); ++c) model.SetText(row, static_cast<std::uint32_t>(c + 1), plan.rows[r][c]);
  }
}

// Past its memory budget the .xls string table stops sharing texts (every
// text not yet in it gets an entry of its own, from a scratch file); the
// workbook reads back the same, only larger.
TEST(WorkbookRows, XlsStringTablePastItsBudgetReadsBackTheSame) {
  SheetPlan plan;
  plan.widths = {10, 10};
  plan.titles = {"城市", "编号"};
  for (int r = 0; r < 3000; ++r) plan.rows.push_back({"城市" + std::to_string(r % 50), std::to_string(r)});
  automation::SheetModel model;
  FillModel(plan, model);
  ScopedTempDir dir;
  std::vector<long long> sizes;
  for (size_t budget : {automation::kXlsSharedTextBudget, size_t{0}}) {
    const std::string path = dir.File("budget" + std::to_string(budget) + ".xls");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    automation::WriteXls(model, "Sheet1", fd, path, budget);
    struct stat st {};
    ::fstat(fd, &st);
    sizes.push_back(st.st_size);
    ::close(fd);
    EXPECT_EQ(WithoutExtSst(DumpWorkbook(path), true), ExpectedDump(plan)) << budget;
  }
  EXPECT_GT(sizes[1], sizes[0]);  // the repeated cities stored again
}

TEST(XlsContainer, StreamSizesAroundTheMiniStreamCutoffAllRead) {
  // The Workbook stream of a tiny sheet is far below 4096 bytes; growing
  // sheets cross it. Every size must read back.
  ScopedTempDir dir;
  for (int rows : {0, 1, 40, 60, 80, 120}) {
    SCOPED_TRACE(rows);
    SheetPlan plan;
    plan.widths = {8};
    plan.titles = {"T"};
    for (int r = 0; r < rows; ++r) plan.rows.push_back({"v" + std::to_string(r)});
    const std::string path = dir.File("cut" + std::to_string(rows) + ".xls");
    Save(BuildWorkbook(plan), path);
    EXPECT_EQ(WithoutExtSst(DumpWorkbook(path), true), ExpectedDump(plan));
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
  SheetPlan plan = SmallChineseSheet();
  Save(BuildWorkbook(plan), path);
  std::vector<std::vector<std::string>> expected = {plan.titles};
  for (const auto& row : plan.rows) expected.push_back(row);
  EXPECT_EQ(testsupport::ConvertToCsv(path, dir.Path()), expected);
}

// SaveAs refuses what the format cannot hold before writing, and replaces an
// existing file only with a complete one.
// A new workbook with "new" in A1.
struct Book {
  Book() : app(CreateOleObject("Excel.Application")) {
    app.Get("Workbooks").Call("Add", {1});
    sheet = app.Get("ActiveWorkbook").Get("Sheets", {1});
    sheet.Get("Cells", {1, 1}).Set("Value", "new");
  }
  Variant app;
  Variant sheet;
};

base::Exception SaveError(const Variant& app, const std::string& path) {
  try {
    Save(app, path);
  } catch (const base::Exception& e) {
    return e;
  }
  ADD_FAILURE() << "saved " << path;
  return base::Exception("");
}

class SaveAs : public ::testing::Test {
 protected:
  base::Exception SaveError(const std::string& path) { return ::SaveError(book_.app, path); }

  ScopedTempDir dir_;
  Book book_;
  const Variant& app_ = book_.app;
  const Variant& sheet_ = book_.sheet;
};

TEST_F(SaveAs, FormatLimitsRefuseBeforeWritingAndKeepTheOldFile) {
  struct Case {
    const char* file;
    int row, column;
    const char* message;
  };
  const Case cases[] = {
      {"rows.xls", 65537, 1,
       "工作表有 65,537 行，超过了Excel 97-2003 工作簿（.xls）每张工作表最多 65,536 行的上限；"
       "请改用以 .xlsx 结尾的文件名保存为 Excel 工作簿"},
      {"cols.XLS", 1, 257,
       "工作表有 257 列，超过了Excel 97-2003 工作簿（.xls）每张工作表最多 256 列的上限；"
       "请改用以 .xlsx 结尾的文件名保存为 Excel 工作簿"},
      {"rows.xlsx", 1048577, 1,
       "工作表有 1,048,577 行，超过了Excel 工作簿（.xlsx）每张工作表最多 1,048,576 行的上限"},
      {"cols.xlsx", 1, 16385,
       "工作表有 16,385 列，超过了Excel 工作簿（.xlsx）每张工作表最多 16,384 列的上限"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Book fresh;  // a workbook of its own for each case
    fresh.sheet.Get("Cells", {c.row, c.column}).Set("Value", "past the edge");
    const std::string path = dir_.File(c.file);
    testsupport::WriteFile(path, "old workbook");
    base::Exception e = ::SaveError(fresh.app, path);
    EXPECT_EQ(e.Kind(), base::ErrorKind::Range);
    EXPECT_EQ(e.Message(), c.message);
    EXPECT_EQ(testsupport::ReadFile(path), "old workbook");
  }
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"cols.XLS", "cols.xlsx", "rows.xls", "rows.xlsx"}));
  // Without anything past the edge the same file names save.
  sheet_.Get("Cells", {65536, 256}).Set("Value", "corner");
  Save(app_, dir_.File("rows.xls"));
  int status = 0;
  std::string out = testsupport::RunCommand(
      "/usr/bin/python3 -c \"import xlrd,sys; s=xlrd.open_workbook(sys.argv[1], ragged_rows=True)"
      ".sheet_by_index(0); print(s.nrows, s.row_len(65535), s.cell_value(65535, 255))\" '" +
          dir_.File("rows.xls") + "' 2>&1",
      &status);
  EXPECT_EQ(out, "65536 256 corner\n");
}

TEST_F(SaveAs, AnExistingFileIsReplacedWholeWithItsPermissions) {
  for (const char* name : {"book.xls", "book.xlsx"}) {
    SCOPED_TRACE(name);
    const std::string path = dir_.File(name);
    testsupport::WriteFile(path, std::string(200000, 'o'));  // longer than the new one
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    Save(app_, path);
    std::vector<std::string> dump = DumpWorkbook(path);
    ASSERT_GE(dump.size(), 1u);
    EXPECT_NE(std::find(dump.begin(), dump.end(),
                        ExpectedCell(0, 0, std::string("new"), CellLook{"宋体", 12})),
              dump.end());
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"book.xls", "book.xlsx"}));
}

TEST(SaveAsFailure, AWriteThatFailsHalfwayLeavesTheOldFileAsItWas) {
  // A file-size limit makes writes fail once a file passes 64 KiB. With
  // repetitive texts the .xlsx zip stays small and only the library's
  // scratch file of the sheet is cut short; with varied texts the workbook
  // file itself fails too.
  struct Case {
    const char* name;
    bool varied;
  };
  const Case cases[] = {{"plain.xls", false}, {"plain.xlsx", false},
                        {"varied.xls", true}, {"varied.xlsx", true}};
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ScopedTempDir dir;
  std::uint32_t seed = 12345;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Book book;
    for (int r = 1; r <= 3000; ++r) {
      for (int col = 1; col <= 5; ++col) {
        seed = seed * 1103515245u + 12345u;
        std::string text = c.varied ? std::to_string(seed) + std::to_string(seed >> 7) : "cell";
        book.sheet.Get("Cells", {r, col}).Set("Value", text);
      }
    }
    const std::string path = dir.File(c.name);
    testsupport::WriteFile(path, "the old workbook");
    struct rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    base::Exception e = SaveError(book.app, path);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(e.Kind(), base::ErrorKind::IO);
    EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
    EXPECT_EQ(testsupport::ReadFile(path), "the old workbook");
    // Without the limit the same save goes through.
    Save(book.app, path);
    EXPECT_NE(testsupport::ReadFile(path), "the old workbook");
  }
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"plain.xls", "plain.xlsx", "varied.xls", "varied.xlsx"}));
}

// The Nth write or sync of a save fails (the file door's fault seam): the
// save reports it, naming the file, the old workbook stays whole and no
// scratch file is left. The last step, the folder's sync after the rename,
// is the one that is not reported: the new workbook is whole by then.
TEST(SaveAsFailure, AFailedWriteOrSyncAtEachStepLeavesTheOldFileWhole) {
  ScopedTempDir dir;
  Book book;
  for (int r = 1; r <= 300; ++r) book.sheet.Get("Cells", {r, 1}).Set("Value", "row " + std::to_string(r));
  for (const char* name : {"book.xls", "book.xlsx"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    base::FileFault far;
    far.steps = base::kFileWrite | base::kFileSync;
    far.nth = std::int64_t(1) << 40;
    far.error = EIO;
    base::ArmFileFaultForTesting(far);
    Save(book.app, path);
    const std::int64_t total = base::FileStepsForTesting();
    base::DisarmFileFaultForTesting();
    const std::vector<std::string> saved = DumpWorkbook(path);
    ASSERT_GE(total, 2);
    for (std::int64_t n = 1; n <= total + 1; ++n) {
      SCOPED_TRACE("step " + std::to_string(n) + " of " + std::to_string(total) + " fails");
      testsupport::WriteFile(path, "the old workbook");
      base::FileFault fault = far;
      fault.nth = n;
      fault.error = n % 2 ? ENOSPC : EIO;
      base::ArmFileFaultForTesting(fault);
      std::optional<base::Exception> error;
      try {
        Save(book.app, path);
      } catch (const base::Exception& e) {
        error = e;
      }
      base::DisarmFileFaultForTesting();
      EXPECT_EQ(error.has_value(), n < total);
      if (error) {
        EXPECT_EQ(error->Kind(), base::ErrorKind::IO);
        // The writer's words for a write, the save's for the rest; the
        // file named is the workbook, never the scratch file.
        EXPECT_TRUE(error->Message() == "无法写入文件“" + path + "”" ||
                    error->Message() == "无法保存文件“" + path + "”")
            << error->Message();
        EXPECT_EQ(error->Detail(), std::strerror(fault.error));
        EXPECT_EQ(testsupport::ReadFile(path), "the old workbook");
      } else {
        EXPECT_TRUE(DumpWorkbook(path) == saved) << "not the new workbook";
      }
      EXPECT_EQ(dir.Names().size(), std::string(name) == "book.xls" ? 1u : 2u) << "a scratch file was left";
    }
  }
}

// The check after a save reads the file a window at a time: a sheet part
// whose compressed data spans several windows passes whole, and fails when
// bytes in a later window are spoilt or the file is cut short.
TEST(XlsxCheck, APartAcrossReadWindowsPassesWholeAndFailsSpoilt) {
  Book book;
  std::uint32_t seed = 777;
  for (int r = 1; r <= 9000; ++r) {
    for (int col = 1; col <= 5; ++col) {
      seed = seed * 1103515245u + 12345u;
      book.sheet.Get("Cells", {r, col}).Set("Value", std::to_string(seed) + std::to_string(seed >> 9));
    }
  }
  ScopedTempDir dir;
  const std::string path = dir.File("big.xlsx");
  Save(book.app, path);
  const std::string whole = testsupport::ReadFile(path);
  ASSERT_GT(whole.size(), 600u * 1024);  // the sheet's part spans three windows of 256 KiB
  EXPECT_NO_THROW(automation::CheckXlsxComplete(path, "big.xlsx"));

  std::string spoilt = whole;
  std::fill(spoilt.begin() + 520 * 1024, spoilt.begin() + 524 * 1024, '\0');
  std::string cut = whole.substr(0, whole.size() - 100);
  for (const std::string* bytes : {&spoilt, &cut}) {
    const std::string bad = dir.File("bad.xlsx");
    testsupport::WriteFile(bad, *bytes);
    try {
      automation::CheckXlsxComplete(bad, "坏.xlsx");
      ADD_FAILURE() << "passed a file of " << bytes->size() << " bytes";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::IO);
      EXPECT_NE(e.Message().find("坏.xlsx"), std::string::npos) << e.Message();
    }
  }
}

TEST_F(SaveAs, ALinkedFileIsReplacedAndTheLinkStays) {
  const std::string real = dir_.File("real.xls");
  const std::string link = dir_.File("link.xls");
  testsupport::WriteFile(real, "old");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  Save(app_, link);
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(testsupport::ReadFile(real), "old");
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"link.xls", "real.xls"}));
}

TEST_F(SaveAs, FilesThatCannotBeWrittenGiveAnErrorAndLeaveNothing) {
  std::vector<std::string> unwritable = {dir_.File("missing/a.xls"), dir_.File("missing/a.xlsx"),
                                         "/proc/self/a.xls", "/proc/self/a.xlsx"};
  const std::string folder = dir_.File("locked");
  ASSERT_EQ(::mkdir(folder.c_str(), 0500), 0);
  if (::access(folder.c_str(), W_OK) != 0) {  // not when running with every right
    unwritable.push_back(folder + "/a.xls");
    unwritable.push_back(folder + "/a.xlsx");
  }
  for (const std::string& path : unwritable) {
    SCOPED_TRACE(path);
    base::Exception e = SaveError(path);
    EXPECT_EQ(e.Kind(), base::ErrorKind::IO);
    EXPECT_EQ(e.Message(), "无法保存文件“" + path + "”");
    EXPECT_FALSE(e.Detail().empty());
  }
  EXPECT_EQ(SaveError(dir_.Path()).Kind(), base::ErrorKind::IO);  // a folder of that name
  EXPECT_EQ(SaveError("/dev/null").Message(), "无法保存文件“/dev/null”：同名的对象不是普通文件");
  // A name that is not UTF-8 is shown with U+FFFD in its place, never raw.
  const std::string notUtf8 = dir_.File("no such \xff folder/book.xlsx");
  EXPECT_EQ(SaveError(notUtf8).Message(),
            "无法保存文件“" + dir_.File("no such \xEF\xBF\xBD folder/book.xlsx") + "”");
  EXPECT_EQ(SaveError("").Kind(), base::ErrorKind::InvalidArgument);
  EXPECT_EQ(SaveError(dir_.File(std::string("a.xls\0.txt", 10))).Kind(),
            base::ErrorKind::InvalidArgument);
  ::chmod(folder.c_str(), 0700);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"locked"});
}

}  // namespace
