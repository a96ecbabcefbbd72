// Test support for the SQL Server path: our TDS test server (tds_server.py,
// run with Debian's python3) as a child process on 127.0.0.1, its control
// port, the pytds cross-check, and the certificates its TLS uses (made by
// the openssl command for each test program).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "OdbcTestSupport.h"

namespace data::odbc::testing {

// A test certificate authority, a server certificate it signed and a
// self-signed one, both for 127.0.0.1 and localhost; PEM files in a
// temporary folder that lives as long as the program.
struct TestCertificates {
  std::string caFile;
  std::string serverCert, serverKey;      // signed by the CA
  std::string selfSignedCert, selfSignedKey;
  std::string otherNameCert, otherNameKey;  // signed by the CA for db.example only
};
const TestCertificates& Certificates();

class TdsTestServer {
 public:
  static constexpr const char* kUser = "varnook";
  static constexpr const char* kPassword = "Pa;ss{w0rd='x'";
  static constexpr const char* kDatabase = "testdb";

  // Starts the server, encrypting with the certificate when one is given
  // and declining encryption otherwise; throws when it does not come up.
  explicit TdsTestServer(const std::string& certFile = "", const std::string& keyFile = "");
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

  // Reads the first value of `sql` with pytds (over TLS, checking the
  // certificate against the test CA, when the server encrypts) and compares
  // it with `expected`; returns pytds's report ("OK <length>" when equal).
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
  bool encrypts_ = false;
};

// One server per test program, started before the first test, encrypting
// with the CA-signed certificate.
TdsTestServer& Server();

}  // namespace data::odbc::testing
