// workbook, run as a script runs it, read back by readers that are not ours
// (openpyxl for .xlsx, xlrd for .xls, with Debian's python3).
#include <gtest/gtest.h>

#include <string>

#include "CliRunner.h"
#include "TransferTestSupport.h"

using cli_test::RunCli;
using transfer_test::RunCommand;
using transfer_test::ScratchDir;
using transfer_test::ShellQuote;
using transfer_test::SqliteDb;

namespace {

// The cells of the first sheet, row by row, as the reader gives them.
std::string ReadBack(const std::string& path) {
  const bool xlsx = path.size() > 5 && path.substr(path.size() - 5) == ".xlsx";
  const std::string script =
      xlsx ? "import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1]).worksheets[0]; "
             "print([[c if c is not None else \"\" for c in r] for r in ws.iter_rows(values_only=True)])"
           : "import xlrd,sys; s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); "
             "print([s.row_values(i) for i in range(s.nrows)])";
  return RunCommand("/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(path));
}

class WorkbookCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_.File("t.db");
    SqliteDb db(db_);
    db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB)");
    db.Exec("INSERT INTO t(name, data) VALUES('图片一', x'616263'), ('two', NULL)");
    db.Exec("CREATE TABLE empty(a TEXT, b TEXT)");
  }
  ScratchDir dir_;
  std::string db_;
};

// The table's fields, in order and by name, as the titles; each record's
// texts below them; the window's completion text as the result.
TEST_F(WorkbookCommand, BothFormatsHoldTheTablesRows) {
  for (const char* name : {"rows.xlsx", "rows.xls", "rows.XLS"}) {
    SCOPED_TRACE(name);
    const std::string out = dir_.File(name);
    const auto r = RunCli({"workbook", db_, "t", out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "导出为Execl表结束!\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadBack(out),
              "[['id', 'name', 'data'], ['1', '图片一', 'abc'], ['2', 'two', '']]\n");
  }
}

TEST_F(WorkbookCommand, AnEmptyTableGivesTitlesAndOneEmptyRow) {
  const std::string out = dir_.File("empty.xlsx");
  const auto r = RunCli({"workbook", db_, "empty", out});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadBack(out), "[['a', 'b'], ['', '']]\n");
}

TEST_F(WorkbookCommand, FailuresAndUsage) {
  auto r = RunCli({"workbook", db_, "t", dir_.File("no/such/folder/x.xlsx")});
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(r.err.empty());
  EXPECT_EQ(r.out, "");
  r = RunCli({"workbook", db_, "nosuch", dir_.File("x.xlsx")});
  EXPECT_EQ(r.code, 1);
  r = RunCli({"workbook", db_, "t", ""});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("导出的文件名不能为空！"), std::string::npos) << r.err;
  r = RunCli({"workbook", db_, "t"});
  EXPECT_EQ(r.code, 2);
}

}  // namespace
