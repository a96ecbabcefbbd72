// A database named from outside the program (the command line, the window's
// start-up argument): a database file, or a whole connection string.
//
// An argument has the form of a connection string when it does not begin
// as a path does ("/", "./", "../") and one of its ';'-separated pieces is
// "keyword=value" with a keyword that is not a path (no '/' or '\' before
// its '='); anything else names a file (write ./a=b.db for a file of that
// name). A connection string is read by OLE DB
// rules (ConnectionString.h) and must name a provider of ProviderNames.h, or
// else be an ODBC connection string (DSN=..., FILEDSN=... or Driver={...};
// ..., read by ODBC rules), which goes to the MSDASQL provider whole.
//
// Such an argument can be read by the other users of the machine, so:
//  - no password may be in it, in any keyword's spelling and also inside an
//    ODBC string it carries; a password keyword with an empty value is no
//    password (the dialog composes that), but one given twice is refused;
//  - a keyword given twice is refused (which of the two would count is not
//    something a user can see);
//  - no message holds the argument or any value from it: the argument is
//    named as `shownName` (its position), keywords only in their usual shape.
// Every refusal is a base::Exception(InvalidArgument). Pure.
#pragma once

#include <string>
#include <string_view>

#include "data/ProviderNames.h"

namespace data {

struct ConnectionArgument {
  std::string connectionString;  // for data::Connection; may get a password
  ProviderFamily family = ProviderFamily::Unknown;
  bool isFile = false;           // a file, named directly or by a Jet/ACE string
};

ConnectionArgument ReadConnectionArgument(std::string_view argument, const std::string& shownName);

// Whether the argument has the form of a connection string (above), so that
// it is read as one rather than as a file name; says nothing of whether it
// would be accepted.
bool ReadsAsConnectionString(std::string_view argument);

// Whether the connection logs in with a password given apart from the
// argument (SQL Server, ODBC).
bool TakesPassword(const ConnectionArgument& argument);

// Adds the password to the string. For ODBC an empty one adds nothing (the
// data source's own setting applies).
void AddPassword(ConnectionArgument& argument, const std::string& password);

}  // namespace data
