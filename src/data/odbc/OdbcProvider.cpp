/*
 * Opens ODBC connections and wraps them as a Provider. OpenSqlServer and OpenMsdasql build a
 * connect request, have Connect create the Session, wipe the connection string and then set the
 * dialect, on which quoting and catalogue queries depend. The provider itself holds just the
 * shared Session: it looks table names up in the catalogue at each call and hands the Session on
 * to the tables it opens. A failed SQL Server connect goes through ThrowWhyNotEncrypted, which may
 * replace the driver's error with a clearer one.
 */
#include "data/odbc/OdbcProvider.h"

#include "base/Exception.h"
#include "base/TextCodec.h"
#include "data/odbc/FreeTdsDriver.h"
#include "data/odbc/OdbcApi.h"
#include "data/odbc/OdbcCatalog.h"
#include "data/odbc/OdbcConnectionString.h"
#include "data/odbc/OdbcTable.h"
#include "data/odbc/SqlServerConnectionString.h"
#include "data/odbc/TdsPrelogin.h"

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

  // A table that is not listed yields an empty list here, whereas OpenRows throws NotFound for it.
  std::vector<std::string> FieldNames(const std::string& table) override {
    const std::optional<TableRef> ref = FindTable(*s_, table);
    if (!ref) return {};
    std::vector<std::string> names;
    for (auto& c : ReadTableMeta(*s_, *ref).columns) names.push_back(std::move(c.name));
    return names;
  }

  std::unique_ptr<TableSource> OpenTable(const std::string& table) override {
    return OpenRows(table, RowSelection{});
  }

  std::unique_ptr<TableSource> OpenRows(const std::string& table,
                                        const RowSelection& rows) override {
    const std::optional<TableRef> ref = FindTable(*s_, table);
    if (!ref) {
      throw Exception(s_->shownDatabase + "中没有表“" + base::SanitizeUtf8(table) + "”",
                      ErrorKind::NotFound);
    }
    // The table receives its own share of the session, so the connection outlives this provider
    // while a table is still open.
    return OpenOdbcTable(s_, *ref, rows);
  }

 private:
  SessionPtr s_;
};

// Leaves the dialect at Generic and the identifier quote at its default; the caller adjusts them
// before the session reaches a provider.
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

// After FreeTDS refused to connect: FreeTDS reports a server that declines
// encryption, or a certificate that fails the check, only as its error 20002
// "connection failed" (the socket was open, the login never acknowledged;
// the detail lists it as "(20002)"). When the server can be asked (a host and
// port, not a named instance), the reason is found without logging in and
// said plainly; otherwise the driver's error stands.
[[noreturn]] void ThrowWhyNotEncrypted(const OdbcConnectRequest& request, const Exception& failure) {
  // With port 0 there is no address to ask, and an error without 20002 is not the ambiguous case;
  // both are passed on.
  if (request.port == 0 || failure.Detail().find("(20002)") == std::string::npos) throw failure;
  const auto encryption = AskServerEncryption(request.host, request.port, 5);
  const std::string doing = "连接" + request.shownTarget + "时出错：";
  if (encryption == ServerEncryption::Declined) {
    throw Exception(doing +
                        "服务器不提供加密连接。不加密时登录信息中的密码可以被还原，"
                        "所以不登录这样的服务器；请在服务器上启用加密（SQL Server 2005 及以后的版本都能加密）",
                    ErrorKind::Refused, failure.Detail());
  }
  // Encryption was on offer, so with the check switched on the certificate is taken as the reason.
  // With the check off, the driver's error stands.
  if (encryption == ServerEncryption::Offered && request.checkCertificate) {
    throw Exception(doing + "服务器的证书没有通过检查（证书应由本机信任的证书颁发机构签发，并写有服务器名“" +
                        base::SanitizeUtf8(request.host) +
                        "”）；信任这台服务器时，可以在连接字符串中写 TrustServerCertificate=yes",
                    ErrorKind::Refused, failure.Detail());
  }
  throw failure;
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
  SessionPtr s;
  try {
    // Stays in scope for the whole of Connect and is destroyed on leaving the try block, so before
    // the handler below runs.
    const FreeTdsCertificateCheck check(request.freetdsServerLines);
    s = Connect(request.connectionString, request.shownTarget, request.secrets,
                request.loginTimeoutSeconds, std::move(env));
  } catch (const Exception& e) {
    // Wiped before the next call because that one never returns. The host, port and target name
    // stay intact, as the diagnosis reads them.
    std::fill(request.connectionString.begin(), request.connectionString.end(), '\0');
    ThrowWhyNotEncrypted(request, e);
  }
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
  // The driver is asked for its quote, so this needs the open connection.
  s->identifierQuote = s->dbc->InfoString(SQL_IDENTIFIER_QUOTE_CHAR);
  return std::make_unique<OdbcProvider>(std::move(s));
}

std::unique_ptr<Provider> OpenOdbc(const std::string& odbcConnectionString) {
  // QuoteValue keeps the semicolons of the given string inside Extended Properties; unquoted,
  // DSN=a;UID=b would break off after DSN=a. MsdasqlEntries drops the Provider keyword again.
  return OpenMsdasql(ConnectionString::Parse(
      "Provider=MSDASQL;Extended Properties=" + ConnectionString::QuoteValue(odbcConnectionString)));
}

}  // namespace data::odbc
