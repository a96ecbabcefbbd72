#include "data/odbc/OdbcProvider.h"

#include "base/Exception.h"
#include "base/TextCodec.h"
#include "data/odbc/FreeTdsDriver.h"
#include "data/odbc/OdbcApi.h"
#include "data/odbc/OdbcCatalog.h"
#include "data/odbc/OdbcConnectionString.h"
#include "data/odbc/OdbcTable.h"
#include "data/odbc/SqlServerConnectionString.h"

namespace data::odbc {
namespace {

using base::ErrorKind;
using base::Exception;

class OdbcProvider final : public Provider {
 public:
  explicit OdbcProvider(SessionPtr s) : s_(std::move(s)) {}

  std::vector<std::string> TableNames() override {
    std::vector<std::string> names;
    for (auto& t : ListTables(*s_)) names.push_back(std::move(t.shown));
    return names;
  }

  std::vector<std::string> FieldNames(const std::string& table) override {
    const std::optional<TableRef> ref = FindTable(*s_, table);
    if (!ref) return {};
    std::vector<std::string> names;
    for (auto& c : ReadTableMeta(*s_, *ref).columns) names.push_back(std::move(c.name));
    return names;
  }

  std::unique_ptr<TableSource> OpenTable(const std::string& table) override {
    const std::optional<TableRef> ref = FindTable(*s_, table);
    if (!ref) {
      throw Exception(s_->shownDatabase + "中没有表“" + base::SanitizeUtf8(table) + "”",
                      ErrorKind::NotFound);
    }
    return OpenOdbcTable(s_, *ref);
  }

 private:
  SessionPtr s_;
};

SessionPtr Connect(const std::string& odbcConnectionString, const std::string& shownTarget,
                   std::vector<std::string> secrets, unsigned loginTimeout,
                   std::shared_ptr<Environment> env) {
  auto s = std::make_shared<Session>();
  s->env = std::move(env);
  s->dbc = std::make_unique<Dbc>(s->env, odbcConnectionString, shownTarget,
                                 Scrubber(std::move(secrets)), loginTimeout);
  s->shownDatabase = shownTarget;
  return s;
}

}  // namespace

std::unique_ptr<Provider> OpenSqlServer(const ConnectionString& cs) {
  auto env = std::make_shared<Environment>();
  const std::string driver = FindFreeTdsDriver(*env);
  if (driver.empty()) {
    throw Exception(
        "找不到 SQL Server 的 ODBC 驱动程序 FreeTDS（Debian 软件包 tdsodbc），无法连接 SQL Server",
        ErrorKind::Unsupported);
  }
  OdbcConnectRequest request = MapSqlServerConnectionString(cs, driver);
  SessionPtr s = Connect(request.connectionString, request.shownTarget, std::move(request.secrets),
                         request.loginTimeoutSeconds, std::move(env));
  std::fill(request.connectionString.begin(), request.connectionString.end(), '\0');
  s->dialect = DialectKind::SqlServer;
  return std::make_unique<OdbcProvider>(std::move(s));
}

std::unique_ptr<Provider> OpenMsdasql(const ConnectionString& cs) {
  OdbcConnectRequest request = MapMsdasqlConnectionString(cs);
  SessionPtr s = Connect(request.connectionString, request.shownTarget, std::move(request.secrets),
                         request.loginTimeoutSeconds, std::make_shared<Environment>());
  std::fill(request.connectionString.begin(), request.connectionString.end(), '\0');
  s->dialect = DialectKind::Generic;
  s->identifierQuote = s->dbc->InfoString(SQL_IDENTIFIER_QUOTE_CHAR);
  return std::make_unique<OdbcProvider>(std::move(s));
}

std::unique_ptr<Provider> OpenOdbc(const std::string& odbcConnectionString) {
  return OpenMsdasql(ConnectionString::Parse(
      "Provider=MSDASQL;Extended Properties=" + ConnectionString::QuoteValue(odbcConnectionString)));
}

}  // namespace data::odbc
