// Finding the FreeTDS ODBC driver on this machine.
//
// The driver registered in odbcinst whose library is FreeTDS's libtdsodbc.so
// (Debian's tdsodbc registers it as "FreeTDS" unless the administrator said
// no) is named by its registered name. Without a registration the library is
// looked for beside the ODBC driver manager in use, in the "odbc" folder
// where Debian installs drivers for this architecture, and named by its path.
// Returns "" when the driver is not installed.
#pragma once

#include <optional>
#include <string>

#include "data/odbc/OdbcApi.h"

namespace data::odbc {

std::string FindFreeTdsDriver(const Environment& env);

// While it lives, FreeTDS connections this process opens to the section
// kFreeTdsSection (SqlServerConnectionString.h) reach the server of
// `serverLines` and check its certificate: against the system's CA store
// (the file in SSL_CERT_FILE when that is set, as for OpenSSL's clients) and
// for the host name. FreeTDS 1.3 takes these settings from its configuration
// file only, so this writes one (no secret in it) to a private temporary
// file and points FREETDSCONF at it, restoring the variable and removing the
// file on destruction. Empty `serverLines`: does nothing. Throws
// base::Exception(IO) when the file cannot be written, (InvalidArgument)
// for an SSL_CERT_FILE the file cannot hold. Not for use from two threads
// at once.
class FreeTdsCertificateCheck {
 public:
  explicit FreeTdsCertificateCheck(const std::string& serverLines);
  ~FreeTdsCertificateCheck();
  FreeTdsCertificateCheck(const FreeTdsCertificateCheck&) = delete;
  FreeTdsCertificateCheck& operator=(const FreeTdsCertificateCheck&) = delete;

 private:
  std::string file_;
  std::optional<std::string> previous_;
};

}  // namespace data::odbc
