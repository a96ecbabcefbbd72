/*
 * Maps a provider name to its family by scanning one constant table, and joins the same table into
 * the text that lists the known names, so lookup and message cannot disagree. A separate function
 * composes a connection string around a quoted path.
 */
#include "data/ProviderNames.h"

#include "data/ConnectionString.h"

namespace data {
namespace {

struct Name {
  const char* name;
  ProviderFamily family;
};

constexpr Name kNames[] = {
    {"Microsoft.Jet.OLEDB.4.0", ProviderFamily::DatabaseFile},
    {"Microsoft.ACE.OLEDB.12.0", ProviderFamily::DatabaseFile},
    {"Microsoft.ACE.OLEDB.16.0", ProviderFamily::DatabaseFile},
    {"SQLOLEDB", ProviderFamily::SqlServer},
    {"SQLOLEDB.1", ProviderFamily::SqlServer},
    {"MSOLEDBSQL", ProviderFamily::SqlServer},
    {"SQLNCLI11", ProviderFamily::SqlServer},
    {"MSDASQL", ProviderFamily::Odbc},
    {"MSDASQL.1", ProviderFamily::Odbc},
};

}  // namespace

ProviderFamily ProviderFamilyOf(std::string_view providerName) {
  for (const Name& n : kNames) {
    if (ConnectionString::SameKeyword(providerName, n.name)) return n.family;
  }
  return ProviderFamily::Unknown;
}

std::string KnownProviderNames() {
  std::string out;
  for (const Name& n : kNames) {
    // The separator goes in front of each name but the first, told by the text still being empty,
    // so none trails.
    if (!out.empty()) out += "、";
    out += n.name;
  }
  return out;
}

std::string DatabaseFileConnectionString(std::string_view path) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=" + ConnectionString::QuoteValue(path) +
         ";Mode=Share Deny None;Extended Properties=";
}

}  // namespace data
