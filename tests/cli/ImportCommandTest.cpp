// import, run as a script runs it: export --all then import back, what
// refuses a run, --dry-run, and what a killed or crashed run leaves, against
// SQLite files the tests write (read back by sqlite3), copies of nwind.mdb
// (read back by mdb-export) and our TDS test server (read back by pytds).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"
#include "TdsTestServer.h"
#include "TransferTestSupport.h"

using cli_test::CliOptions;
using cli_test::Lines;
using cli_test::RunCli;
using transfer_test::ListDir;
using transfer_test::MdbExportColumn;
using transfer_test::Random;
using transfer_test::ReadFile;
using transfer_test::RunCommand;
using transfer_test::ScratchDir;
using transfer_test::ShellQuote;
using transfer_test::SqliteDb;
using transfer_test::SqliteQuery;
using transfer_test::WriteFile;
namespace fs = std::filesystem;

namespace {

class SqliteImportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_.File("t.db");
    SqliteDb db(db_);
    db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB)");
    const std::vector<std::string> names = {"Davolio", "\u00C4rger", "\u00E4rger", "a/b", "caf\u00E9",
                                            "x\u202Ey", "Fuller"};
    for (size_t i = 0; i < names.size(); ++i) {
      db.Run("INSERT INTO t(name, data) VALUES(CAST(?1 AS TEXT), ?2)",
             {names[i], (i % 2 ? "GIF89a" : "\xFF\xD8\xFF") + Random(1000 + i * 300, static_cast<unsigned>(i))});
    }
  }
  std::string Hexes(const std::string& db) { return SqliteQuery(db, "SELECT id, hex(data) FROM t ORDER BY id"); }
  ScratchDir dir_;
  std::string db_;
};

