/*
 * Builds the FreeTDS connection string from parsed OLE DB keywords, along with what is needed
 * around the connection: secrets, time limit, host, port and a text for messages.
 * MapSqlServerConnectionString normalises the server first, since the later steps split that same
 * text again, and then branches on whether the certificate is checked. Without a check the server
 * goes into the string itself; with one it becomes configuration lines and the string names only
 * their section. Values that cannot be written faithfully raise InvalidArgument instead of being
 * escaped or altered, so no partial request is returned.
 */
#include "data/odbc/SqlServerConnectionString.h"

#include <charconv>
#include <initializer_list>
#include <optional>

#include "base/Ascii.h"
#include "base/Exception.h"
#include "base/TextCodec.h"
#include "base/Trim.h"

namespace data::odbc {
namespace {

using base::ErrorKind;
using base::Exception;

// The server as FreeTDS takes it: the host part of "host", "host,port" or
// "host\instance", with SQL Server's names for this machine replaced.
std::string ServerFor(std::string server) {
  // Trimming is repeated after the prefix is dropped, so " tcp: db1,1433" becomes "db1,1433".
  server = base::Trim(server);
  if (base::StartsWithIgnoringAsciiCase(server, "tcp:")) server = base::Trim(server.substr(4));
  // The first comma or backslash ends the host, and rest keeps that separator so later code can
  // tell a port from an instance: ".\dev" becomes "localhost\dev" and ",1433" becomes
  // "localhost,1433".
  const size_t hostEnd = server.find_first_of(",\\");
  std::string host = base::Trim(server.substr(0, hostEnd));
  const std::string rest = hostEnd == std::string::npos ? "" : server.substr(hostEnd);
  if (host.empty() || host == "." || host == "(local)" || base::StartsWithIgnoringAsciiCase(host, "(local)")) {
    host = "localhost";
  }
  return host + rest;
}

// A true/false keyword of the SQL Server providers, in either spelling;
// nullopt when not given.
std::optional<bool> FlagFrom(const ConnectionString& cs, std::initializer_list<const char*> keys,
                             bool* strict = nullptr) {
  // All keys are read even after a true is found, so an invalid value under a later key is still
  // refused.
  std::optional<bool> out;
  for (const char* key : keys) {
    const auto v = cs.Get(key);
    if (!v) continue;
    const std::string t = base::AsciiLower(base::Trim(*v));
    // "strict" is accepted only when the caller passes a pointer for it; the trust keywords do
    // not, so there it is refused.
    if (t == "true" || t == "yes" || t == "mandatory" || (strict && t == "strict")) {
      if (strict && t == "strict") *strict = true;
      out = true;  // either spelling asking is enough
    } else if (t == "false" || t == "no" || t == "optional") {
      // A false never overturns an earlier true, which makes the order of the keys irrelevant.
      if (!out) out = false;
    } else {
      throw Exception(std::string("连接字符串中“") + key + "”的值“" + base::SanitizeUtf8(t) +
                          "”不对：应为 true 或 false（yes 或 no）",
                      ErrorKind::InvalidArgument);
    }
  }
  return out;
}

// Decides only about checking, as encryption is required either way. Encrypt=yes gives true,
// Encrypt=yes with trust gives false, and strict gives true even with trust. Both flags are read
// before the decision, so a bad trust value throws in every case.
bool ChecksCertificate(const ConnectionString& cs) {
  bool strict = false;
  const bool encrypt = FlagFrom(cs, {"Use Encryption for Data", "Encrypt"}, &strict).value_or(false);
  const bool trust = FlagFrom(cs, {"Trust Server Certificate", "TrustServerCertificate"}).value_or(false);
  return strict || (encrypt && !trust);
}

// A value for a line of FreeTDS's configuration file, which ends a value at
// ';' or '#' and folds blanks.
std::string ConfValue(const std::string& value, const std::string& what) {
  bool ok = !value.empty() && value.size() < 200;
  // Rejecting everything up to 32 covers line breaks as well as blanks, which keeps a value on its
  // own line of the file. The cast matters where char is signed: bytes of non-ASCII UTF-8 would
  // otherwise be negative and fail the test.
  for (char c : value) ok = ok && static_cast<unsigned char>(c) > 32 && c != ';' && c != '#' && c != 127;
  if (!ok) {
    throw Exception("连接字符串中的" + what + "含有空白、“;”或“#”，检查证书时 FreeTDS 无法接收这样的值",
                    ErrorKind::InvalidArgument);
  }
  return value;
}

// Expects the result of ServerFor. "db1,1433" gives "host = db1" and "port = 1433"; "db1\dev"
// gives an instance line instead. A separator with nothing after it is refused, because ConfValue
// takes no empty value.
std::string ConfServerLines(const std::string& server) {
  const size_t hostEnd = server.find_first_of(",\\");
  std::string lines = "host = " + ConfValue(base::Trim(server.substr(0, hostEnd)), "服务器名（Data Source）") + "\n";
  if (hostEnd != std::string::npos) {
    const std::string rest = base::Trim(server.substr(hostEnd + 1));
    lines += (server[hostEnd] == ',' ? "port = " : "instance = ") +
             ConfValue(rest, "端口或实例名（Data Source）") + "\n";
  }
  return lines;
}


}  // namespace

unsigned LoginTimeoutFrom(const ConnectionString& cs) {
  for (const char* key : {"Connect Timeout", "Connection Timeout", "Timeout"}) {
    if (auto v = cs.Get(key)) {
      const std::string t = base::Trim(*v);
      unsigned seconds = 0;
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), seconds);
      // The number must fill the whole trimmed value. "30s", "-5" or a number too large for
      // unsigned is passed over and the next keyword tried, while "0" is returned as 0.
      if (ec == std::errc() && end == t.data() + t.size()) return seconds;
    }
  }
  return 15;
}

