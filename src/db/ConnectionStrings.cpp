#include "db/ConnectionStrings.h"

#include "data/ConnectionString.h"

namespace db {

using data::ConnectionString;

std::string JetConnectionString(const std::string& path) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=" + ConnectionString::QuoteValue(path) +
         ";Mode=Share Deny None;Extended Properties=";
}

std::string SqlServerConnectionString(const SqlServerLogin& login) {
  return "Provider=SQLOLEDB.1;intergrated Security=SSPI;Persist Security Info=False;Initial Catalog=" +
         ConnectionString::QuoteValue(login.database) +
         ";Data Source=" + ConnectionString::QuoteValue(login.server) +
         ";User ID=" + ConnectionString::QuoteValue(login.user) +
         ";Password=" + ConnectionString::QuoteValue(login.password) + ";";
}

}  // namespace db
