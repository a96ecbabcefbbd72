// The OLE DB provider names the data layer answers to, in one list, and the
// connection string the connection dialog composes for a database file.
//
//  - DatabaseFile: Microsoft.Jet.OLEDB.4.0, Microsoft.ACE.OLEDB.12.0,
//    Microsoft.ACE.OLEDB.16.0. `Data Source` names an Access or SQLite file.
//  - SqlServer: SQLOLEDB, SQLOLEDB.1, MSOLEDBSQL, SQLNCLI11 (FreeTDS).
//  - Odbc: MSDASQL, MSDASQL.1 (the OLE DB provider for ODBC drivers).
// Names compare without regard to ASCII case and blanks at their ends. The
// connection (Connection.h) and the command line both ask here, so a name
// works in one exactly when it works in the other. Pure.
#pragma once

#include <string>
#include <string_view>

namespace data {

enum class ProviderFamily { Unknown, DatabaseFile, SqlServer, Odbc };

ProviderFamily ProviderFamilyOf(std::string_view providerName);

// The known names, for messages: "Microsoft.Jet.OLEDB.4.0、...".
std::string KnownProviderNames();

// "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=" + path +
// ";Mode=Share Deny None;Extended Properties=", the path quoted by OLE DB
// rules when it would not read back as itself.
std::string DatabaseFileConnectionString(std::string_view path);

}  // namespace data