// What export --all --name-field writes, import puts back: into a copy
// whose values were emptied, the values are byte for byte the original's.
TEST_F(SqliteImportCommand, ExportedFolderImportsBack) {
  const std::string out = dir_.File("out");
  auto r = RunCli({"export", db_, "t", "data", "--all", "--name-field", "name", "-o", out});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string copy = dir_.File("copy.db");
  fs::copy_file(db_, copy);
  SqliteQuery(copy, "UPDATE t SET data = NULL");
  r = RunCli({"import", copy, "t", "data", out, "--name-field", "name"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string total = SqliteQuery(db_, "SELECT sum(length(data)) FROM t");
  total.pop_back();
  EXPECT_EQ(r.out, "已替换 7 条记录的值，共 " + total + " 字节；跳过 0 个文件\n");
  EXPECT_EQ(Hexes(copy), Hexes(db_));

  // The JSON document, read by an independent parser.
  r = RunCli({"import", copy, "t", "data", out, "--name-field", "name", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  WriteFile(dir_.File("r.json"), r.out);
  EXPECT_EQ(RunCommand("/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                       "s=d[\"summary\"]; print(len(d[\"records\"]), s[\"replaced\"], s[\"transaction\"], "
                       "d[\"records\"][1][\"name\"], d[\"records\"][1][\"row\"])' " +
                       ShellQuote(dir_.File("r.json"))),
            "7 7 True \u00C4rger 2\n");
}

// Unmatched and ambiguous files refuse the whole run with nothing written
// (the database file byte-identical); --skip-unmatched imports the rest;
// --dry-run lists the plan and writes nothing.
TEST_F(SqliteImportCommand, RefusalsAndDryRunWriteNothing) {
  const std::string in = dir_.File("in");
  fs::create_directory(in);
  WriteFile(in + "/Davolio.BMP", "BM new");
  WriteFile(in + "/Davolio.JPEG", "\xFF\xD8 also");
  WriteFile(in + "/Fuller.Other", "new fuller");
  WriteFile(in + "/Nobody.Other", "x");
  SqliteQuery(db_, "INSERT INTO t(name, data) VALUES('Fuller', 'second')");
  const std::string before = ReadFile(db_);

  auto r = RunCli({"import", db_, "t", "data", in, "--name-field", "name"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  const auto errors = Lines(r.err);
  ASSERT_EQ(errors.size(), 4u) << r.err;
  EXPECT_EQ(errors[0], "varnook-cli: 文件“Fuller.Other”的名字对应 2 条记录");
  EXPECT_EQ(errors[1], "varnook-cli: 文件“Nobody.Other”没有对应的记录");
  EXPECT_EQ(errors[2], "varnook-cli: 第 1 条记录有 2 个文件：“Davolio.BMP”、“Davolio.JPEG”");
  EXPECT_NE(errors[3].find("没有写入任何内容"), std::string::npos);
  EXPECT_TRUE(ReadFile(db_) == before);

  // The plan of a dry run: record, name, file, old size, new size.
  fs::create_directory(dir_.File("one"));
  WriteFile(dir_.File("one/\u00E4rger.GIF"), "GIF89a new");
  WriteFile(dir_.File("one/a_b.x"), "ab");
  r = RunCli({"import", db_, "t", "data", dir_.File("one"), "--name-field", "name", "--dry-run"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string old3 = SqliteQuery(db_, "SELECT length(data) FROM t WHERE id = 3");
  const std::string old4 = SqliteQuery(db_, "SELECT length(data) FROM t WHERE id = 4");
  EXPECT_EQ(r.out, "3\t\u00E4rger\t" + dir_.File("one/\u00E4rger.GIF") + "\t" + old3.substr(0, old3.size() - 1) +
                       "\t10\n4\ta/b\t" + dir_.File("one/a_b.x") + "\t" + old4.substr(0, old4.size() - 1) +
                       "\t2\n试运行：将替换 2 条记录的值，共 12 字节；跳过 0 个文件；没有写入任何内容\n");
  r = RunCli({"import", db_, "t", "data", in, "--name-field", "name", "--dry-run", "--skip-unmatched"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(ReadFile(db_) == before);

  r = RunCli({"import", db_, "t", "data", in, "--name-field", "name", "--skip-unmatched"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "已替换 0 条记录的值，共 0 字节；跳过 4 个文件\n");
  EXPECT_EQ(Lines(r.err).size(), 3u) << r.err;  // each skipped problem named
  r = RunCli({"import", db_, "t", "data", dir_.File("one"), "--name-field", "name"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(SqliteQuery(db_, "SELECT id, CAST(data AS TEXT) FROM t WHERE id IN (3, 4)"), "3|GIF89a new\n4|ab\n");

  const std::vector<std::pair<std::vector<std::string>, const char*>> usage = {
      {{"import", db_, "t", "data", in}, "--name-field"},
      {{"import", db_, "t", "data", "--name-field", "name"}, "需要数据库、表名、字段名和文件夹"},
  };
  for (const auto& [args, words] : usage) {
    r = RunCli(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
  }
  r = RunCli({"import", db_, "t", "data", dir_.File("missing"), "--name-field", "name"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("无法打开文件夹"), std::string::npos) << r.err;
}

// A run killed at any moment leaves every old value: it was one transaction
// (sqlite3 rolls the journal back when it next opens the file).
TEST_F(SqliteImportCommand, AKilledRunLeavesEveryOldValue) {
  const std::string in = dir_.File("in");
  fs::create_directory(in);
  {
    SqliteDb db(db_);
    db.Exec("BEGIN");
    for (int i = 0; i < 60; ++i) {
      db.Run("INSERT INTO t(name, data) VALUES(CAST(?1 AS TEXT), ?2)", {"n" + std::to_string(i), std::string("old")});
      WriteFile(in + "/n" + std::to_string(i) + ".Other", Random(256 << 10, static_cast<unsigned>(i)));
    }
    db.Exec("COMMIT");
  }
  const std::string before = Hexes(db_);
  std::mt19937 gen(5);
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    const pid_t pid = cli_test::StartCli(
        {"import", db_, "t", "data", in, "--name-field", "name", "--skip-unmatched"}, {});
    const auto started = std::chrono::steady_clock::now();
    while (!fs::exists(db_ + "-journal") && std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(gen() % 20000));
    ::kill(pid, SIGKILL);
    cli_test::WaitCli(pid);
    EXPECT_EQ(Hexes(db_), before);
    // sqlite3 has rolled back a hot journal; one the kill left that is not
    // hot (its header not yet written) is ignored by every reader: remove it
    // so that the next attempt waits for its own.
    fs::remove(db_ + "-journal");
  }
  // Interrupted (SIGTERM): stopped between records, rolled back, said so.
  const std::string err = dir_.File("err");
  const pid_t pid = cli_test::StartCli(
      {"import", db_, "t", "data", in, "--name-field", "name", "--skip-unmatched"}, {}, {}, err);
  const auto started = std::chrono::steady_clock::now();
  while (!fs::exists(db_ + "-journal") && std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(pid, SIGTERM);
  const int code = cli_test::WaitCli(pid);
  EXPECT_EQ(Hexes(db_), before);
  if (code == 1) {
    EXPECT_NE(ReadFile(err).find("所有记录的值都保持原样"), std::string::npos) << ReadFile(err);
  } else {
    EXPECT_EQ(code, 0) << ReadFile(err);  // the run had ended before the signal came
  }
}

// Access: export the photos, replace them all, import the folder back
// through the writer: mdb-export reads the original photos again.
TEST(AccessImportCommand, NwindRoundTripAndACrashLeavesOldOrNew) {
  ScratchDir dir;
  const std::string db = transfer_test::CopyAccessFile("nwind.mdb", dir);
  const auto original = MdbExportColumn(db, "Employees", "Photo");
  const std::string out = dir.File("photos");
  auto r = RunCli({"export", db, "Employees", "Photo", "--all", "--name-field", "LastName", "-o", out});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string other = dir.File("other");
  fs::create_directory(other);
  for (const std::string& name : ListDir(out)) WriteFile(other + "/" + name, "BM other " + name);
  r = RunCli({"import", db, "Employees", "Photo", other, "--name-field", "LastName"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto replaced = MdbExportColumn(db, "Employees", "Photo");
  for (size_t i = 0; i < replaced.size(); ++i) EXPECT_EQ(replaced[i]->substr(0, 9), "BM other ");

  // A crash part way (the writer dies after its Nth page write): after the
  // journal is rolled back, every photo is the old or the new one.
  for (const char* writes : {"3", "40", "120"}) {
    SCOPED_TRACE(writes);
    CliOptions crash;
    crash.env["VARNOOK_JET_ABORT_AFTER_PAGE_WRITES"] = writes;
    r = RunCli({"import", db, "Employees", "Photo", out, "--name-field", "LastName"}, crash);
    EXPECT_EQ(r.code, 86);
    ASSERT_EQ(RunCli({"tables", db}).code, 0);  // opening rolls back the journal
    const auto now = MdbExportColumn(db, "Employees", "Photo");
    for (size_t i = 0; i < now.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(now[i] == original[i] || now[i] == replaced[i]);
    }
  }
  r = RunCli({"import", db, "Employees", "Photo", out, "--name-field", "LastName"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(MdbExportColumn(db, "Employees", "Photo"), original);
}

// SQL Server (our TDS test server through FreeTDS): one transaction, read
// back by pytds.
TEST(SqlServerImportCommand, ImportsInOneTransaction) {
  using data::odbc::testing::Server;
  Server().Load(R"json({"tables": [{"name": "pics", "columns": [
      {"name": "id", "type": "int", "nullable": false}, {"name": "label", "type": "nvarchar(40)"},
      {"name": "data", "type": "varbinary(max)"}], "primary_key": ["id"], "rows": [
      [1, "one", null], [2, "two", {"pattern": [2, 10]}], [3, "three", null]]}]})json");
  ScratchDir dir;
  WriteFile(dir.File("one.bin"), "first value");
  WriteFile(dir.File("two.JPEG"), Random(70000, 2));
  CliOptions options;
  options.env["VARNOOK_PASSWORD"] = data::odbc::testing::TdsTestServer::kPassword;
  const auto r = RunCli({"import", Server().ConnectionString(""), "pics", "data", dir.Path().string(),
                         "--name-field", "label", "--json"},
                        options);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"replaced\":2,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"transaction\":true"), std::string::npos) << r.out;
  auto check = Server().CheckWithPytds("SELECT data FROM pics WHERE id = 1", "first value");
  EXPECT_EQ(check.status, 0) << check.output;
  check = Server().CheckWithPytds("SELECT data FROM pics WHERE id = 2", Random(70000, 2));
  EXPECT_EQ(check.status, 0) << check.output;
}

}  // namespace
