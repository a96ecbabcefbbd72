// The grid export against real SQLite tables the test creates, with the
// in-process spreadsheet server behind a recording proxy, and the saved
// workbooks read back by xlrd, openpyxl and LibreOffice.
#include "transfer/ExportGridToExcel.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TransferTestSupport.h"
#include "WorkbookReaders.h"
#include "automation/Recording.h"
#include "automation/Registry.h"
#include "automation/SpreadsheetServer.h"
#include "automation/WorkbookFile.h"
#include "base/Exception.h"
#include "base/TextCodec.h"
#include "data/Connection.h"
#include "data/Table.h"
#include "transfer/GridDescription.h"

namespace {

using transfer::ExportGridToExcel;
using transfer::ExportOutcome;
using transfer::GridColumn;
using transfer::GridDescription;

// An SQL string literal: a quote inside the text is doubled, so it's becomes 'it''s'.
std::string SqlText(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// An SQLite blob literal, which can carry zero bytes and invalid text: the bytes FF 41 81 become
// X'FF4181'.
std::string SqlBlob(const std::string& bytes) { return "X'" + testsupport::Hex(bytes) + "'"; }

// One call of the message sink, comparable as a whole so that a test can check text, caption and
// flags together.
struct Message {
  std::string text, caption;
  int flags;
  friend bool operator==(const Message&, const Message&) = default;
};

// Tests go through Exec, Open, RecordCalls and Export in that order. Open gives up the database
// handle that Exec uses and creates the table that Export uses, so all SQL has to run before Open.
// Server calls, cursor moves and messages go into one log, which lets a test check their order
// against each other.
class GridExport : public ::testing::Test {
 protected:
  // The path is built from dir_ and the database from the path, so these members must stay
  // declared in this order.
  GridExport() : dbPath_(dir_.File("grid.db")), db_(std::make_unique<transfer_test::SqliteDb>(dbPath_)) {}

  void Exec(const std::string& sql) { db_->Exec(sql); }

  // Opens `name` as ADOTable1 on a connection to the test database.
  data::Table& Open(const std::string& name) {
    db_.reset();  // the database is complete: let the provider have it
    connection_.SetConnectionString(transfer_test::JetConnectionString(dbPath_));
    connection_.Open();
    table_ = std::make_unique<data::Table>(&connection_);
    // Cursor moves are noted among the server calls, which shows between which cells the export
    // steps through the records.
    table_->SetAfterScroll([this] {
      log_->Note("after scroll " + std::to_string(table_->CurrentRow()));
    });
    table_->SetTableName(name);
    table_->Open();
    // Notes made while opening are dropped, so the log starts with the export.
    log_->Clear();
    return *table_;
  }

  // Puts a recording proxy in front of the real server.
  void RecordCalls() {
    // Later calls on this object are logged under the short name, as in "Sheet.Cells(1, 1)"; the
    // step that fetches it still shows the full path.
    log_->Alias("App.ActiveWorkbook.Sheets(1)", "Sheet");
    // Held in a member because the registration has to outlive this function and last through the
    // export.
    registration_ = std::make_unique<automation::ScopedServerRegistration>(
        "Excel.Application", [this]() -> std::shared_ptr<automation::Object> {
          ++created_;
          auto real = automation::CreateSpreadsheetApplication();
          // Only a weak reference is kept: a strong one would keep the server alive, and
          // app_.expired() could no longer show that the export released it.
          app_ = real;
          return automation::RecordCalls(real, "App", log_);
        });
  }

  // The message is kept for comparison and also noted in the log, where its place shows whether
  // the server was released before it appeared.
  transfer::MessageSink Sink() {
    return [this](const std::string& text, const std::string& caption, int flags) {
      messages_.push_back({text, caption, flags});
      log_->Note("message " + text);
    };
  }

  // Dereferences table_, so Open has to come first, even for a test that closes the table again.
  ExportOutcome Export(const GridDescription& grid, const std::string& file,
                       const transfer::ProgressCallback& progress = {}) {
    return ExportGridToExcel(grid, *table_, file, Sink(), progress);
  }

  const std::vector<std::string>& Lines() const { return log_->Lines(); }

  // Declared first and so destroyed last: the database, connection and table inside the folder are
  // gone before it is removed.
  testsupport::ScopedTempDir dir_;
  std::string dbPath_;
  std::unique_ptr<transfer_test::SqliteDb> db_;
  data::Connection connection_;
  std::unique_ptr<data::Table> table_;
  // Shared with the recording proxies, which write to the same log as the fixture.
  std::shared_ptr<automation::CallLog> log_ = std::make_shared<automation::CallLog>();
  std::unique_ptr<automation::ScopedServerRegistration> registration_;
  std::weak_ptr<automation::Object> app_;
  int created_ = 0;
  std::vector<Message> messages_;
};

// The calls of steps 3 to 11 for a sheet font.
std::vector<std::string> OpeningCalls(const std::string& fontName, int fontSize) {
  // Reads are part of the list. Selection and its Font are fetched anew before each of the three
  // settings, so an export that kept the Font object would no longer match.
  return {
      "set App.Visible = false",
      "get App.Workbooks",
      "call App.Workbooks.Add(1) -> result",
      "get App.ActiveWorkbook",
      "get App.ActiveWorkbook.Sheets(1)",
      "call Sheet.Select()",
      "get Sheet.Cells",
      "call Sheet.Cells.Select()",
      "get App.Selection",
      "get App.Selection.Font",
      "set App.Selection.Font.Size = " + std::to_string(fontSize),
      "get App.Selection",
      "get App.Selection.Font",
      "set App.Selection.Font.Name = \"" + fontName + "\"",
      "get App.Selection",
      "get App.Selection.Font",
      "set App.Selection.Font.FontStyle = \"常规\"",
      "get Sheet.Cells(1, 1)",
      "call Sheet.Cells(1, 1).Select()",
  };
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// The calls for one title cell, with c counted from 1. The row height is set again for each title,
// and the cell is fetched twice, once for its value and once for its fill.
std::vector<std::string> TitleCalls(int c, const std::string& title) {
  const std::string cell = "Sheet.Cells(1, " + std::to_string(c) + ")";
  return {
      "get App.Rows(1)",
      "set App.Rows(1).RowHeight = 20",
      "get " + cell,
      "set " + cell + ".Value = \"" + title + "\"",
      "get " + cell,
      "get " + cell + ".Interior",
      "set " + cell + ".Interior.ColorIndex = 15",
      "set " + cell + ".Interior.Pattern = 1",
      "set " + cell + ".Interior.PatternColorIndex = -4105",
  };
}

// The calls for one record, where r is the sheet row: titles take row 1, so the first record is in
// row 2. Unlike the titles, a data row has its height set once, before its cells.
std::vector<std::string> DataRowCalls(int r, const std::vector<std::string>& texts) {
  std::vector<std::string> lines = {"get App.Rows(" + std::to_string(r) + ")",
                                    "set App.Rows(" + std::to_string(r) + ").RowHeight = 16"};
  for (size_t c = 0; c < texts.size(); ++c) {
    // Texts are indexed from 0 and sheet columns from 1, so texts[0] belongs to column 1.
    const std::string cell =
        "Sheet.Cells(" + std::to_string(r) + ", " + std::to_string(c + 1) + ")";
    lines.push_back("get " + cell);
    lines.push_back("set " + cell + ".Value = \"" + texts[c] + "\"");
  }
  return lines;
}

TEST_F(GridExport, CallsFollowTheStepsInOrder) {
  Exec("CREATE TABLE pics (id INTEGER, name TEXT, data BLOB)");
  // The first blob is "AB", a zero byte and "C", and its cell text ends at the zero byte. The NULL
  // name and the empty blob both give an empty text.
  Exec("INSERT INTO pics VALUES (1, '图片一', X'41420043'), (2, NULL, X'')");
  data::Table& table = Open("pics");
  RecordCalls();
  GridDescription grid;
  grid.fontName = "宋体";
  grid.fontSize = 9;
  // The widths expected below are these divided by 7 and rounded down: 64 gives 9, 100 gives 14
  // and 6 gives 0. "NAME" has to find the column "name", so case must not matter in field names.
  grid.columns = {{"编号", 64, "id"}, {"名称", 100, "NAME"}, {"data", 6, "data"}};
  const std::string file = dir_.File("查询结果.XLS");

  EXPECT_EQ(Export(grid, file), ExportOutcome::Completed);

  std::vector<std::string> expected = OpeningCalls("宋体", 9);
  Append(expected, {"get App.Columns(1)", "set App.Columns(1).ColumnWidth = 9",
                    "get App.Columns(2)", "set App.Columns(2).ColumnWidth = 14",
                    "get App.Columns(3)", "set App.Columns(3).ColumnWidth = 0"});
  Append(expected, TitleCalls(1, "编号"));
  Append(expected, TitleCalls(2, "名称"));
  Append(expected, TitleCalls(3, "data"));
  expected.push_back("after scroll 0");  // First
  Append(expected, DataRowCalls(2, {"1", "图片一", "AB"}));
  expected.push_back("after scroll 1");
  Append(expected, DataRowCalls(3, {"2", "", ""}));
  expected.push_back("after scroll 1");  // the Next past the last record
  // The sheet is released before the application, and the message comes after both, when the
  // server is already gone.
  Append(expected, {"get App.ActiveWorkbook",
                    "call App.ActiveWorkbook.SaveAs(\"" + file + "\") -> result",
                    "call App.Quit() -> result", "release Sheet", "release App",
                    "message 导出为Execl表结束!"});
  // The whole log is compared, so an extra, missing or reordered call fails as well as a wrong
  // one.
  EXPECT_EQ(Lines(), expected);
  EXPECT_EQ(messages_, (std::vector<Message>{{"导出为Execl表结束!", "提示", 0x40}}));
  EXPECT_TRUE(app_.expired());
  EXPECT_TRUE(testsupport::FileExists(file));
  // Two records: the Next past the end leaves the cursor on the last one, index 1.
  EXPECT_EQ(table.CurrentRow(), 1u);
}

// A row is written before the end of the table is tested, so a table with no records still gets
// sheet row 2, with empty texts.
TEST_F(GridExport, EmptyTableWritesTitlesAndOneEmptyDataRow) {
  Exec("CREATE TABLE empty (a TEXT, b INTEGER)");
  data::Table& table = Open("empty");
  RecordCalls();
  GridDescription grid = transfer::DescribeTableAsGrid(table);
  const std::string file = dir_.File("empty.xls");

  EXPECT_EQ(Export(grid, file), ExportOutcome::Completed);

  // Fourteen lines reach back to the move to the first record: that move, six calls for the row
  // and its two cells, the Next, and six for saving, quitting, releasing and the message.
  std::vector<std::string> tail(Lines().end() - 14, Lines().end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "after scroll 0",  // First on the empty table
                      "get App.Rows(2)", "set App.Rows(2).RowHeight = 16",
                      "get Sheet.Cells(2, 1)", "set Sheet.Cells(2, 1).Value = \"\"",
                      "get Sheet.Cells(2, 2)", "set Sheet.Cells(2, 2).Value = \"\"",
                      "after scroll 0",  // Next: no record to move to
                      "get App.ActiveWorkbook",
                      "call App.ActiveWorkbook.SaveAs(\"" + file + "\") -> result",
                      "call App.Quit() -> result", "release Sheet", "release App",
                      "message 导出为Execl表结束!"}));
  testsupport::CellLook title{"MS Sans Serif", 8, "C0C0C0/auto"};
  testsupport::CellLook data{"MS Sans Serif", 8};
  // The dump counts rows and columns from 0 and gives heights in twentieths of a point: 20 becomes
  // 400 and 16 becomes 320. An empty text reads back as a cell with its font but no value.
  EXPECT_EQ(testsupport::DumpWorkbook(file),
            (std::vector<std::string>{
                "sheets 1 \"Sheet1\"",
                "col 0 width " + std::to_string(automation::ColumnWidthUnits(9)) + " hidden 0",
                "col 1 width " + std::to_string(automation::ColumnWidthUnits(9)) + " hidden 0",
                "row 0 height 400 custom 1",
                "row 1 height 320 custom 1",
                testsupport::ExpectedCell(0, 0, "a", title),
                testsupport::ExpectedCell(0, 1, "b", title),
                testsupport::ExpectedCell(1, 0, std::nullopt, data),
                testsupport::ExpectedCell(1, 1, std::nullopt, data),
                "extsst ok",
            }));
}

TEST_F(GridExport, CellTextsAreTheFieldsAsStringUpToTheFirstZeroByte) {
  // A text column may hold the 8-bit form itself (a database filled by a
  // program of code page 936): AsString hands those bytes on and the cell
  // shows their characters. Valid text, with or without a zero byte, raw
  // bytes and numbers take their own ways to the same rule.
  Exec("CREATE TABLE t (a TEXT, b BLOB, c REAL)");
  // B1ED and B8F1 are the two characters 表格 in code page 936. The blob holds the same four bytes,
  // then a zero byte that ends the text before the FF.
  Exec("INSERT INTO t VALUES (CAST(X'B1EDB8F1' AS TEXT), X'B1EDB8F100FF', 2.5)");
  // The text is "a", a zero byte and "bc", so only "a" is shown. In the blob, FF starts no valid
  // character and becomes U+FFFD, while the 41 after it stays "A".
  Exec("INSERT INTO t VALUES (CAST(X'61006263' AS TEXT), X'FF41', NULL)");
  data::Table& table = Open("t");
  RecordCalls();
  EXPECT_EQ(Export(transfer::DescribeTableAsGrid(table), dir_.File("texts.xls")),
            ExportOutcome::Completed);
  std::vector<std::string> values;
  for (const std::string& line : Lines()) {
    // Keeps the values of data cells only. The comma in the last test matters: without it, rows 10
    // and up would be taken for the title row too.
    if (line.rfind("set Sheet.Cells(", 0) == 0 && line.find(").Value = ") != std::string::npos &&
        line.rfind("set Sheet.Cells(1,", 0) != 0)
      values.push_back(line.substr(line.find(" = ") + 3));
  }
  EXPECT_EQ(values, (std::vector<std::string>{"\"表格\"", "\"表格\"", "\"2.5\"", "\"a\"",
                                              "\"\xEF\xBF\xBD" "A\"", "\"\""}));
}

TEST_F(GridExport, ClosedTableDoesNothing) {
  Exec("CREATE TABLE t (a TEXT)");
  data::Table& table = Open("t");
  // Described while the table is open, so the grid has its column and the result below can only
  // come from the closed table.
  GridDescription grid = transfer::DescribeTableAsGrid(table);
  table.Close();
  RecordCalls();
  const std::string file = dir_.File("closed.xls");

  EXPECT_EQ(Export(grid, file), ExportOutcome::NotOpen);

  // The table is checked before the server is asked for: not even a creation is attempted.
  EXPECT_EQ(created_, 0);
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(Lines().empty());
  EXPECT_FALSE(testsupport::FileExists(file));
}

TEST_F(GridExport, CreationFailureShowsTheStartMessageAndLeavesTheTableWhereItWas) {
  Exec("CREATE TABLE t (a TEXT)");
  Exec("INSERT INTO t VALUES ('x'), ('y'), ('z')");
  data::Table& table = Open("t");
  // Moves off the first record, so that an export which went to the first record before starting
  // the server would show in the row checked below. The note of this move is then cleared.
  table.MoveTo(1);
  log_->Clear();
  automation::ScopedCreationFailure failure;
  const std::string file = dir_.File("nostart.xls");

  EXPECT_EQ(Export(transfer::DescribeTableAsGrid(table), file), ExportOutcome::StartFailed);

  EXPECT_EQ(messages_,
            (std::vector<Message>{{"启动 Excel 出错, 可能是没有安装Excel.", "提示", 0x10}}));
  // The message is the only entry: no cursor move was noted either.
  EXPECT_EQ(Lines(), std::vector<std::string>{"message 启动 Excel 出错, 可能是没有安装Excel."});
  EXPECT_EQ(table.CurrentRow(), 1u);
  EXPECT_FALSE(testsupport::FileExists(file));
}

// A failure after the start ends the export at its step: the error reaches
// the caller, the objects are released, nothing later runs.
struct FailureCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  std::vector<GridColumn> columns;
  std::string failOn;                // a call the server refuses ("" = none)
  base::ErrorKind kind;
  std::string messagePart;           // in the error text
  std::string lastCall;              // the last call made
};

