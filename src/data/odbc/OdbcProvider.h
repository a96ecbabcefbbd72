// The odbc provider: databases reached through unixODBC; SQL Server through
// the FreeTDS driver.
#pragma once

#include <memory>

#include "data/ConnectionString.h"
#include "data/Provider.h"

namespace data::odbc {

// Opens a SQL Server database described by an SQLOLEDB connection string
// (Data Source, Initial Catalog, User ID, Password). Throws base::Exception
// carrying the server's message, never the password.
std::unique_ptr<Provider> OpenSqlServer(const ConnectionString& cs);

}  // namespace data::odbc
