#include "data/odbc/OdbcProvider.h"

#include "base/Ascii.h"
#include "base/Exception.h"
#include "base/TextCodec.h"
#include "data/odbc/FreeTdsDriver.h"
#include "data/odbc/OdbcApi.h"
#include "data/odbc/OdbcCatalog.h"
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

// The entries of an ODBC connection string: "key=value" pieces split at ";",
// a value in braces running to its closing brace ("}}" standing for "}").
std::vector<std::pair<std::string, std::string>> OdbcEntries(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t eq = text.find('=', i);
    if (eq == std::string::npos) break;
    std::string key = text.substr(i, eq - i);
    while (!key.empty() && key.front() == ' ') key.erase(0, 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::string value;
    size_t j = eq + 1;
    if (j < text.size() && text[j] == '{') {
      ++j;
      while (j < text.size()) {
        if (text[j] == '}') {
          if (j + 1 < text.size() && text[j + 1] == '}') {
            value.push_back('}');
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        value.push_back(text[j++]);
      }
      const size_t semi = text.find(';', j);
      i = semi == std::string::npos ? text.size() : semi + 1;
    } else {
      const size_t semi = text.find(';', j);
      value = text.substr(j, semi == std::string::npos ? std::string::npos : semi - j);
      i = semi == std::string::npos ? text.size() : semi + 1;
    }
    out.emplace_back(base::AsciiLower(key), value);
  }
  return out;
}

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

std::unique_ptr<Provider> OpenOdbc(const std::string& odbcConnectionString) {
  std::vector<std::string> secrets;
  std::string dsn, driver, database;
  for (auto& [key, value] : OdbcEntries(odbcConnectionString)) {
    if (key == "pwd" || key == "password") secrets.push_back(value);
    if (key == "dsn") dsn = value;
    if (key == "driver") driver = value;
    if (key == "database" || key == "db" || key == "dbname") database = value;
  }
  std::string shown = "ODBC 数据源“" + base::SanitizeUtf8(dsn.empty() ? driver : dsn) + "”";
  if (!database.empty()) shown += "的数据库“" + base::SanitizeUtf8(database) + "”";
  SessionPtr s = Connect(odbcConnectionString, shown, std::move(secrets), 15,
                         std::make_shared<Environment>());
  s->dialect = DialectKind::Generic;
  s->identifierQuote = s->dbc->InfoString(SQL_IDENTIFIER_QUOTE_CHAR);
  return std::make_unique<OdbcProvider>(std::move(s));
}

}  // namespace data::odbc