// Takes the parameter interface alone, since GridExport already brings in ::testing::Test and
// TestWithParam would bring it in a second time.
class GridExportFailure : public GridExport, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(GridExportFailure, EndsAtTheFailingStep) {
  const FailureCase& c = GetParam();
  Exec("CREATE TABLE t (a TEXT, b TEXT)");
  // The long text is one character over the 32,767 a cell can hold. It belongs to the second
  // record, so it lands in row 3, column B.
  Exec("INSERT INTO t VALUES ('1', 'one'), ('2', " + SqlText(std::string(32768, 'x')) + ")");
  Open("t");
  RecordCalls();
  const std::string file = dir_.File("failed.xls");
  // A file already under the target name shows whether a failed export touches it.
  testsupport::WriteFile(file, "old contents");
  // The case table is built before the scratch folder exists, so it holds a mark of 8 characters
  // that is replaced here by the real path.
  auto withFile = [&](std::string line) {
    size_t at = line.find("__FILE__");
    if (at != std::string::npos) line.replace(at, 8, file);
    return line;
  };
  if (!c.failOn.empty()) log_->FailOn(withFile(c.failOn));
  GridDescription grid;
  grid.columns = c.columns;

  try {
    Export(grid, file);
    ADD_FAILURE() << "no error";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Kind(), c.kind);
    EXPECT_NE(e.Message().find(c.messagePart), std::string::npos) << e.Message();
  }
  ASSERT_GE(Lines().size(), 3u);
  // Nothing comes between the failing call and the two releases. There is no App.Quit on this
  // path, unlike after a cancel.
  EXPECT_EQ(Lines()[Lines().size() - 3], withFile(c.lastCall));
  EXPECT_EQ(Lines()[Lines().size() - 2], "release Sheet");
  EXPECT_EQ(Lines()[Lines().size() - 1], "release App");
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(app_.expired());
  EXPECT_EQ(testsupport::ReadFile(file), "old contents");
  // Only the database and the old file may be in the folder, so a temporary file left by the save
  // would show.
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"failed.xls", "grid.db"}));
}

