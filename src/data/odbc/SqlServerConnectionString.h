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
// Encryption=request (used when the server offers it; a server that declines
// gets a plain connection, as SQL Server's own clients allow by default), and
// UTF-8 as the client character set.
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
};

// `driver` is the driver's name in odbcinst or the path of its library.
// Throws base::Exception(InvalidArgument) for a value that cannot be passed.
OdbcConnectRequest MapSqlServerConnectionString(const ConnectionString& cs,
                                                const std::string& driver);

// "{value}" for the ODBC connection string. Throws base::Exception
// (InvalidArgument) naming `what` when the value holds "}" or a zero byte.
std::string BraceOdbcValue(const std::string& value, const std::string& what);

}  // namespace data::odbc
