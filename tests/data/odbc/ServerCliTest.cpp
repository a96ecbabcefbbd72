// varnook-cli against real database servers through their ODBC drivers:
// PostgreSQL (odbc-postgresql) and MariaDB (odbc-mariadb), each a throwaway
// server of the CTest fixtures (pg_cluster.sh, mariadb_server.sh; started by
// this program for its run when run by hand). The connection string goes on
// the command line as an ODBC string, the password in VARNOOK_PASSWORD; what
// the program wrote is read back with the server's own client (psql,
// mariadb), which shares no code with the ODBC drivers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../../cli/CliRunner.h"
#include "../SqliteTestDb.h"
#include "OdbcTestSupport.h"

namespace data::odbc {
namespace {

using cli_test::CliOptions;
using cli_test::CliResult;
using cli_test::Lines;
using cli_test::RunCli;
using data::testing::Hex;
using testing::Pattern;
using testing::ProgramResult;
using testing::RunCapture;
using data::testing::ReadFileBytes;
using data::testing::WriteFileBytes;

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  return s;
}

// One server of a fixture script: the fixture's when CTest started it, else
// one of this program's own.
class FixtureServer {
 public:
  FixtureServer(std::string script, std::string fixtureState)
      : script_(std::string(VARNOOK_SOURCE_DIR) + "/tests/data/odbc/" + script), state_(std::move(fixtureState)) {}
  void Start() {
    if (std::filesystem::exists(state_ + "/port")) return;
    char tmpl[] = "/tmp/varnook-state-XXXXXX";
    state_ = own_ = ::mkdtemp(tmpl);
    const ProgramResult r = RunCapture({"/bin/bash", script_, "start", own_});
    if (r.status != 0) throw std::runtime_error(script_ + " failed: " + r.output);
  }
  void Stop() {
    if (own_.empty()) return;
    RunCapture({"/bin/bash", script_, "stop", own_});
    std::error_code ec;
    std::filesystem::remove_all(own_, ec);
  }
  int Port() const { return std::stoi(ReadLine(state_ + "/port")); }
  const std::string& State() const { return state_; }

