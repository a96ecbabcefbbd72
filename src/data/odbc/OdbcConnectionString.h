// ODBC connection strings: reading one by ODBC rules, and the OLE DB
// provider for ODBC (MSDASQL) string turned into one.
//
// ODBC rules: "key=value" pieces split at ';'; keywords are trimmed and
// compare without regard to case; a value in braces runs to its closing
// brace ("}}" inside stands for "}") and may hold ';'; an unbraced value
// runs to the next ';'. A brace that does not close is an error.
//
// MSDASQL: "Extended Properties" holds an ODBC connection string, taken as
// it is; the OLE DB keywords that name ODBC ones are renamed ("Data Source"
// -> DSN, "User ID" -> UID, "Password" -> PWD, "Initial Catalog" ->
// DATABASE); the keywords only OLE DB reads (Provider, "Persist Security
// Info", Mode, Prompt, the time limits) are left out; every other keyword
// is passed on, so `Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=h`
// reaches the driver as `Driver={PostgreSQL Unicode};Server=h`. A keyword
// given both ways keeps the later one. A value that an ODBC reader would
// split, and every password, goes in braces, a "}" in it doubled (as the
// PostgreSQL and MariaDB drivers read it); a zero byte is refused. Either a DSN,
// a FILEDSN or a Driver must be named. Pure functions; no I/O.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/ConnectionString.h"
#include "data/odbc/SqlServerConnectionString.h"

namespace data::odbc {

struct OdbcEntry {
  std::string key;    // trimmed, as written
  std::string value;  // without its braces
};

// Throws base::Exception(InvalidArgument) for a brace that does not close.
std::vector<OdbcEntry> ParseOdbcConnectionString(std::string_view text);

// Whether the entries name a data source or driver (DSN, FILEDSN, Driver).
bool NamesOdbcSource(const std::vector<OdbcEntry>& entries);

// The ODBC entries an MSDASQL connection string names, in order, renamed,
// a keyword given twice kept twice. Throws as ParseOdbcConnectionString for
// its Extended Properties.
std::vector<OdbcEntry> MsdasqlEntries(const ConnectionString& cs);

// The ODBC connection string for an MSDASQL connection string. Throws
// base::Exception(InvalidArgument) for a string that names no source or a
// value that cannot be passed.
OdbcConnectRequest MapMsdasqlConnectionString(const ConnectionString& cs);

}  // namespace data::odbc
