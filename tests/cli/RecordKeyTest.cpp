// One record named by key (--key F=V) and values through pipes (export -o -,
// dump of a database value, replace -), run as a script runs them, against
// a SQLite file the test writes, a copy of nwind.mdb and our TDS test
// server through FreeTDS.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CliRunner.h"
#include "TdsTestServer.h"
#include "TransferTestSupport.h"

using cli_test::CliOptions;
using cli_test::RunCli;
using transfer_test::ListDir;
using transfer_test::MdbExportColumn;
using transfer_test::MdbExportTextColumn;
using transfer_test::ReadFile;
using transfer_test::RunCommand;
using transfer_test::ScratchDir;
using transfer_test::ShellQuote;
using transfer_test::SqliteDb;
using transfer_test::SqliteQuery;
using transfer_test::WriteFile;

namespace {

const std::string kHostile = "O'Brien\"; DROP TABLE t; --";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(3000, '\0') + "end";

class SqliteKey : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_.File("t.db");
    SqliteDb db(db_);
    db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, code TEXT, data BLOB)");
    const std::vector<std::vector<std::optional<std::string>>> rows = {
        {"7", "a", "x", std::string("GIF89a")},
        {"8", kHostile, "dup", kJpeg},
        {"9", "c", "dup", std::string("BM")},
        {"10", std::nullopt, "n", std::string("null name")},
        {"11", "", "e", std::string("empty name")},
    };
    for (const auto& r : rows) db.Run("INSERT INTO t VALUES(CAST(?1 AS INTEGER), CAST(?2 AS TEXT), CAST(?3 AS TEXT), ?4)", r);
  }
  std::string Hex(int id) {
    return SqliteQuery(db_, "SELECT hex(data) FROM t WHERE id = " + std::to_string(id));
  }
  ScratchDir dir_;
  std::string db_;
};

// The record a key names is the one --row gives; the value goes to standard
// output byte for byte, its format and size to standard error.
TEST_F(SqliteKey, OneMatchIsTheRecordRowGives) {
  struct Case {
    std::string key;
    std::string row;
    std::string value;
    std::string format;
  } cases[] = {
      {"id=7", "1", "GIF89a", "GIF"},
      {" id =8", "2", kJpeg, "JPEG"},      // the name is trimmed, as typed names are
      {"name=" + kHostile, "2", kJpeg, "JPEG"},  // quotes and semicolons are only a value
      {"name=", "5", "empty name", "Other"},     // empty matches empty, not null
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto byKey = RunCli({"export", db_, "t", "data", "--key", c.key, "-o", "-"});
    ASSERT_EQ(byKey.code, 0) << byKey.err;
    EXPECT_TRUE(byKey.out == c.value);
    EXPECT_EQ(byKey.err, c.format + "\t" + std::to_string(c.value.size()) + "\n");
    const auto byRow = RunCli({"export", db_, "t", "data", "--row", c.row, "-o", "-"});
    EXPECT_TRUE(byRow.out == byKey.out);
    // To a file too, and the JSON names the record by its key.
    const auto file = RunCli({"export", db_, "t", "data", "--key", c.key, "-o", dir_.File("f"), "--json"});
    ASSERT_EQ(file.code, 0) << file.err;
    EXPECT_NE(file.out.find("{\"key\":{\"field\":"), std::string::npos) << file.out;
    EXPECT_TRUE(ReadFile(dir_.File("f." + c.format)) == c.value);
  }
  EXPECT_EQ(SqliteQuery(db_, "SELECT count(*) FROM t"), "5\n");
}

