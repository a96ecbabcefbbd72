// The odbc provider: databases reached through unixODBC; SQL Server through
// the FreeTDS driver.
//
// What the provider guarantees is described with its parts: the connection
// string mapping (SqlServerConnectionString.h), the catalogue
// (OdbcCatalog.h), the snapshot and how rows are found and written
// (OdbcTable.h), the column types (OdbcTypes.h). Every error is a
// base::Exception carrying the driver's or server's message; no message,
// detail or log holds the password or the connection string.
//
// A provider and its tables are used from one thread at a time; tables keep
// the connection open as long as they live.
#pragma once

#include <memory>
#include <string>

#include "data/ConnectionString.h"
#include "data/Provider.h"

namespace data::odbc {

// Opens a SQL Server database described by an SQLOLEDB connection string
// (Data Source, Initial Catalog, User ID, Password). Throws base::Exception
// carrying the server's message, never the password.
std::unique_ptr<Provider> OpenSqlServer(const ConnectionString& cs);

// Opens any ODBC data source described by an MSDASQL connection string
// (OdbcConnectionString.h), using the ODBC catalogue functions and the
// driver's identifier quote. Every password value is kept out of every
// message.
std::unique_ptr<Provider> OpenMsdasql(const ConnectionString& cs);

// The same for an ODBC connection string ("DSN=..." or
// "Driver={...};attribute=value;...").
std::unique_ptr<Provider> OpenOdbc(const std::string& odbcConnectionString);

}  // namespace data::odbc
