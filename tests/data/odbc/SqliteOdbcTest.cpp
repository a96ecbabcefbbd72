// The generic ODBC path against the SQLite ODBC driver ("SQLite3"), with the
// database written and read back by libsqlite3 and the sqlite3 command.
#include <gtest/gtest.h>

#include "../SqliteTestDb.h"
#include "../TableContract.h"
#include "base/Exception.h"
#include "data/Connection.h"
#include "data/odbc/OdbcProvider.h"

namespace data::odbc {
namespace {

using data::testing::SqliteDb;
using data::testing::TempDir;

class SqliteOdbcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("odbc.db");
    SqliteDb db(path_);
    db.Exec("CREATE TABLE pictures (id INTEGER PRIMARY KEY, name TEXT, data BLOB)");
    db.Exec("CREATE TABLE loose (label VARCHAR(20), data BLOB)");
    db.Exec("CREATE VIEW named AS SELECT id, name FROM pictures");
    db.Exec("INSERT INTO pictures (id, name, data) VALUES (1, 'one', x'00ff00')");
    db.Exec("INSERT INTO pictures (id, name, data) VALUES (2, '二', NULL)");
  }
  std::unique_ptr<Provider> Open() { return OpenOdbc("Driver=SQLite3;Database=" + path_ + ";"); }

  TempDir dir_;
  std::string path_;
};

TEST_F(SqliteOdbcTest, ListsTablesAndColumns) {
  auto p = Open();
  EXPECT_EQ(p->TableNames(), (std::vector<std::string>{"pictures", "loose", "named"}));
  EXPECT_EQ(p->FieldNames("pictures"), (std::vector<std::string>{"id", "name", "data"}));
  EXPECT_TRUE(p->FieldNames("nosuch").empty());
}

// The contract cases through the driver: the connection's provider choice
// is replaced by the generic ODBC path over the same kind of file.
contract::Backend SqliteOdbcBackend() {
  contract::Backend b = contract::SqliteFileBackend(
      "sqlite_odbc",
      [](const std::string& path) {
        const std::string odbc = "Driver=SQLite3;Database=" + path + ";";
        Connection::SetProviderFactoryForTesting([odbc](const ConnectionString&) { return OpenOdbc(odbc); });
        return odbc;
      },
      true);
  // The driver reports a trigger's refusal as a general error and passes
  // its (UTF-8) text on as if each byte were a character: only our own
  // words around it can be relied on.
  b.refusalText = "保存表“three”的记录时出错";
  b.refusalKind = base::ErrorKind::Generic;
  return b;
}

using contract::TableContractTest;
INSTANTIATE_TEST_SUITE_P(SqliteOdbc, TableContractTest, ::testing::Values(SqliteOdbcBackend()),
                         contract::BackendName);

}  // namespace
}  // namespace data::odbc