// Inside braces ';' and '=' lose their meaning, so "a;b" travels as "{a;b}". Errors name the field
// through `what` and leave out the value, which may be the password.
std::string BraceOdbcValue(const std::string& value, const std::string& what) {
  if (value.find('}') != std::string::npos) {
    throw Exception("连接字符串中的" + what +
                        "含有字符“}”，SQL Server 的 ODBC 驱动程序（FreeTDS）无法可靠地接收这样的值，"
                        "请换一个不含“}”的值",
                    ErrorKind::InvalidArgument);
  }
  if (value.find('\0') != std::string::npos) {
    throw Exception("连接字符串中的" + what + "含有零字节，无法传给数据库驱动程序",
                    ErrorKind::InvalidArgument);
  }
  return "{" + value + "}";
}

OdbcConnectRequest MapSqlServerConnectionString(const ConnectionString& cs,
                                                const std::string& driver) {
  OdbcConnectRequest out;
  const std::string server = ServerFor(cs.GetOr("Data Source"));
  const std::string database = base::Trim(cs.GetOr("Initial Catalog"));
  // User name and password are passed on exactly as given, since blanks may belong to them; only
  // the test for a missing user name trims.
  const std::string user = cs.GetOr("User ID");
  const std::string password = cs.GetOr("Password");

  // Without a user name FreeTDS does not send a SQL Server login at all (it
  // would try a Windows login of this machine's user instead).
  if (base::Trim(user).empty()) {
    throw Exception("没有填写用户名（User ID），无法登录 SQL Server", ErrorKind::InvalidArgument);
  }
  std::string s = "Driver=" + BraceOdbcValue(driver, "驱动程序名") + ";";
  out.checkCertificate = ChecksCertificate(cs);
  if (out.checkCertificate) {
    out.freetdsServerLines = ConfServerLines(server);
    // The section name is a constant without "}", so it is braced directly.
    s += std::string("Servername={") + kFreeTdsSection + "};";
  } else {
    s += "Server=" + BraceOdbcValue(server, "服务器（Data Source）") + ";";
  }
  if (!database.empty()) s += "Database=" + BraceOdbcValue(database, "数据库名（Initial Catalog）") + ";";
  s += "UID=" + BraceOdbcValue(user, "用户名（User ID）") + ";";
  s += "PWD=" + BraceOdbcValue(password, "密码（Password）") + ";";
  s += "TDS_Version=7.4;TextSize=2147483647;Encryption=require;ClientCharset=UTF-8;";
  out.connectionString = std::move(s);
  out.secrets.push_back(password);
  out.loginTimeoutSeconds = LoginTimeoutFrom(cs);
  const size_t hostEnd = server.find_first_of(",\\");
  out.host = server.substr(0, hostEnd);
  if (hostEnd == std::string::npos) {
    // 1433 is SQL Server's default TCP port. A named instance leaves port at 0, as does a port
    // that is not a whole number from 1 to 65535, such as 70000.
    out.port = 1433;
  } else if (server[hostEnd] == ',') {
    const std::string p = base::Trim(server.substr(hostEnd + 1));
    unsigned port = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
    if (ec == std::errc() && end == p.data() + p.size() && port > 0 && port < 65536) out.port = port;
  }

  // Only the text for messages is sanitised; the connection string above keeps the original bytes,
  // which the server needs to find the right name.
  const std::string shownServer = "服务器“" + base::SanitizeUtf8(server) + "”";
  out.shownTarget = database.empty()
                        ? "SQL Server（" + shownServer + "）"
                        : "SQL Server 数据库“" + base::SanitizeUtf8(database) + "”（" + shownServer + "）";
  return out;
}

}  // namespace data::odbc
