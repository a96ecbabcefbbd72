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

#include "OdbcTestSupport.h"
#include "base/Exception.h"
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
  ProgramResult r = RunCapture({"/usr/bin/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1",
                                "-d", ConnInfo(db), "-f", tmpl});
  std::filesystem::remove(tmpl);
  if (r.status != 0) throw std::runtime_error("psql failed: " + r.output);
  while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
  return r.output;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string OdbcString(const std::string& db, const std::string& password = kPassword) {
  std::string braced;
  for (char c : password) {
    if (c == '}') braced += '}';
    braced += c;
  }
  return "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(g_port) +
         ";Database=" + db + ";Uid=" + kUser + ";Pwd={" + braced + "};";
}

std::string MessageOf(const std::function<void()>& f, base::ErrorKind* kind = nullptr) {
  try {
    f();
  } catch (const base::Exception& e) {
    if (kind) *kind = e.Kind();
    return e.Message() + "\n" + e.Detail();
  }
  ADD_FAILURE() << "no exception";
  return {};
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

TEST_F(PostgresOdbcTest, ByteaWithZeroBytesIsReadAndReplacedExactly) {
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
  EXPECT_EQ(Psql(db_, "SELECT encode(data, 'hex') FROM pictures WHERE id = 1;"), Hex(replacement));
  EXPECT_EQ(Psql(db_, "SELECT data IS NULL FROM pictures WHERE id = 2;"), "t");
  EXPECT_TRUE(t->LongValue(0, 1) == replacement);
  // An empty value is stored as zero bytes, not as null.
  t->Update(1, {{1, std::string()}});
  EXPECT_EQ(Psql(db_, "SELECT length(data) FROM pictures WHERE id = 2;"), "0");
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

TEST_F(PostgresOdbcTest, KeylessTableChangesOnlyARowItCanTellApart) {
  Psql(db_, "CREATE TABLE loose (label varchar(20), n int, f float8, data bytea);"
            "INSERT INTO loose VALUES ('a', 1, 1.0, '\\x01'), ('b', 2, 2.0, '\\x02'),"
            " ('b', 2, 3.0, '\\x03'), ('c', NULL, 4.0, '\\x04');");
  Provider& p = Open();
  auto t = p.OpenTable("loose");
  ASSERT_EQ(t->RowCount(), 4u);
  size_t a = 0, b = 0, c = 0;
  for (size_t r = 0; r < 4; ++r) {
    if (t->Cell(r, 0) == "a") a = r;
    if (t->Cell(r, 0) == "b") b = r;
    if (t->Cell(r, 0) == "c") c = r;
  }
  t->Update(a, {{3, std::string("\x00\x0a", 2)}});
  EXPECT_EQ(Psql(db_, "SELECT encode(data, 'hex') FROM loose WHERE f = 1.0;"), "000a");
  base::ErrorKind kind{};
  MessageOf([&] { t->Update(b, {{3, std::string("zz")}}); }, &kind);
  EXPECT_EQ(kind, base::ErrorKind::Refused);
  EXPECT_EQ(Psql(db_, "SELECT string_agg(encode(data, 'hex'), ',' ORDER BY f) FROM loose WHERE label = 'b';"),
            "02,03");
  t->Update(c, {{3, std::string("\x05", 1)}});
  EXPECT_EQ(Psql(db_, "SELECT encode(data, 'hex') FROM loose WHERE label = 'c';"), "05");
}

TEST_F(PostgresOdbcTest, InsertIntoAnEmptyTableFindsTheNewRowAgain) {
  Psql(db_, "CREATE TABLE pictures (id serial PRIMARY KEY, name text DEFAULT 'none', data bytea);");
  Provider& p = Open();
  auto t = p.OpenTable("pictures");
  ASSERT_EQ(t->RowCount(), 0u);
  const std::string content = Pattern(41, 70000);
  const size_t row = t->Insert({{2, content}});
  ASSERT_EQ(row, 0u);
  // The key the server numbered is known, so the row can be read and changed.
  EXPECT_EQ(t->Cell(0, 0), "1");
  EXPECT_TRUE(t->LongValue(0, 2) == content);
  t->Update(0, {{2, std::string("\0", 1)}});
  EXPECT_EQ(Psql(db_, "SELECT id || ':' || name || ':' || encode(data, 'hex') FROM pictures;"), "1:none:00");
}

TEST_F(PostgresOdbcTest, LoginFailureShowsTheServerMessageButNeverThePassword) {
  const std::string wrong = "Wr0ng;Secret";
  const std::string text = MessageOf([&] { OpenOdbc(OdbcString(db_, wrong)); });
  EXPECT_NE(text.find("password authentication failed"), std::string::npos) << text;
  EXPECT_EQ(text.find("Wr0ng"), std::string::npos) << text;
  EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
}

}  // namespace
}  // namespace data::odbc
