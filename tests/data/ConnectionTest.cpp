/*
 * Drives Connection through its life against real files in a temporary folder: a connection string
 * is set, the connection is opened, tables and fields are listed, and it is closed again. Opening
 * is reached by Open, by SetConnected(true), by listing tables or by opening a Table. Refused
 * cases expect a base::Exception, with its kind or text checked, and Connected() still false
 * afterwards. The later tests check that tables follow their connection when it closes, changes
 * its string or is destroyed, and that a replaced provider factory decides what opens.
 */
#include "data/Connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>

#include "SqliteTestDb.h"
#include "base/Exception.h"
#include "data/Table.h"

namespace data {
namespace {

using testing::JetConnectionString;
using testing::SqliteDb;
using testing::TempDir;

// GoogleTest builds a new fixture object for each test, so files made in one test's folder are not
// seen by another.
class ConnectionTest : public ::testing::Test {
 protected:
  // Makes a database with one row and returns its path. The writing handle is a local, so it is
  // gone before the caller opens the file.
  std::string MakeSqlite(const std::string& name = "db.sqlite") {
    const std::string path = dir.File(name);
    SqliteDb db(path);
    db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB);"
            "INSERT INTO t(name, data) VALUES ('a', x'00ff');");
    return path;
  }
  TempDir dir;
};

struct FileCase {
  const char* name;
  std::function<void(const std::string& path)> make;  // nullptr: no file at all
  bool opens;
  // Compared only when opens is false; the row that opens carries Generic as a filler.
  base::ErrorKind kind;
};

TEST_F(ConnectionTest, ProviderIsChosenByTheFilesFirstBytes) {
  // The sqlite row creates a table because SQLite writes its header only with the first change;
  // without one the file would be as empty as the "empty file" row. The text row differs from the
  // real signature "SQLite format 3" plus a zero byte only in its last two bytes, so a check of
  // just the leading words would wrongly accept it.
  const FileCase cases[] = {
      {"sqlite", [](const std::string& p) { SqliteDb db(p); db.Exec("CREATE TABLE x(a)"); }, true,
       base::ErrorKind::Generic},
      {"random bytes",
       [](const std::string& p) { testing::WriteFileBytes(p, testing::AllByteValues(5000)); },
       false, base::ErrorKind::Unsupported},
      {"empty file", [](const std::string& p) { testing::WriteFileBytes(p, ""); }, false,
       base::ErrorKind::Unsupported},
      {"text file", [](const std::string& p) { testing::WriteFileBytes(p, "SQLite format 2\n"); },
       false, base::ErrorKind::Unsupported},
      {"missing file", nullptr, false, base::ErrorKind::NotFound},
      {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }, false,
       base::ErrorKind::InvalidArgument},
  };
  int n = 0;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter gives each case its own name ("case0 中文.db", then "case1 中文.db"), so the
    // missing-file case cannot meet an earlier case's file. The blank and the Chinese characters
    // must survive parsing, opening and the error text.
    const std::string path = dir.File("case" + std::to_string(n++) + " 中文.db");
    if (c.make) c.make(path);
    Connection conn;
    conn.SetConnectionString(JetConnectionString(path));
    if (c.opens) {
      conn.SetConnected(true);
      EXPECT_TRUE(conn.Connected());
      EXPECT_EQ(conn.GetTableNames(), std::vector<std::string>{"x"});
      continue;
    }
    try {
      conn.SetConnected(true);
      ADD_FAILURE() << "opened";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), c.kind) << e.Message();
      EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(conn.Connected());
  }
}

