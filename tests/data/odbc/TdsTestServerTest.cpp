// The TDS test server itself, driven through FreeTDS's ODBC driver with the
// calls that make FreeTDS send its other RPCs (sp_prepare, sp_prepexec,
// sp_execute, sp_unprepare) and a transaction, so that the server answers
// them as a real server would even where the provider does not use them.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "TdsTestServer.h"
#include "data/ConnectionString.h"
#include "data/odbc/FreeTdsDriver.h"
#include "data/odbc/OdbcApi.h"
#include "data/odbc/SqlServerConnectionString.h"

namespace data::odbc {
namespace {

using testing::Server;

class RawOdbc {
 public:
  RawOdbc() {
    auto env = std::make_shared<Environment>();
    const auto request = MapSqlServerConnectionString(
        ConnectionString::Parse(Server().ConnectionString()), FindFreeTdsDriver(*env));
    dbc_ = std::make_unique<Dbc>(env, request.connectionString, "test", Scrubber(), 5);
  }
  const Dbc& dbc() const { return *dbc_; }

 private:
  std::unique_ptr<Dbc> dbc_;
};

TEST(TdsTestServerTest, AnswersPreparedStatementsAndTransactionsAsFreeTdsSendsThem) {
  Server().Load(R"json({"tables": [{"name": "t", "columns": [
      {"name": "id", "type": "int", "nullable": false}, {"name": "name", "type": "nvarchar(20)"}],
      "primary_key": ["id"], "rows": [[1, "one"], [2, "two"], [3, "three"]]}]})json");
  RawOdbc odbc;
  Stmt st(odbc.dbc());
  WString sql = ToWide("SELECT [name] FROM [dbo].[t] WHERE [id] = ?");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepareW(st.get(), sql.data(), SQL_NTS)));
  SQLINTEGER id = 2;
  SQLLEN idInd = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(st.get(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0,
                                             0, &id, 0, &idInd)));
  // Describing before the first execution makes FreeTDS prepare (sp_prepare).
  SQLSMALLINT columns = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLNumResultCols(st.get(), &columns)));
  EXPECT_EQ(columns, 1);
  auto fetchName = [&] {
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecute(st.get())));
    EXPECT_TRUE(st.Fetch("fetch"));
    const auto v = st.GetText(1, "get");
    st.CloseCursor();
    return v.value_or("<null>");
  };
  EXPECT_EQ(fetchName(), "two");
  id = 3;
  EXPECT_EQ(fetchName(), "three");

  // A second statement prepared without describing: sp_prepexec, then
  // sp_execute; freeing it unprepares it.
  {
    Stmt other(odbc.dbc());
    WString upd = ToWide("UPDATE [dbo].[t] SET [name] = ? WHERE [id] = ?");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepareW(other.get(), upd.data(), SQL_NTS)));
    SQLWCHAR name[8] = {'n', 'e', 'w', 0};
    SQLLEN nameInd = 6;
    SQLINTEGER which = 1;
    SQLLEN whichInd = 0;
    SQLBindParameter(other.get(), 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, name, sizeof name,
                     &nameInd);
    SQLBindParameter(other.get(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &which, 0, &whichInd);
    // In a transaction that is rolled back: the server must undo it.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(odbc.dbc().get(), SQL_ATTR_AUTOCOMMIT,
                                                reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(other.get())));
    SQLLEN count = 0;
    SQLRowCount(other.get(), &count);
    EXPECT_EQ(count, 1);
    which = 2;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(other.get())));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc().get(), SQL_ROLLBACK)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(odbc.dbc().get(), SQL_ATTR_AUTOCOMMIT,
                                                reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0)));
  }
  id = 1;
  EXPECT_EQ(fetchName(), "one");  // rolled back
  id = 2;
  EXPECT_EQ(fetchName(), "two");

  // FreeTDS sent every kind of RPC it has for prepared statements.
  const auto rpcs = Server().Command("RPCS");
  for (const char* proc : {"sp_prepare", "sp_execute", "sp_prepexec", "sp_unprepare"}) {
    EXPECT_NE(std::find(rpcs.begin(), rpcs.end(), proc), rpcs.end()) << proc;
  }
  // The server saw the statements in the form FreeTDS rewrites them to.
  const auto statements = Server().Command("STATEMENTS");
  size_t selects = 0, updates = 0;
  for (const auto& s : statements) {
    if (s == "SELECT [name] FROM [dbo].[t] WHERE [id] = @P1") ++selects;
    if (s == "UPDATE [dbo].[t] SET [name] = @P1 WHERE [id] = @P2") ++updates;
  }
  EXPECT_GE(selects, 4u);
  EXPECT_EQ(updates, 2u);
}

}  // namespace
}  // namespace data::odbc