// UnknownField gets through all titles and the first data cell, because a field is looked up only
// when its cell is filled. The first two cases fail by themselves; in the other two the log
// refuses the named call. SaveRefused keeps to one column, so the overlong text in b is never
// read.
INSTANTIATE_TEST_SUITE_P(
    Cases, GridExportFailure,
    ::testing::Values(
        FailureCase{"UnknownField",
                    {{"A", 64, "a"}, {"Nope", 64, "nope"}},
                    "",
                    base::ErrorKind::NotFound,
                    "ADOTable1: Field 'nope' not found",
                    "set Sheet.Cells(2, 1).Value = \"1\""},
        FailureCase{"TextTooLongForACell",
                    {{"A", 64, "a"}, {"B", 64, "b"}},
                    "",
                    base::ErrorKind::Range,
                    "单元格 B3",
                    "set Sheet.Cells(3, 2).Value = \"" + std::string(32768, 'x') + "\""},
        FailureCase{"ServerRefusesAFill",
                    {{"A", 64, "a"}, {"B", 64, "b"}},
                    "set Sheet.Cells(1, 2).Interior.Pattern = 1",
                    base::ErrorKind::Refused,
                    "调用被测试拒绝",
                    "set Sheet.Cells(1, 2).Interior.Pattern = 1"},
        FailureCase{"SaveRefused",
                    {{"A", 64, "a"}},
                    "call App.ActiveWorkbook.SaveAs(\"__FILE__\") -> result",
                    base::ErrorKind::Refused,
                    "调用被测试拒绝",
                    "call App.ActiveWorkbook.SaveAs(\"__FILE__\") -> result"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GridExport, FormatLimitsEndTheExportAtSaveAsWithNothingSaved) {
  // 65,536 records make 65,537 rows with the titles: one too many for .xls,
  // fine for .xlsx. 257 grid columns are too wide for .xls, 16,385 for .xlsx
  // (grid columns may show the same field more than once).
  Exec("CREATE TABLE tall (a INTEGER)");
  // Counts from 1 to 65,536, so each value tells which record it came from: record i is in sheet
  // row i + 1.
  Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 65536) "
       "INSERT INTO tall SELECT i FROM n");
  Exec("CREATE TABLE one (a INTEGER)");
  Exec("INSERT INTO one VALUES (7)");
  // Both tables have to exist by now, as this gives up the handle that creates them; the cases
  // below only point the same table object at another name.
  data::Table& table = Open("tall");
  RecordCalls();

  struct Case {
    const char* table;
    const char* file;
    int columns;
    const char* errorPart;
  };
  const Case cases[] = {
      {"tall", "tall.xls", 1, "工作表有 65,537 行"},
      {"one", "wide.xls", 257, "工作表有 257 列"},
      {"one", "wide.xlsx", 16385, "工作表有 16,385 列"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    table.SetTableName(c.table);
    table.Open();
    GridDescription grid;
    for (int i = 0; i < c.columns; ++i) grid.columns.push_back({"A", 64, "a"});
    const std::string file = dir_.File(c.file);
    testsupport::WriteFile(file, "old");
    // Drops the previous case's calls and the notes of this opening, so the last lines belong to
    // this export.
    log_->Clear();
    try {
      Export(grid, file);
      ADD_FAILURE() << "no error";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::Range);
      EXPECT_NE(e.Message().find(c.errorPart), std::string::npos) << e.Message();
    }
    ASSERT_GE(Lines().size(), 3u);
    // A starts-with test. SaveAs as the last call before the releases shows that the size is
    // refused when saving, not while the cells are filled.
    EXPECT_EQ(Lines()[Lines().size() - 3].rfind("call App.ActiveWorkbook.SaveAs(", 0), 0u);
    EXPECT_EQ(testsupport::ReadFile(file), "old");
    EXPECT_TRUE(messages_.empty());
  }
  // The same 65,537 rows fit an .xlsx workbook.
  table.SetTableName("tall");
  table.Open();
  const std::string fits = dir_.File("tall.xlsx");
  GridDescription one;
  one.columns = {{"A", 64, "a"}};
  EXPECT_EQ(Export(one, fits), ExportOutcome::Completed);
  int status = 0;
  std::string out = testsupport::RunCommand(
      "/usr/bin/python3 -c \"import openpyxl,sys; s=openpyxl.load_workbook(sys.argv[1],"
      " read_only=True).worksheets[0]; print(s.max_row, s['A65537'].value)\" '" + fits + "'",
      &status);
  // Read back by openpyxl: 65,537 rows, and the last one holds the last record, 65,536.
  EXPECT_EQ(out, "65537 65536\n");
}

