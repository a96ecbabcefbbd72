// The generic ODBC path against a real PostgreSQL server through its ODBC
// driver (odbc-postgresql). Each test has a database of its own, written and
// read back with psql, which shares no code with the ODBC driver.
//
// The server is the throwaway cluster of pg_cluster.sh: started by the CTest
// fixture when the tests run under CTest (its port is in the fixture's state
// folder), otherwise by this program for the length of its run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "../TableContract.h"
#include "OdbcTestSupport.h"
#include "base/Exception.h"
#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/odbc/OdbcProvider.h"

namespace data::odbc {
namespace {

using testing::Pattern;
using testing::ProgramResult;
using testing::RunCapture;

constexpr const char* kUser = "varnook";
constexpr const char* kPassword = "pg;Pass{w0rd}";  // as pg_cluster.sh sets it

const std::string kScript = std::string(VARNOOK_SOURCE_DIR) + "/tests/data/odbc/pg_cluster.sh";
const std::string kFixtureState = VARNOOK_PG_FIXTURE_STATE;

int g_port = 0;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  return s;
}

class PostgresEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::filesystem::exists(kFixtureState + "/port")) {
      g_port = std::stoi(ReadText(kFixtureState + "/port"));
      return;
    }
    char tmpl[] = "/tmp/varnook-pgstate-XXXXXX";
    own_ = ::mkdtemp(tmpl);
    const ProgramResult r = RunCapture({"/bin/bash", kScript, "start", own_});
    ASSERT_EQ(r.status, 0) << r.output;
    g_port = std::stoi(ReadText(own_ + "/port"));
  }
  void TearDown() override {
    if (own_.empty()) return;
    RunCapture({"/bin/bash", kScript, "stop", own_});
    std::error_code ec;
    std::filesystem::remove_all(own_, ec);
  }

 private:
  std::string own_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PostgresEnvironment);

std::string ConnInfo(const std::string& db) {
  return "host=127.0.0.1 port=" + std::to_string(g_port) + " user=" + kUser + " dbname=" + db +
         " password='" + kPassword + "'";
}

// Runs SQL with psql (from a file, so that long statements fit); returns its
// unaligned output without the last newline.
std::string Psql(const std::string& db, const std::string& sql) {
  char tmpl[] = "/tmp/varnook-psql-XXXXXX";
  const int fd = ::mkstemp(tmpl);
  if (fd < 0) throw std::runtime_error("mkstemp");
  ::close(fd);
  {
    std::ofstream f(tmpl, std::ios::binary);
    f << sql;
  }
  // Its standard output only: the notices psql writes to standard error
  // are not part of the answer.
  testsupport::ProgramResult r = testsupport::RunProgram(
      {"/usr/bin/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", ConnInfo(db), "-f", tmpl});
  std::filesystem::remove(tmpl);
  if (r.status != 0) throw std::runtime_error("psql failed: " + r.out + r.err);
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

std::string Hex(const std::string& bytes) { return testsupport::Hex(bytes, true); }

std::string OdbcString(const std::string& db, const std::string& password = kPassword) {
  std::string braced;
  for (char c : password) {
    if (c == '}') braced += '}';
    braced += c;
  }
  return "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(g_port) +
         ";Database=" + db + ";Uid=" + kUser + ";Pwd={" + braced + "};";
}

class PostgresOdbcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(g_port, 0);
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    db_ = "t_";
    for (char c : name) db_.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    Psql("postgres", "DROP DATABASE IF EXISTS " + db_ + "; CREATE DATABASE " + db_ + ";");
  }
  void TearDown() override {
    provider_.reset();
    Psql("postgres", "DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE);");
  }
  Provider& Open() {
    provider_ = OpenOdbc(OdbcString(db_));
    return *provider_;
  }

  std::string db_;
  std::unique_ptr<Provider> provider_;
};

TEST_F(PostgresOdbcTest, ListsTablesAndColumns) {
  Psql(db_,
       "CREATE TABLE pictures (id serial PRIMARY KEY, name text, data bytea);"
       "CREATE TABLE loose (label varchar(20), data bytea);"
       "CREATE SCHEMA other; CREATE TABLE other.pictures (x int);"
       "CREATE VIEW named AS SELECT id, name FROM pictures;");
  Provider& p = Open();
  // A name in two schemas is told apart by its schema; the rest go bare.
  auto names = p.TableNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"loose", "named", "other.pictures", "public.pictures"}));
  EXPECT_EQ(p.FieldNames("public.pictures"), (std::vector<std::string>{"id", "name", "data"}));
  EXPECT_EQ(p.FieldNames("other.pictures"), std::vector<std::string>{"x"});
  EXPECT_EQ(p.FieldNames("named"), (std::vector<std::string>{"id", "name"}));
  EXPECT_TRUE(p.FieldNames("nosuch").empty());
}

