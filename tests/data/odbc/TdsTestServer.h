// Test support for the SQL Server path: our TDS test server (tds_server.py,
// run with Debian's python3) as a child process on 127.0.0.1, its control
// port, and the pytds cross-check.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "OdbcTestSupport.h"

namespace data::odbc::testing {

class TdsTestServer {
 public:
  static constexpr const char* kUser = "varnook";
  static constexpr const char* kPassword = "Pa;ss{w0rd='x'";
  static constexpr const char* kDatabase = "testdb";

  TdsTestServer();  // starts the server; throws when it does not come up
  ~TdsTestServer();  // stops it
  TdsTestServer(const TdsTestServer&) = delete;
  TdsTestServer& operator=(const TdsTestServer&) = delete;

  int Port() const { return port_; }
  // Sends one control command; returns the answer's lines (without "END").
  std::vector<std::string> Command(const std::string& line);
  // Replaces every table with the scenario (JSON text).
  void Load(const std::string& scenarioJson);

  // The SQLOLEDB connection string the connection dialog composes for this
  // server, with the given password.
  std::string ConnectionString(const std::string& password = kPassword) const;

  // Reads the first value of `sql` with pytds and compares it with
  // `expected`; returns pytds's report ("OK <length>" when equal).
  ProgramResult CheckWithPytds(const std::string& sql, const std::string& expected);
  // Every row of `sql` as pytds reads it: bytes as they are, text as UTF-8,
  // numbers as their text, nullopt for a null. Throws when pytds fails.
  std::vector<std::vector<std::optional<std::string>>> RowsWithPytds(const std::string& sql);

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int controlPort_ = 0;
  int control_ = -1;
  std::string scratch_;
};

// One server per test program, started before the first test.
TdsTestServer& Server();

}  // namespace data::odbc::testing