 private:
  std::string script_, state_, own_;
};

FixtureServer g_postgres("pg_cluster.sh", VARNOOK_PG_FIXTURE_STATE);
FixtureServer g_mariadb("mariadb_server.sh", VARNOOK_MARIADB_FIXTURE_STATE);

class Servers : public ::testing::Environment {
 public:
  void SetUp() override {
    g_postgres.Start();
    g_mariadb.Start();
  }
  void TearDown() override {
    g_postgres.Stop();
    g_mariadb.Stop();
  }
};
const auto* const kServers = ::testing::AddGlobalTestEnvironment(new Servers);

// What a test needs of a server: its ODBC string, its password, its client,
// and its spelling of the types and statements the tests use.
struct Backend {
  const char* name;
  const char* password;
  const char* blobType;
  const char* textType;
  // The server's client run on a statement in database `db`; its output.
  std::function<std::string(const std::string& db, const std::string& sql)> run;
  std::function<std::string(const std::string& db)> odbcString;
  // A statement that gives the value as it is stored (text as UTF-8), in
  // upper-case hex.
  std::function<std::string(const std::string& column, const std::string& where, bool text)> hexOf;
  std::function<std::string(const std::string& hex)> literal;  // a binary value
};

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Runs a client on a statement passed in a file (a long one does not fit
// on a command line); its output without the last line break.
std::string RunClient(std::vector<std::string> argv, const std::string& fileArgument, const std::string& sql,
                      const std::string& pathPrefix = "") {
  char tmpl[] = "/tmp/varnook-sql-XXXXXX";
  const int fd = ::mkstemp(tmpl);
  if (fd < 0) throw std::runtime_error("mkstemp");
  ::close(fd);
  WriteFileBytes(tmpl, sql);
  argv.push_back(fileArgument);
  argv.push_back(pathPrefix + tmpl);
  const ProgramResult r = RunCapture(argv);
  std::filesystem::remove(tmpl);
  if (r.status != 0) throw std::runtime_error(argv[0] + " failed: " + r.output);
  return Trimmed(r.output);
}

constexpr const char* kPgPassword = "pg;Pass{w0rd}";      // as pg_cluster.sh sets it
constexpr const char* kMariaDbPassword = "my;Pass{w0rd}=x";  // as mariadb_server.sh sets it

std::string PsqlConnInfo(const std::string& db) {
  return "host=127.0.0.1 port=" + std::to_string(g_postgres.Port()) + " user=varnook dbname=" + db +
         " password='" + kPgPassword + "'";
}

void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

const Backend kBackends[] = {
    {"PostgreSQL", kPgPassword, "bytea", "text",
     [](const std::string& db, const std::string& sql) {
       return RunClient({"/usr/bin/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", PsqlConnInfo(db)},
                        "-f", sql);
     },
     [](const std::string& db) {
       return "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(g_postgres.Port()) +
              ";Database=" + db + ";UID=varnook";
     },
     [](const std::string& column, const std::string& where, bool text) {
       const std::string bytes = text ? "convert_to(" + column + ", 'UTF8')" : column;
       return "SELECT upper(encode(" + bytes + ", 'hex')) FROM pics WHERE " + where;
     },
     [](const std::string& hex) { return "decode('" + hex + "', 'hex')"; }},
    {"MariaDB", kMariaDbPassword, "LONGBLOB", "LONGTEXT",
     [](const std::string& db, const std::string& sql) {
       return RunClient({"/usr/bin/mariadb", "--defaults-file=" + g_mariadb.State() + "/client.cnf", "-N", "-B",
                         "--raw", "-D", db},
                        "-e", sql, "source ");
     },
     [](const std::string& db) {
       return "Driver={MariaDB Unicode};Server=127.0.0.1;Port=" + std::to_string(g_mariadb.Port()) +
              ";Database=" + db + ";UID=varnook";
     },
     [](const std::string& column, const std::string& where, bool) {
       return "SELECT HEX(" + column + ") FROM pics WHERE " + where;
     },
     [](const std::string& hex) { return "X'" + hex + "'"; }},
};

class ServerCliTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    db_ = "c_";
    for (char c : name) db_.push_back(std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_');
    const Backend& b = GetParam();
    const std::string admin = std::string(b.name) == "MariaDB" ? "mysql" : "postgres";
    b.run(admin, "DROP DATABASE IF EXISTS " + db_);
    b.run(admin, "CREATE DATABASE " + db_);
    dir_ = scratch_.Path();
  }
  void TearDown() override {
    const Backend& b = GetParam();
    b.run(std::string(b.name) == "MariaDB" ? "mysql" : "postgres", "DROP DATABASE IF EXISTS " + db_);
  }
  std::string Sql(const std::string& sql) { return GetParam().run(db_, sql); }
  CliResult Cli(std::vector<std::string> args, const std::string& password) {
    args.insert(args.begin() + 1, GetParam().odbcString(db_));
    CliOptions o;
    o.env["VARNOOK_PASSWORD"] = password;
    return RunCli(args, o);
  }
  CliResult Cli(std::vector<std::string> args) { return Cli(std::move(args), GetParam().password); }
  // A table keyed by a text with both kinds of quote in it.
  void MakePictures() {
    const Backend& b = GetParam();
    Sql(std::string("CREATE TABLE pics (name varchar(40) PRIMARY KEY, data ") + b.blobType + ", note " +
        b.textType + ")");
    Sql("INSERT INTO pics VALUES ('a', " + b.literal(Hex(Pattern(5, 100000))) + ", 'first'), (" + kQuotedKey +
        ", " + b.literal("00FF00") + ", 'second')");
  }

  static constexpr const char* kQuotedKey = "'it''s \"q\"'";
  testsupport::ScratchDir scratch_{"varnook-servercli"};
  std::string db_, dir_;
};

TEST_P(ServerCliTest, TablesAndFieldsLongValuesAsBinary) {
  const Backend& b = GetParam();
  MakePictures();
  Sql(std::string("CREATE TABLE kinds (id int PRIMARY KEY, v varchar(20), t text, ") +
      (std::string(b.name) == "MariaDB" ? "tb TINYBLOB, bl BLOB, mb MEDIUMBLOB, lb LONGBLOB, mt MEDIUMTEXT)"
                                        : "bt bytea)"));
  CliResult r = Cli({"tables"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto names = Lines(r.out);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kinds", "pics"}));  // nothing of the server's own

  r = Cli({"fields", "kinds"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const std::string& line : Lines(r.out)) {
    const std::string column = line.substr(0, line.find('\t'));
    const bool longValue = column != "id" && column != "v";
    EXPECT_EQ(line.find("\t二进制数据") != std::string::npos, longValue) << line;
  }
}

TEST_P(ServerCliTest, TwentyMebibytesOutAndInByteForByte) {
  const Backend& b = GetParam();
  MakePictures();
  // A value the server's client wrote comes out exactly.
  CliResult r = Cli({"export", "pics", "data", "--row", "1", "-o", dir_ + "/first"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes(dir_ + "/first.Other") == Pattern(5, 100000));

  // 20 MiB into the row whose key holds quotes, read back by the client.
  const std::string big = Pattern(9, 20 << 20);
  WriteFileBytes(dir_ + "/big.bin", big);
  r = Cli({"replace", "pics", "data", "--row", "2", dir_ + "/big.bin"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Sql(b.hexOf("data", std::string("name = ") + kQuotedKey, false)) == Hex(big));
  EXPECT_TRUE(Sql(b.hexOf("data", "name = 'a'", false)) == Hex(Pattern(5, 100000)));  // the other row as it was

  r = Cli({"export", "pics", "data", "--row", "2", "-o", dir_ + "/again"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes(dir_ + "/again.Other") == big);

  // Long text too: stored as the server's UTF-8, exported as the window
  // writes text files.
  r = Cli({"export", "pics", "note", "--row", "2", "-o", dir_ + "/note"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(dir_ + "/note.Other"), "second");
  // It travels as UTF-16 in pieces of 512 Ki units: the character of two
  // units at the first piece's end goes whole into the next piece.
  const std::string note = std::string((1 << 19) - 1, 'n') + "\xF0\x9F\x98\x80" + std::string(3 << 20, 'n') +
                           "\xE4\xB8\xAD" + "end";
  WriteFileBytes(dir_ + "/note.txt", note);
  r = Cli({"replace", "pics", "note", "--row", "2", "--encoding", "utf-8", dir_ + "/note.txt"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Sql(b.hexOf("note", std::string("name = ") + kQuotedKey, true)) == Hex(note));
}

TEST_P(ServerCliTest, AValueTheServerRefusesLeavesTheOldOne) {
  const Backend& b = GetParam();
  MakePictures();
  // The server checks the value only once every piece has arrived.
  Sql("ALTER TABLE pics ADD CONSTRAINT pics_size_limit CHECK (LENGTH(data) < 1000000 AND LENGTH(note) < 1000000)");
  WriteFileBytes(dir_ + "/big.bin", Pattern(3, 3 << 20));
  CliResult r = Cli({"replace", "pics", "data", "--row", "1", dir_ + "/big.bin"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("pics_size_limit"), std::string::npos) << r.err;
  WriteFileBytes(dir_ + "/note.txt", std::string(1 << 20, 'n') + "\xE4\xB8\xAD\xF0\x9F\x98\x80");
  r = Cli({"replace", "pics", "note", "--row", "1", "--encoding", "utf-8", dir_ + "/note.txt"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("pics_size_limit"), std::string::npos) << r.err;
  EXPECT_TRUE(Sql(b.hexOf("data", "name = 'a'", false)) == Hex(Pattern(5, 100000)));
  EXPECT_EQ(Sql(b.hexOf("note", "name = 'a'", true)), Hex("first"));

  // A value within the limit is taken.
  WriteFileBytes(dir_ + "/small.bin", Pattern(4, 999999));
  r = Cli({"replace", "pics", "data", "--row", "1", dir_ + "/small.bin"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Sql(b.hexOf("data", "name = 'a'", false)) == Hex(Pattern(4, 999999)));
}

TEST_P(ServerCliTest, ARefusedLoginShowsNoPassword) {
  MakePictures();
  const std::string wrong = "Wr0ng;Secret}x";
  const CliResult r = Cli({"tables"}, wrong);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("ODBC 数据源"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Wr0ng"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Secret"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(GetParam().password), std::string::npos) << r.err;
  // The same string through the OLE DB provider for ODBC.
  CliOptions o;
  o.env["VARNOOK_PASSWORD"] = GetParam().password;
  const CliResult ok = RunCli({"tables", "Provider=MSDASQL;" + GetParam().odbcString(db_)}, o);
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(ok.out, "pics\n");
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerCliTest, ::testing::ValuesIn(kBackends),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace data::odbc
