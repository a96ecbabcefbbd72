// The two connection strings the connection dialog composes.
//
// Jet (Access and SQLite files):
//   "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=" + path +
//   ";Mode=Share Deny None;Extended Properties="
// SQL Server:
//   "Provider=SQLOLEDB.1;intergrated Security=SSPI;Persist Security Info=False;"
//   "Initial Catalog=" + database + ";Data Source=" + server + ";User ID=" +
//   user + ";Password=" + password + ";"
//
// Values go in as they are when the string reads them back unchanged, which
// is so for ordinary paths, names and passwords: those strings are
// byte-identical to the plain concatenation. A value that would otherwise
// end early or change another keyword (one holding ';', one starting with a
// quote, one with blanks at its ends) is quoted by OLE DB rules
// (data::ConnectionString::QuoteValue), so it reaches the provider whole and
// can add no keyword. The SQL Server values are trimmed by the caller. Pure.
#pragma once

#include <string>

namespace db {

std::string JetConnectionString(const std::string& path);

struct SqlServerLogin {
  std::string server;
  std::string database;
  std::string user;
  std::string password;
};

std::string SqlServerConnectionString(const SqlServerLogin& login);

}  // namespace db
