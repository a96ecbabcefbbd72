// The SQL Server connection string (SQLOLEDB keywords) turned into an ODBC
// connection string for the FreeTDS driver.
//
// Mapping: "Data Source" -> Server (host, "host,port" or "host\instance";
// "(local)" and "." mean this machine, a "tcp:" prefix is dropped, an empty
// value means this machine as SQLOLEDB has it); "Initial Catalog" -> Database
// (left out when empty: the server picks the login's default database);
// "User ID" -> UID; "Password" -> PWD; "Connect Timeout" -> the login time
// limit (15 seconds by default). Every other keyword is ignored, as the OLE DB
// provider ignores keywords it does not know (so the dialog's misspelt
// "intergrated Security" changes nothing and the SQL Server login applies).
// Fixed settings: TDS 7.4, TextSize=2147483647 (long values are never cut),
// Encryption=require, and UTF-8 as the client character set.
//
// Encryption is always asked for: without it the login packet carries the
// password in a reversible form, readable by anyone who can answer in the
// server's place, and every SQL Server since 2005 can encrypt. A server that
// declines is refused before the login is sent. Whether the server's
// certificate is checked follows the keywords of SQL Server's own OLE DB
// providers: `Use Encryption for Data` (or `Encrypt`) = true/yes/mandatory
// asks for checking, unless `Trust Server Certificate` (or
// `TrustServerCertificate`) = true/yes; `Encrypt=strict` always checks. By
// default the connection is encrypted without checking (so a server's
// self-made certificate works), as those providers do. A check means the
// certificate must lead to the system's CA store (SSL_CERT_FILE when set)
// and name the server's host; a server name that FreeTDS's configuration
// file cannot hold (blanks, ';', '#') is then refused. Other values of those
// keywords are refused.
//
// Every value is written in braces, so no value can add or change a keyword.
// FreeTDS 1.3 ends a braced value at the first "}" followed by ";" and does
// not undo a doubled "}}" (later versions do), so a value containing "}"
// cannot be written in a way every FreeTDS reads alike: it is refused with a
// clear error, as is a value holding a zero byte, and so is an empty user
// name (FreeTDS would not send a SQL Server login without one).
//
// Pure functions; no I/O.
#pragma once

#include <string>
#include <vector>

#include "data/ConnectionString.h"

namespace data::odbc {

struct OdbcConnectRequest {
  std::string connectionString;      // holds the password: never show it
  std::string shownTarget;           // names server and database for messages
  std::vector<std::string> secrets;  // texts to remove from every message
  unsigned loginTimeoutSeconds = 15;
  bool checkCertificate = false;
  // With the check, FreeTDS 1.3 takes the server and the check's settings
  // from its configuration file only: the string names the section
  // kFreeTdsSection, and these are that section's lines for the server
  // ("host = ...", "port = ..." or "instance = ..."); FreeTdsDriver.h
  // writes the file.
  std::string freetdsServerLines;
  // Where to ask, after a failed connection, whether the server encrypts at
  // all: the host and TCP port (0 when the port is found another way, for a
  // named instance).
  std::string host;
  unsigned port = 0;
};

inline constexpr const char* kFreeTdsSection = "varnook";

// `driver` is the driver's name in odbcinst or the path of its library.
// Throws base::Exception(InvalidArgument) for a value that cannot be passed.
OdbcConnectRequest MapSqlServerConnectionString(const ConnectionString& cs,
                                                const std::string& driver);

// The login time limit of an OLE DB string: "Connect Timeout" (or
// "Connection Timeout", "Timeout") in seconds, 15 when not given or not a
// number.
unsigned LoginTimeoutFrom(const ConnectionString& cs);

// "{value}" for the ODBC connection string. Throws base::Exception
// (InvalidArgument) naming `what` when the value holds "}" or a zero byte.
std::string BraceOdbcValue(const std::string& value, const std::string& what);

}  // namespace data::odbc