// None or several matches: exit 1 saying how many, and nothing written.
TEST_F(SqliteKey, NoMatchOrSeveralWriteNothing) {
  WriteFile(dir_.File("new.bin"), "NEW");
  const std::string before = SqliteQuery(db_, "SELECT hex(data) FROM t");
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* words;
  } cases[] = {
      {{"replace", db_, "t", "data", "--key", "code=dup", dir_.File("new.bin")}, 1, "有 2 条字段“code”为“dup”的记录"},
      {{"replace", db_, "t", "data", "--key", "id=99", dir_.File("new.bin")}, 1, "中没有字段“id”为“99”的记录"},
      {{"replace", db_, "t", "data", "--key", "id=7 ", dir_.File("new.bin")}, 1, "没有"},  // exact
      {{"replace", db_, "t", "data", "--key", "name=A", dir_.File("new.bin")}, 1, "没有"},
      {{"export", db_, "t", "data", "--key", "code=dup", "-o", dir_.File("x")}, 1, "有 2 条"},
      {{"dump", db_, "t", "data", "--key", "id=99"}, 1, "没有"},
      {{"replace", db_, "t", "data", "--key", "nosuch=1", dir_.File("new.bin")}, 1, "没有字段“nosuch”"},
      {{"replace", db_, "t", "data", "--key", "id", dir_.File("new.bin")}, 2, "字段名=值"},
      {{"replace", db_, "t", "data", "--key", "=7", dir_.File("new.bin")}, 2, "没有指定字段名"},
      {{"replace", db_, "t", "data", "--key", "id=7", "--row", "1", dir_.File("new.bin")}, 2, "只能给出一个"},
      {{"export", db_, "t", "data", "--key", "id=7", "--all", "-o", dir_.File("x")}, 2, "三者之一"},
      {{"export", db_, "t", "data", "--all", "-o", "-"}, 2, "不能用 -o -"},
      {{"export", db_, "t", "data", "--row", "1", "-o", "-", "--json"}, 2, "不能用 --json"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(SqliteQuery(db_, "SELECT hex(data) FROM t"), before);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("x.GIF")));

  // One match replaces that record alone.
  const auto r = RunCli({"replace", db_, "t", "data", "--key", "name=" + kHostile, dir_.File("new.bin")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(SqliteQuery(db_, "SELECT id, hex(data) FROM t WHERE hex(data) = '4E4557'"), "8|4E4557\n");
  EXPECT_EQ(SqliteQuery(db_, "SELECT count(*) FROM t"), "5\n");
}

// The pipes: a value replaced from standard input reads back byte for byte
// (by sqlite3), and dump of the database value is dump of the exported file.
TEST_F(SqliteKey, ValuesThroughPipes) {
  std::string all(256 * 3 + 5, '\0');
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<char>(i);
  CliOptions in;
  in.input = all;
  const auto r = RunCli({"replace", db_, "t", "data", "--key", "id=9", "-"}, in);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Hex(9), transfer_test::Hex(all) + "\n");
  const auto out = RunCli({"export", db_, "t", "data", "--key", "id=9", "-o", "-"});
  EXPECT_TRUE(out.out == all);

  const auto file = RunCli({"export", db_, "t", "data", "--row", "2", "-o", dir_.File("v")});
  ASSERT_EQ(file.code, 0) << file.err;
  const auto fromFile = RunCli({"dump", dir_.File("v.JPEG")});
  const auto fromDb = RunCli({"dump", db_, "t", "data", "--key", "name=" + kHostile});
  ASSERT_EQ(fromDb.code, 0) << fromDb.err;
  EXPECT_EQ(fromDb.out, fromFile.out);
  EXPECT_EQ(RunCli({"dump", db_, "t", "data", "--row", "2"}).out, fromFile.out);
  // The empty value: the dump's one blank line, as for an empty file.
  WriteFile(dir_.File("empty"), "");
  ASSERT_EQ(RunCli({"replace", db_, "t", "data", "--row", "1", dir_.File("empty")}).code, 0);
  EXPECT_EQ(RunCli({"dump", db_, "t", "data", "--row", "1"}).out, RunCli({"dump", dir_.File("empty")}).out);
}

