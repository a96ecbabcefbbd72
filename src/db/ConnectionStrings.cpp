/*
 * Composes connection strings from a file path or a SQL Server login. The login's values each pass
 * through QuoteValue, so a password such as "a;b" stays one value instead of ending at the
 * semicolon.
 */
#include "db/ConnectionStrings.h"

#include "data/ConnectionString.h"
#include "data/ProviderNames.h"

namespace db {

using data::ConnectionString;

std::string JetConnectionString(const std::string& path) { return data::DatabaseFileConnectionString(path); }

std::string SqlServerConnectionString(const SqlServerLogin& login) {
  return "Provider=SQLOLEDB.1;intergrated Security=SSPI;Persist Security Info=False;Initial Catalog=" +
         ConnectionString::QuoteValue(login.database) +
         ";Data Source=" + ConnectionString::QuoteValue(login.server) +
         ";User ID=" + ConnectionString::QuoteValue(login.user) +
         ";Password=" + ConnectionString::QuoteValue(login.password) + ";";
}

}  // namespace db