TEST_F(GridExport, CancelEndsWithoutSavingAndReleasesEverything) {
  Exec("CREATE TABLE t (a TEXT)");
  Exec("INSERT INTO t VALUES ('x'), ('y'), ('z')");
  data::Table& table = Open("t");
  RecordCalls();
  const std::string file = dir_.File("cancelled.xls");
  std::vector<std::pair<int, int>> calls;

  EXPECT_EQ(Export(transfer::DescribeTableAsGrid(table), file,
                   [&](int done, int total) {
                     calls.emplace_back(done, total);
                     // Goes on after the first record and stops after the second, so the third is
                     // never reported.
                     return done < 2;
                   }),
            ExportOutcome::Cancelled);

  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}}));
  std::vector<std::string> tail(Lines().end() - 5, Lines().end());
  // The second record is in sheet row 3. The cursor has already moved to index 2 when the stop
  // takes effect, but "z" is not written. The server is told to quit without a SaveAs before it.
  EXPECT_EQ(tail, (std::vector<std::string>{"set Sheet.Cells(3, 1).Value = \"y\"", "after scroll 2",
                                            "call App.Quit() -> result", "release Sheet",
                                            "release App"}));
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(app_.expired());
  EXPECT_FALSE(testsupport::FileExists(file));
  EXPECT_EQ(table.CurrentRow(), 2u);
}