TEST_F(ConnectionTest, AnAccessHeaderGoesToTheAccessReader) {
  // The first bytes of a Jet 4 file, the rest missing: the Access reader is
  // asked (and refuses); the file is never taken for something else.
  std::string head("\x00\x01\x00\x00Standard Jet DB\x00\x01", 21);
  // The literal contains zero bytes, so its length is passed explicitly: 4 + 15 + 2 = 21. A plain
  // C string would end at the first byte and leave head empty.
  head.resize(4096, '\0');
  const std::string path = dir.File("fake.mdb");
  testing::WriteFileBytes(path, head);
  Connection conn;
  conn.SetConnectionString(JetConnectionString(path));
  try {
    conn.Open();
    ADD_FAILURE() << "opened";
  } catch (const base::Exception& e) {
    EXPECT_NE(e.Message().find("fake.mdb"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(conn.Connected());
}

TEST_F(ConnectionTest, ProviderKeywordIsCaseInsensitive) {
  const std::string path = MakeSqlite();
  for (const char* provider : {"Microsoft.Jet.OLEDB.4.0", "MICROSOFT.JET.OLEDB.4.0",
                               "microsoft.ace.oledb.12.0"}) {
    SCOPED_TRACE(provider);
    Connection conn;
    // The keywords are lower case too, not only the provider names. Single quotes keep any ';' or
    // '=' in the path inside the value.
    conn.SetConnectionString(std::string("provider=") + provider + ";data source='" + path + "'");
    conn.Open();
    EXPECT_TRUE(conn.Connected());
  }
}

TEST_F(ConnectionTest, RefusesUnknownOrMissingProviderAndMissingFile) {
  struct Case {
    std::string text;
    std::string fragment;
  };
  // Each fragment names what the message must point at. The second row uses a database that would
  // open, so only the absent provider can be the cause. In the last row the unquoted blanks are
  // trimmed away, and an empty Data Source has to be refused like an absent one.
  const Case cases[] = {
      {"Provider=Foo.Bar.1;Data Source=x", "Foo.Bar.1"},
      {"Data Source=" + MakeSqlite(), "Provider"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin", "Data Source"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=  ", "Data Source"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Connection conn;
    conn.SetConnectionString(c.text);
    try {
      conn.Open();
      ADD_FAILURE() << "opened";
    } catch (const base::Exception& e) {
      EXPECT_NE(e.Message().find(c.fragment), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(conn.Connected());
  }
}

TEST_F(ConnectionTest, SqlServerStringFailsClearlyWithoutThePassword) {
  // Nothing listens on port 1 of the loopback address.
  for (const char* provider : {"SQLOLEDB.1", "sqloledb", "MSOLEDBSQL", "SQLNCLI11"}) {
    SCOPED_TRACE(provider);
    Connection conn;
    // SQL Server takes the port after a comma in Data Source.
    conn.SetConnectionString(std::string("Provider=") + provider +
                             ";intergrated Security=SSPI;Persist Security Info=False;"
                             "Initial Catalog=db;Data Source=127.0.0.1,1;User ID=sa;"
                             "Password=Secret-Pw-123;");
    try {
      conn.Open();
      ADD_FAILURE() << "opened";
    } catch (const base::Exception& e) {
      // The error must say something, yet neither its message nor its detail may repeat the
      // password from the string.
      EXPECT_FALSE(e.Message().empty());
      EXPECT_EQ(e.Message().find("Secret-Pw-123"), std::string::npos) << e.Message();
      EXPECT_EQ(e.Detail().find("Secret-Pw-123"), std::string::npos) << e.Detail();
    }
    EXPECT_FALSE(conn.Connected());
  }
}

TEST_F(ConnectionTest, ListsTablesAndViewsWithoutSystemTables) {
  const std::string path = dir.File("names.db");
  {
    // The inner block ends the writing handle's life before the connection reads the file.
    SqliteDb db(path);
    // The names are deliberately not in alphabetical order: the list expected below follows
    // creation order, with the view among the tables and the index left out.
    db.Exec("CREATE TABLE zeta(id INTEGER PRIMARY KEY AUTOINCREMENT, b BLOB);"  // sqlite_sequence
            "CREATE TABLE alpha(x, y TEXT, \"z w\" INT);"
            "CREATE VIEW v_alpha AS SELECT x, y FROM alpha;"
            "CREATE INDEX alpha_x ON alpha(x);"
            "CREATE VIRTUAL TABLE docs USING fts5(body);"  // with shadow tables
            "CREATE TABLE \"Umsätze\"(betrag REAL);"
            "INSERT INTO zeta(b) VALUES (x'01');"
            "ANALYZE;");  // sqlite_stat1
  }
  Connection conn;
  conn.SetConnectionString(JetConnectionString(path));
  // Listing opens a closed connection.
  EXPECT_EQ(conn.GetTableNames(),
            (std::vector<std::string>{"zeta", "alpha", "v_alpha", "docs", "Umsätze"}));
  EXPECT_TRUE(conn.Connected());
  EXPECT_EQ(conn.GetFieldNames("alpha"), (std::vector<std::string>{"x", "y", "z w"}));
  // Table names match whatever their case, as in SQLite itself.
  EXPECT_EQ(conn.GetFieldNames("ALPHA"), (std::vector<std::string>{"x", "y", "z w"}));
  EXPECT_EQ(conn.GetFieldNames("v_alpha"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(conn.GetFieldNames("Umsätze"), std::vector<std::string>{"betrag"});
  // An unknown or empty name gives an empty list, not an exception.
  EXPECT_TRUE(conn.GetFieldNames("no such table").empty());
  EXPECT_TRUE(conn.GetFieldNames("").empty());
}

TEST_F(ConnectionTest, VersionNamesTheLayerAndSqlite) {
  const std::string v = Connection::Version();
  EXPECT_NE(v.find("Varnook"), std::string::npos) << v;
  // The number is asked of the linked library at run time, so a library update needs no change
  // here.
  EXPECT_NE(v.find(std::string("SQLite ") + sqlite3_libversion()), std::string::npos) << v;
  EXPECT_NE(v.find("mdbtools"), std::string::npos) << v;
}

TEST_F(ConnectionTest, ClosingOrChangingTheStringClosesItsTables) {
  const std::string path = MakeSqlite();
  Connection conn;
  conn.SetConnectionString(JetConnectionString(path));
  // Declared after conn and so destroyed before it; the opposite order has its own test below.
  Table table(&conn);
  table.SetTableName("t");
  table.Open();  // opens the connection as well
  EXPECT_TRUE(conn.Connected());
  EXPECT_TRUE(table.Active());
  conn.Close();
  EXPECT_FALSE(table.Active());
  EXPECT_TRUE(table.Bof() && table.Eof());

  // Opening the table again also reopens the connection that Close shut.
  table.Open();
  // The string is the same as before, so it is the assignment itself, not a difference in text,
  // that closes the connection and its tables.
  conn.SetConnectionString(JetConnectionString(path));
  EXPECT_FALSE(conn.Connected());
  EXPECT_FALSE(table.Active());
}

TEST_F(ConnectionTest, ATableMayOutliveItsConnection) {
  const std::string path = MakeSqlite();
  auto conn = std::make_unique<Connection>();
  conn->SetConnectionString(JetConnectionString(path));
  Table table(conn.get());
  table.SetTableName("t");
  table.Open();
  // The table was given a raw pointer to this connection. Destroying the connection must close the
  // table and detach it, so that the later Open throws instead of following a dangling pointer.
  conn.reset();
  EXPECT_FALSE(table.Active());
  EXPECT_THROW(table.Open(), base::Exception);
}

TEST_F(ConnectionTest, FactorySeamReplacesProviderChoice) {
  int calls = 0;
  std::string seenProvider;
  // The factory is set on the class, not on one connection, so it stays in force until it is
  // replaced. It also captures this test's locals by reference and must not outlive them.
  Connection::SetProviderFactoryForTesting([&](const ConnectionString& cs) {
    ++calls;
    seenProvider = cs.GetOr("Provider");
    return std::unique_ptr<Provider>();
  });
  Connection conn;
  conn.SetConnectionString("Provider=Anything;Data Source=nowhere");
  conn.Open();  // a factory that gives nothing leaves the connection closed, no error
  EXPECT_FALSE(conn.Connected());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seenProvider, "Anything");
  // A null factory brings back the built-in choice, which the next line proves: "Anything" is now
  // refused as an unknown provider.
  Connection::SetProviderFactoryForTesting(nullptr);
  EXPECT_THROW(conn.Open(), base::Exception);
}

}  // namespace
}  // namespace data
