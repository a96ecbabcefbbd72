// One open ODBC data source (the session a provider and its tables share) and
// what its catalogue says: tables and views, their columns, their keys.
//
// Two dialects. SQL Server is asked through its catalogue views (sys.objects
// of types U and V not shipped by Microsoft, sys.columns, sys.indexes), with
// identifiers in brackets; a table outside the dbo schema is listed as
// "schema.table". Any other driver is asked through the ODBC catalogue calls
// (SQLTables, SQLColumns, SQLPrimaryKeys, SQLStatistics) and quotes with the
// driver's identifier quote; a table is listed by its bare name unless the
// name occurs in more than one schema.
//
// A table is found by the name it is listed under (case-insensitively when no
// name matches exactly), so a dot or bracket inside a name never confuses the
// lookup; every statement names the table by its quoted schema and name.
//
// Threading: the session is used from one thread at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/odbc/OdbcApi.h"
#include "data/odbc/OdbcTypes.h"

namespace data::odbc {

enum class DialectKind { SqlServer, Generic };

struct Session {
  std::shared_ptr<Environment> env;
  std::unique_ptr<Dbc> dbc;
  DialectKind dialect = DialectKind::Generic;
  std::string identifierQuote = "\"";  // generic drivers; "" when unsupported
  std::string shownDatabase;           // "数据库“x”", for messages

  bool IsSqlServer() const { return dialect == DialectKind::SqlServer; }
  std::string QuoteIdentifier(std::string_view name) const;
};
using SessionPtr = std::shared_ptr<Session>;

struct TableRef {
  std::string shown;   // the name in the table list
  std::string catalog; // generic drivers only; may be empty
  std::string schema;  // may be empty
  std::string name;
  bool isView = false;
  long long objectId = 0;  // SQL Server
};

struct ColumnMeta {
  std::string name;
  TypeMapping mapping;
  bool readOnly = false;  // identity, computed, timestamp: the server fills it
  bool identity = false;
};

struct TableMeta {
  std::vector<ColumnMeta> columns;    // in catalogue order
  std::vector<size_t> keyColumns;     // primary key, else a unique index; may be empty
};

// Tables and views, system objects excluded, in the catalogue's order.
std::vector<TableRef> ListTables(Session& s);

// The listed table with this name, if any.
std::optional<TableRef> FindTable(Session& s, const std::string& shownName);

// Columns and key of a table. Throws base::Exception when the catalogue
// cannot be read.
TableMeta ReadTableMeta(Session& s, const TableRef& table);

// The quoted name a statement uses for the table.
std::string QualifiedName(const Session& s, const TableRef& table);

}  // namespace data::odbc