TEST_F(GridExport, WindowlessGridIsTheTablesFieldsInCatalogueOrder) {
  // The names are not in alphabetical order, so a sorted list of fields would fail below.
  Exec("CREATE TABLE t (zeta TEXT, alpha INTEGER, \"名称\" BLOB)");
  data::Table& table = Open("t");
  GridDescription grid = transfer::DescribeTableAsGrid(table);
  ASSERT_EQ(grid.columns.size(), 3u);
  const char* names[] = {"zeta", "alpha", "名称"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(grid.columns[i].title, names[i]);
    EXPECT_EQ(grid.columns[i].fieldName, names[i]);
    EXPECT_EQ(grid.columns[i].width, 64);
  }
  EXPECT_EQ(grid.fontName, "MS Sans Serif");
  EXPECT_EQ(grid.fontSize, 8);
  table.Close();
  // A closed table gives a grid with no columns rather than an error.
  EXPECT_TRUE(transfer::DescribeTableAsGrid(table).columns.empty());
}

// The saved workbook of a table with the awkward values, read back.
class GridExportFile : public GridExport, public ::testing::WithParamInterface<const char*> {};

TEST_P(GridExportFile, SavedWorkbookHoldsTheGridAsShown) {
  const std::string longTitle = "a" + std::string("表格标题") + "长长长长长长长长长长长长长长长长长长长长长";
  // "a" + 25 Chinese characters = 51 bytes: the cut keeps 49, never half a
  // character.
  ASSERT_EQ(base::Utf8ToAnsi(longTitle).size(), 51u);
  Exec("CREATE TABLE items (id INTEGER, \"名称\" TEXT, note TEXT, raw BLOB)");
  // The explicit length of 11 keeps the zero byte and "rest" in the blob; built from the bare
  // literal, the string would end at "GIF89a".
  Exec("INSERT INTO items VALUES (1, '图片一', 'line1\nline2, \"quoted\"', " +
       SqlBlob(std::string("GIF89a\0rest", 11)) + ")");
  Exec("INSERT INTO items VALUES (2, NULL, 'Umsätze €', NULL)");
  // FF is invalid and 81 is a lead byte with nothing after it, so both become U+FFFD around the
  // "A".
  Exec("INSERT INTO items VALUES (3, " + SqlText(std::string(300, 'w')) + ", '', " +
       SqlBlob("\xFF\x41\x81") + ")");
  data::Table& table = Open("items");
  GridDescription grid;
  grid.fontName = "宋体";
  grid.fontSize = 9;
  // The third title has a zero byte and is cut to "no", by the same rule as the cell texts. Its
  // width of 6 gives a column of width 0.
  grid.columns = {{"编号", 64, "id"},
                  {longTitle, 140, "名称"},
                  {std::string("no\0te", 5), 6, "note"},
                  {"raw", 70, "raw"}};
  const std::string file = dir_.File(std::string("查询结果") + GetParam());

  EXPECT_EQ(Export(grid, file), ExportOutcome::Completed);
  EXPECT_EQ(table.CurrentRow(), 2u);

  // "a" and 24 Chinese characters make 49 bytes; a 25th would make 51.
  const std::string cutTitle = "a" + std::string("表格标题") + "长长长长长长长长长长长长长长长长长长长长";
  // An empty text and a NULL both read back as a cell without a value.
  const std::vector<std::vector<std::optional<std::string>>> cells = {
      {"编号", cutTitle, "no", "raw"},
      {"1", "图片一", "line1\nline2, \"quoted\"", "GIF89a"},
      {"2", std::nullopt, "Umsätze €", std::nullopt},
      {"3", std::string(300, 'w'), std::nullopt, "\xEF\xBF\xBD" "A\xEF\xBF\xBD"},
  };
  // The two formats differ in two expected places: a column of width 0 is reported hidden only for
  // .xls, and only .xls has the closing extsst line.
  const bool xls = automation::FormatForFileName(file) == automation::WorkbookFormat::Xls;
  std::vector<std::string> expected = {"sheets 1 \"Sheet1\""};
  // The grid widths divided by 7 and rounded down: 64, 140, 6 and 70 give 9, 20, 0 and 10.
  const int widths[] = {9, 20, 0, 10};
  for (int c = 0; c < 4; ++c) {
    expected.push_back("col " + std::to_string(c) + " width " +
                       std::to_string(automation::ColumnWidthUnits(widths[c])) + " hidden " +
                       (widths[c] == 0 && xls ? "1" : "0"));
  }
  expected.push_back("row 0 height 400 custom 1");
  for (int r = 1; r <= 3; ++r) expected.push_back("row " + std::to_string(r) + " height 320 custom 1");
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      testsupport::CellLook look{"宋体", 9, r == 0 ? "C0C0C0/auto" : "none"};
      expected.push_back(testsupport::ExpectedCell(r, c, cells[r][c], look));
    }
  }
  if (xls) expected.push_back("extsst ok");
  EXPECT_EQ(testsupport::DumpWorkbook(file), expected);

  if (xls) {
    // LibreOffice reads the same texts.
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : cells) {
      std::vector<std::string> fields;
      // CSV has no way to tell a missing value from an empty text, so both are expected as "".
      for (const auto& cell : row) fields.push_back(cell.value_or(""));
      rows.push_back(fields);
    }
    EXPECT_EQ(testsupport::ConvertToCsv(file, dir_.Path()), rows);
  }
}

// The upper-case ending also takes the choice of format by file name through that spelling.
INSTANTIATE_TEST_SUITE_P(Formats, GridExportFile, ::testing::Values(".XLS", ".xlsx"));

}  // namespace