// A pipe that breaks midway (the program is stopped while it waits for the
// rest) leaves the stored value, and no file of the input behind.
TEST_F(SqliteKey, AnInputCutShortLeavesTheValue) {
  for (const int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal);
    ScratchDir tmp;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    CliOptions options;
    options.inputFd = fds[0];
    options.env["TMPDIR"] = tmp.Path().string();
    const std::string err = dir_.File("err");
    const pid_t pid = cli_test::StartCli({"replace", db_, "t", "data", "--key", "id=8", "-"}, options, {}, err);
    ::close(fds[0]);
    const std::string half(1 << 20, 'h');
    ASSERT_EQ(::write(fds[1], half.data(), half.size()), static_cast<ssize_t>(half.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(pid, signal);
    const int code = cli_test::WaitCli(pid);
    ::close(fds[1]);
    EXPECT_NE(code, 0);
    if (signal == SIGTERM) {
      EXPECT_EQ(code, 1);
      EXPECT_NE(ReadFile(err).find("没有写入任何内容"), std::string::npos) << ReadFile(err);
    }
    EXPECT_EQ(SqliteQuery(db_, "SELECT length(data) FROM t WHERE id = 8"),
              std::to_string(kJpeg.size()) + "\n");
    EXPECT_TRUE(ListDir(tmp.Path().string()).empty());
  }
}

// Employees by EmployeeID and by LastName, compared in our reader: each key
// gives the photo mdb-export reads for that employee; a replace by key
// changes that employee's photo alone.
TEST(NwindKey, EmployeesByIdAndLastName) {
  ScratchDir dir;
  const std::string db_ = transfer_test::CopyAccessFile("nwind.mdb", dir);
  const auto photos = MdbExportColumn(db_, "Employees", "Photo");
  const auto ids = MdbExportTextColumn(db_, "Employees", "EmployeeID");
  const auto names = MdbExportTextColumn(db_, "Employees", "LastName");
  ASSERT_EQ(photos.size(), 9u);
  for (size_t i : {size_t{0}, size_t{4}, size_t{8}}) {
    SCOPED_TRACE(*names[i]);
    for (const std::string& key : {"EmployeeID=" + *ids[i], "LastName=" + *names[i]}) {
      const auto r = RunCli({"export", db_, "Employees", "Photo", "--key", key, "-o", "-"});
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_TRUE(r.out == *photos[i]);
      EXPECT_EQ(r.err, "Other\t" + std::to_string(photos[i]->size()) + "\n");
    }
  }
  const auto none = RunCli({"export", db_, "Employees", "Photo", "--key", "LastName=davolio", "-o", "-"});
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("没有"), std::string::npos);

  CliOptions in;
  in.input = std::string("BM") + std::string(5000, 'p');
  const auto r = RunCli({"replace", db_, "Employees", "Photo", "--key", "LastName=" + *names[4], "-"}, in);
  ASSERT_EQ(r.code, 0) << r.err;
  const auto after = MdbExportColumn(db_, "Employees", "Photo");
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(*after[i] == (i == 4 ? *in.input : *photos[i]));
  }
}

// The same against SQL Server (our TDS test server, FreeTDS as the client):
// the key is compared in our layer, the replace reaches the server as a
// bound parameter and pytds reads it back.
TEST(SqlServerKey, ExportAndReplaceByKey) {
  using data::odbc::testing::Server;
  Server().Load(R"json({"tables": [{"name": "pics", "columns": [
      {"name": "id", "type": "int", "nullable": false}, {"name": "label", "type": "nvarchar(40)"},
      {"name": "data", "type": "varbinary(max)"}], "primary_key": ["id"], "rows": [
      [1, "one", {"pattern": [1, 100]}], [2, "O'Brien; --", {"pattern": [2, 70000]}],
      [3, "twin", {"pattern": [3, 10]}], [4, "twin", {"pattern": [4, 10]}]]}]})json");
  const std::string db = Server().ConnectionString("");
  CliOptions options;
  options.env["VARNOOK_PASSWORD"] = data::odbc::testing::TdsTestServer::kPassword;
  const auto byKey = RunCli({"export", db, "pics", "data", "--key", "label=O'Brien; --", "-o", "-"}, options);
  ASSERT_EQ(byKey.code, 0) << byKey.err;
  EXPECT_TRUE(byKey.out == data::odbc::testing::Pattern(2, 70000));
  const auto byId = RunCli({"export", db, "pics", "data", "--key", "id=2", "-o", "-"}, options);
  EXPECT_TRUE(byId.out == byKey.out);
  const auto twins = RunCli({"export", db, "pics", "data", "--key", "label=twin", "-o", "-"}, options);
  EXPECT_EQ(twins.code, 1);
  EXPECT_NE(twins.err.find("有 2 条"), std::string::npos) << twins.err;

  options.input = "replaced by key";
  const auto r = RunCli({"replace", db, "pics", "data", "--key", "id=3", "-"}, options);
  ASSERT_EQ(r.code, 0) << r.err;
  const auto check = Server().CheckWithPytds("SELECT data FROM pics WHERE id = 3", *options.input);
  EXPECT_EQ(check.status, 0) << check.output;
  const auto other = Server().CheckWithPytds("SELECT data FROM pics WHERE id = 4",
                                             data::odbc::testing::Pattern(4, 10));
  EXPECT_EQ(other.status, 0) << other.output;
}

}  // namespace