// The contract cases carry zero bytes both ways; here the column type and
// a null beside the changed row.
TEST_F(PostgresOdbcTest, ByteaIsABlobAndANullStaysNull) {
  const std::string stored = Pattern(31, 300 * 1000);
  Psql(db_, "CREATE TABLE pictures (id int PRIMARY KEY, data bytea);"
            "INSERT INTO pictures VALUES (1, decode('" + Hex(stored) + "', 'hex')), (2, NULL);");
  Provider& p = Open();
  auto t = p.OpenTable("pictures");
  ASSERT_EQ(t->RowCount(), 2u);
  EXPECT_EQ(t->Columns()[1].type, TFieldType::ftBlob);
  EXPECT_TRUE(t->LongValue(0, 1) == stored);
  EXPECT_FALSE(t->LongValue(1, 1).has_value());
  const std::string replacement = Pattern(32, 300 * 1000 + 5);
  t->Update(0, {{1, replacement}});
  EXPECT_EQ(Psql(db_, "SELECT data IS NULL FROM pictures WHERE id = 2;"), "t");
  EXPECT_TRUE(t->LongValue(0, 1) == replacement);
}

TEST_F(PostgresOdbcTest, TextRoundTripsInUnicode) {
  Psql(db_, "CREATE TABLE notes (id int PRIMARY KEY, body text, title varchar(40));"
            "INSERT INTO notes VALUES (1, '旧的', 'ä€汉');");
  Provider& p = Open();
  auto t = p.OpenTable("notes");
  EXPECT_EQ(t->Cell(0, 2), "ä€汉");
  EXPECT_EQ(t->LongValue(0, 1), "旧的");
  std::string text;
  while (text.size() < 100000) text += "中文 ä € 𝄞 ";
  t->Update(0, {{1, text}});
  EXPECT_EQ(Psql(db_, "SELECT md5(body) FROM notes WHERE id = 1;"),
            Psql(db_, "SELECT md5(convert_from(decode('" + Hex(text) + "', 'hex'), 'UTF8'));"));
  EXPECT_EQ(t->LongValue(0, 1), text);
}

// The contract cases against the throwaway server: a database of their own
// per case, written and read back with psql; the connection's provider
// choice is replaced by the ODBC path to that database.
std::string ContractDatabase() {
  std::string name = "c_";
  for (char c : std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    if (std::isalnum(static_cast<unsigned char>(c))) name.push_back(static_cast<char>(std::tolower(c)));
  }
  return name;
}

std::string ContractConnection(const std::string& db, const std::string& password) {
  return "Database=" + db + ";Password=" + ConnectionString::QuoteValue(password) + ";";
}

contract::Backend PostgresBackend() {
  auto db = std::make_shared<std::string>();
  contract::Backend b = contract::SqlBackend("postgres");
  b.make = [db](const std::string&) {
    *db = ContractDatabase();
    Psql("postgres", "DROP DATABASE IF EXISTS " + *db + " WITH (FORCE); CREATE DATABASE " + *db + ";");
    std::string sql;
    for (auto [table, rows] : {std::pair{"three", 3}, {"one", 1}, {"empty", 0}}) {
      sql += std::string("CREATE TABLE ") + table + " (id serial PRIMARY KEY, name text DEFAULT '无名', data bytea);";
      for (int id = 1; id <= rows; ++id) {
        sql += std::string("INSERT INTO ") + table + " VALUES (" + std::to_string(id) + ", 'name" +
               std::to_string(id) + "', decode('" + Hex(contract::BlobFor(id)) + "', 'hex'));";
      }
      // The rows were given their keys: numbering goes on after them.
      sql += std::string("SELECT setval(pg_get_serial_sequence('") + table + "', 'id'), " +
             std::to_string(rows + 1) + ", false);";
    }
    sql += "CREATE TABLE loose (label varchar(20), n int, f float8, data bytea);"
           "INSERT INTO loose VALUES ('a', 1, 1.0, '\\x01'), ('b', 2, 2.0, '\\x02'),"
           " ('b', 2, 3.0, '\\x03'), ('c', NULL, 4.0, '\\x04');";
    Psql(*db, sql);
    Connection::SetProviderFactoryForTesting([](const ConnectionString& cs) {
      return OpenOdbc(OdbcString(cs.GetOr("Database"), cs.GetOr("Password")));
    });
    return ContractConnection(*db, kPassword);
  };
  b.storedRows = [db](const std::string& table) {
    const bool loose = table == "loose";
    const std::string key = loose ? "f" : "id";
    const std::string text = loose ? "label" : "name";
    const std::string out = Psql(*db, "SELECT " + key + ", coalesce(encode(convert_to(" + text +
                                          ", 'UTF8'), 'hex'), '-'), coalesce(encode(data, 'hex'), '-') FROM " +
                                          table + " ORDER BY " + key + ";");
    return contract::ParseStoredRows(out);
  };
  b.refuseUpdates = [db](const std::string& table) {
    Psql(*db, "CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
              "$$BEGIN RAISE EXCEPTION '不许修改'; END$$;"
              "CREATE TRIGGER refuse_" + table + " BEFORE UPDATE OR INSERT ON " + table +
              " FOR EACH ROW EXECUTE FUNCTION refuse();");
  };
  b.refusalText = "不许修改";
  // A raised exception is an error of its own class, not a refusal the
  // driver names.
  b.refusalKind = base::ErrorKind::Generic;
  b.withPassword = [db](const std::string& wrong) { return ContractConnection(*db, wrong); };
  b.loginRefusalText = "password authentication failed";
  return b;
}

using contract::TableContractTest;
INSTANTIATE_TEST_SUITE_P(Postgres, TableContractTest, ::testing::Values(PostgresBackend()),
                         contract::BackendName);

}  // namespace
}  // namespace data::odbc
