/*
 * Lists the tables and views a connection can see, finds one by its displayed name, reads its
 * columns and picks a set of key columns, and quotes names for SQL text. Each task branches on
 * IsSqlServer(): that path queries the sys views, the other calls the ODBC catalogue functions. A
 * TableRef from the listing is what the metadata readers take, so its object id or its exact
 * catalogue, schema and name must survive unchanged. Columns are read before keys, because
 * keyColumns holds positions in meta.columns. A table without a usable key ends with keyColumns
 * empty.
 */
#include "data/odbc/OdbcCatalog.h"

#include <algorithm>
#include <map>

#include "base/Ascii.h"
#include "base/Exception.h"
#include "base/TextCodec.h"

namespace data::odbc {
namespace {

using base::ErrorKind;
using base::Exception;

// The catalogue statements sent to SQL Server.
constexpr const char* kSqlServerTables =
    "SELECT o.object_id, s.name, o.name, o.type FROM sys.objects AS o "
    "JOIN sys.schemas AS s ON s.schema_id = o.schema_id "
    "WHERE o.type IN ('U', 'V') AND o.is_ms_shipped = 0 ORDER BY o.type, s.name, o.name";
// TYPE_NAME of the system type turns an alias type into its base type. CLR types such as geography
// have no name under that id, so COALESCE falls back to the user type.
constexpr const char* kSqlServerColumns =
    "SELECT c.column_id, c.name, COALESCE(TYPE_NAME(c.system_type_id), TYPE_NAME(c.user_type_id)), "
    "c.max_length, c.is_identity, c.is_computed FROM sys.columns AS c "
    "WHERE c.object_id = ? ORDER BY c.column_id";
// The order matters to the reader: the primary key comes first, then the other unique indexes by
// id, each with its columns in key order. Filtered indexes are left out because they guarantee
// uniqueness for only part of the rows, and included columns because they are not part of the key.
constexpr const char* kSqlServerKeys =
    "SELECT i.index_id, i.is_primary_key, ic.column_id FROM sys.indexes AS i "
    "JOIN sys.index_columns AS ic ON ic.object_id = i.object_id AND ic.index_id = i.index_id "
    "WHERE i.object_id = ? AND i.is_unique = 1 AND i.has_filter = 0 AND i.is_disabled = 0 "
    "AND ic.is_included_column = 0 ORDER BY i.is_primary_key DESC, i.index_id, ic.key_ordinal";

// Null and text that does not start with a number both give 0, as does a value out of range, so
// callers cannot tell these from a real 0.
long long ToInt(const std::optional<std::string>& v) {
  if (!v) return 0;
  try {
    return std::stoll(*v);
  } catch (...) {
    return 0;
  }
}

std::string Text(Stmt& st, SQLUSMALLINT col, const std::string& doing) {
  auto v = st.GetText(col, doing);
  return v ? *v : std::string();
}

bool IsSystemSchema(const std::string& schema) {
  const std::string s = base::AsciiLower(schema);
  return s == "information_schema" || s == "pg_catalog" || s == "sys" || s == "pg_toast";
}

std::vector<TableRef> ListSqlServerTables(Session& s) {
  const std::string doing = "读取" + s.shownDatabase + "的表名";
  Stmt st(*s.dbc);
  st.Execute(kSqlServerTables, doing);
  std::vector<TableRef> out;
  while (st.Fetch(doing)) {
    TableRef t;
    t.objectId = ToInt(st.GetText(1, doing));
    t.schema = Text(st, 2, doing);
    t.name = Text(st, 3, doing);
    const std::string type = Text(st, 4, doing);
    // Only the first character is tested, since sys.objects.type is a two-character column and a
    // view arrives padded as "V ".
    t.isView = !type.empty() && (type[0] == 'V' || type[0] == 'v');
    // The dbo schema is dropped from the displayed name and others are kept: dbo.Orders shows as
    // "Orders", sales.Orders as "sales.Orders".
    t.shown = base::AsciiLower(t.schema) == "dbo" ? t.name : t.schema + "." + t.name;
    out.push_back(std::move(t));
  }
  return out;
}

// A catalogue-function argument with the search-pattern characters escaped,
// so that "_" and "%" in a name match only themselves.
WString PatternArg(const std::string& name, const std::string& escape) {
  // With the escape "\", the name "a_b" becomes "a\_b"; the escape character itself is escaped
  // too. With no escape known, the name goes out unchanged and may match other tables, which
  // ReadGenericColumns filters out.
  std::string out;
  for (char c : name) {
    if (!escape.empty() && (c == '_' || c == '%' || escape.find(c) != std::string::npos)) {
      out += escape;
    }
    out.push_back(c);
  }
  return ToWide(out);
}

// MariaDB's and MySQL's own databases, which their driver lists as
// catalogues beside the user's.
bool IsSystemCatalog(const std::string& catalog) {
  const std::string c = base::AsciiLower(catalog);
  return c == "information_schema" || c == "mysql" || c == "performance_schema" || c == "sys";
}

std::vector<TableRef> ListGenericTables(Session& s) {
  const std::string doing = "读取" + s.shownDatabase + "的表名";
  // A driver whose catalogues are databases (MariaDB) lists the tables of
  // every database it can see: only the connection's own count.
  const std::string current = s.dbc->InfoString(SQL_DATABASE_NAME);
  Stmt st(*s.dbc);
  WString types = ToWide("TABLE,VIEW");
  st.Check(SQLTablesW(st.get(), nullptr, 0, nullptr, 0, nullptr, 0, types.data(),
                      static_cast<SQLSMALLINT>(types.size())),
           doing);
  std::vector<TableRef> out;
  while (st.Fetch(doing)) {
    TableRef t;
    t.catalog = Text(st, 1, doing);
    t.schema = Text(st, 2, doing);
    t.name = Text(st, 3, doing);
    const std::string type = base::AsciiLower(Text(st, 4, doing));
    if (type != "table" && type != "view") continue;
    // The catalogue name is tested only when there is no schema, so a user database called "sys"
    // on a driver that reports schemas is kept.
    if (IsSystemSchema(t.schema) || (t.schema.empty() && IsSystemCatalog(t.catalog))) continue;
    if (!current.empty() && !t.catalog.empty() && t.catalog != current) continue;
    t.isView = type == "view";
    out.push_back(std::move(t));
  }
  // Names are counted after filtering, so a skipped table never forces a prefix. With a.Log and
  // b.Log both listed, uses["Log"] is 2 and they show as "a.Log" and "b.Log"; a single Log stays
  // "Log".
  std::map<std::string, int> uses;
  for (const auto& t : out) ++uses[t.name];
  for (auto& t : out) {
    t.shown = (uses[t.name] > 1 && !t.schema.empty()) ? t.schema + "." + t.name : t.name;
  }
  return out;
}

// The table's object id, the parameter of the catalogue queries.
Stmt::Param ObjectIdParam(const TableRef& table) {
  // The id travels as text but is declared SQL_INTEGER, so the conversion to a number happens on
  // the way to the query's single "?" marker.
  Stmt::Param id;
  id.kind = Stmt::Param::Kind::Text;
  id.value = std::to_string(table.objectId);
  id.sqlType = SQL_INTEGER;
  return id;
}

TableMeta ReadSqlServerMeta(Session& s, const TableRef& table) {
  const std::string doing = "读取表“" + base::SanitizeUtf8(table.shown) + "”的字段";
  TableMeta meta;
  std::map<long long, size_t> byColumnId;
  {
    // This statement lives in its own block so that it is destroyed before the key query runs on
    // the same connection.
    Stmt st(*s.dbc);
    st.BindParams({ObjectIdParam(table)}, doing);
    st.Execute(kSqlServerColumns, doing);
    while (st.Fetch(doing)) {
      const long long columnId = ToInt(st.GetText(1, doing));
      ColumnMeta c;
      c.name = Text(st, 2, doing);
      const std::string type = base::AsciiLower(Text(st, 3, doing));
      const int maxLength = static_cast<int>(ToInt(st.GetText(4, doing)));
      c.identity = ToInt(st.GetText(5, doing)) != 0;
      const bool computed = ToInt(st.GetText(6, doing)) != 0;
      c.mapping = MapSqlServerType(type, maxLength);
      c.readOnly = c.identity || computed || type == "timestamp" || type == "rowversion";
      if (computed) c.mapping.comparable = false;
      // Column ids can have gaps after a column is dropped, so ids are mapped to positions: ids 1
      // and 3 become 0 and 1. The size must be taken before push_back.
      byColumnId[columnId] = meta.columns.size();
      meta.columns.push_back(std::move(c));
    }
  }
  Stmt st(*s.dbc);
  st.BindParams({ObjectIdParam(table)}, doing);
  st.Execute(kSqlServerKeys, doing);
  long long chosen = -1;
  bool usable = true;
  std::vector<size_t> key;
  while (st.Fetch(doing)) {
    const long long index = ToInt(st.GetText(1, doing));
    // The value is not needed, since the query already sorts the primary key first; reading it
    // keeps the columns fetched in sequence.
    ToInt(st.GetText(2, doing));
    const long long columnId = ToInt(st.GetText(3, doing));
    // A new index id means the previous index is complete. If it was usable the search ends there;
    // otherwise its columns are discarded and the new index starts afresh. For example, a primary
    // key over a long column gives way to the next unique index.
    if (chosen >= 0 && index != chosen) {
      if (usable && !key.empty()) break;
      key.clear();
      usable = true;
    }
    chosen = index;
    auto it = byColumnId.find(columnId);
    // One unknown or long column rules out the whole index, because the remaining columns alone
    // need not be unique.
    if (it == byColumnId.end() || meta.columns[it->second].mapping.isLong) {
      usable = false;
    } else {
      key.push_back(it->second);
    }
  }
  st.CloseCursor();
  // The last index read has no successor to trigger the check in the loop, so it is judged here.
  if (usable) meta.keyColumns = std::move(key);
  return meta;
}

// The catalogue functions' arguments for one table: search patterns where
// the function takes patterns (SQLColumns), exact names where it does not.
struct CatalogArgs {
  // The initialisers of schema and name use escape, and members are initialised in declaration
  // order, so escape must stay declared before them.
  CatalogArgs(Session& s, const TableRef& table)
      : escape(s.dbc->InfoString(SQL_SEARCH_PATTERN_ESCAPE)),
        cat(ToWide(table.catalog)),
        schema(PatternArg(table.schema, escape)),
        name(PatternArg(table.name, escape)),
        exactSchema(ToWide(table.schema)),
        exactName(ToWide(table.name)) {}
  // A null pointer leaves that argument unrestricted, whereas an empty string would ask for
  // objects that have no catalogue or schema.
  static SQLWCHAR* Arg(WString& w) { return w.empty() ? nullptr : w.data(); }
  static SQLSMALLINT Len(const WString& w) { return static_cast<SQLSMALLINT>(w.size()); }

  std::string escape;
  WString cat, schema, name, exactSchema, exactName;
};

std::optional<size_t> IndexOfColumn(const TableMeta& meta, const std::string& column) {
  for (size_t i = 0; i < meta.columns.size(); ++i) {
    if (meta.columns[i].name == column) return i;
  }
  return std::nullopt;
}

void ReadGenericColumns(Session& s, const TableRef& table, CatalogArgs& a, const std::string& doing,
                        TableMeta& meta) {
  Stmt st(*s.dbc);
  st.Check(SQLColumnsW(st.get(), a.Arg(a.cat), a.Len(a.cat), a.Arg(a.schema), a.Len(a.schema),
                       a.name.data(), a.Len(a.name), nullptr, 0),
           doing);
  while (st.Fetch(doing)) {
    // Columns 1 to 7 in order: catalogue, schema, table, column, type code,
    // type name, size.
    Text(st, 1, doing);
    const std::string sch = Text(st, 2, doing);
    const std::string tab = Text(st, 3, doing);
    ColumnMeta c;
    c.name = Text(st, 4, doing);
    const auto sqlType = static_cast<SQLSMALLINT>(ToInt(st.GetText(5, doing)));
    Text(st, 6, doing);
    // A negative size is raised to 0 first, as the cast to an unsigned type would turn -1 into a
    // huge length.
    const auto size = static_cast<SQLULEN>(std::max<long long>(ToInt(st.GetText(7, doing)), 0));
    // Exact comparison drops rows from tables that merely fit the pattern, such as "axb" for an
    // unescaped "a_b". An empty table.schema accepts a row from whatever schema it names.
    if (tab != table.name || (!table.schema.empty() && sch != table.schema)) continue;
    c.mapping = MapOdbcType(sqlType, size);
    meta.columns.push_back(std::move(c));
  }
}

// The primary key as the key, when the driver names one whose columns are
// all short; false leaves the key to the unique indexes.
bool ReadGenericPrimaryKey(Session& s, CatalogArgs& a, const std::string& doing, TableMeta& meta) {
  Stmt st(*s.dbc);
  SQLRETURN rc = SQLPrimaryKeysW(st.get(), a.Arg(a.cat), a.Len(a.cat), a.Arg(a.exactSchema),
                                 a.Len(a.exactSchema), a.exactName.data(), a.Len(a.exactName));
  // A failing call is not an error here: the caller then tries the unique indexes. The same holds
  // for SQLStatisticsW below, where failure leaves the table without a key.
  if (!SQL_SUCCEEDED(rc)) return false;
  std::vector<std::pair<long long, size_t>> pk;
  bool ok = true;
  while (st.Fetch(doing)) {
    for (SQLUSMALLINT c = 1; c <= 3; ++c) Text(st, c, doing);
    const std::string column = Text(st, 4, doing);
    const long long seq = ToInt(st.GetText(5, doing));
    auto i = IndexOfColumn(meta, column);
    if (!i || meta.columns[*i].mapping.isLong) {
      ok = false;
    } else {
      pk.emplace_back(seq, *i);
    }
  }
  // Sorting the pairs restores key order whatever the row order: (2, 0) and (1, 3) give the
  // positions 3, 0.
  std::sort(pk.begin(), pk.end());
  // keyColumns is still untouched at this point, and the unique index search relies on that, as it
  // fills the key only while it is empty.
  if (!ok || pk.empty()) return false;
  for (auto& [seq, i] : pk) meta.keyColumns.push_back(i);
  return true;
}

// The first unique index whose columns are all short, as the key.
void ReadGenericUniqueIndexKey(Session& s, CatalogArgs& a, const std::string& doing,
                               TableMeta& meta) {
  Stmt st(*s.dbc);
  SQLRETURN rc = SQLStatisticsW(st.get(), a.Arg(a.cat), a.Len(a.cat), a.Arg(a.exactSchema),
                                a.Len(a.exactSchema), a.exactName.data(), a.Len(a.exactName),
                                SQL_INDEX_UNIQUE, SQL_QUICK);
  if (!SQL_SUCCEEDED(rc)) return;
  // Rows come ordered by uniqueness, type, index name and position.
  std::string current;
  bool haveCurrent = false, usable = true;
  std::vector<std::pair<long long, size_t>> cols;
  // Runs whenever the index name changes and once after the last row. The test for an empty
  // keyColumns makes the first usable index win.
  auto finish = [&] {
    if (haveCurrent && usable && !cols.empty() && meta.keyColumns.empty()) {
      std::sort(cols.begin(), cols.end());
      for (auto& [pos, i] : cols) meta.keyColumns.push_back(i);
    }
  };
  while (st.Fetch(doing)) {
    for (SQLUSMALLINT c = 1; c <= 3; ++c) Text(st, c, doing);
    const auto nonUnique = st.GetText(4, doing);
    Text(st, 5, doing);
    const std::string index = Text(st, 6, doing);
    const long long type = ToInt(st.GetText(7, doing));
    const long long pos = ToInt(st.GetText(8, doing));
    const std::string column = Text(st, 9, doing);
    // Table statistics rows describe no index and carry no column, so they must not start a new
    // group.
    if (type == SQL_TABLE_STAT || ToInt(nonUnique) != 0) continue;
    if (!haveCurrent || index != current) {
      finish();
      current = index;
      haveCurrent = true;
      usable = true;
      cols.clear();
    }
    auto i = IndexOfColumn(meta, column);
    if (!i || meta.columns[*i].mapping.isLong) {
      usable = false;
    } else {
      cols.emplace_back(pos, *i);
    }
  }
  finish();
}

TableMeta ReadGenericMeta(Session& s, const TableRef& table) {
  const std::string doing = "读取表“" + base::SanitizeUtf8(table.shown) + "”的字段";
  CatalogArgs args(s, table);
  TableMeta meta;
  ReadGenericColumns(s, table, args, doing, meta);
  if (!ReadGenericPrimaryKey(s, args, doing, meta)) ReadGenericUniqueIndexKey(s, args, doing, meta);
  return meta;
}

}  // namespace

std::string Session::QuoteIdentifier(std::string_view name) const {
  if (IsSqlServer()) {
    std::string out = "[";
    // A closing bracket is doubled so that it does not end the identifier: a]b becomes [a]]b].
    for (char c : name) {
      if (c == ']') out.push_back(']');
      out.push_back(c);
    }
    return out + "]";
  }
  // ODBC drivers report a single blank when they do not support quoted identifiers; the name is
  // then returned as it is.
  if (identifierQuote.empty() || identifierQuote == " ") return std::string(name);
  const std::string& q = identifierQuote;
  std::string out = q;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, q.size(), q) == 0) out += q;
    out.push_back(name[i]);
  }
  return out + q;
}

std::vector<TableRef> ListTables(Session& s) {
  return s.IsSqlServer() ? ListSqlServerTables(s) : ListGenericTables(s);
}

std::optional<TableRef> FindTable(Session& s, const std::string& shownName) {
  // Passes run from strict to loose, so "Orders" and "orders" stay distinct when both exist. The
  // last pass accepts a schema prefix the displayed name omits, such as "dbo.Orders" for a table
  // shown as "Orders".
  const std::vector<TableRef> all = ListTables(s);
  for (const auto& t : all) {
    if (t.shown == shownName) return t;
  }
  const std::string wanted = base::AsciiLower(shownName);
  for (const auto& t : all) {
    if (base::AsciiLower(t.shown) == wanted) return t;
  }
  for (const auto& t : all) {
    if (!t.schema.empty() && base::AsciiLower(t.schema + "." + t.name) == wanted) return t;
  }
  return std::nullopt;
}

TableMeta ReadTableMeta(Session& s, const TableRef& table) {
  return s.IsSqlServer() ? ReadSqlServerMeta(s, table) : ReadGenericMeta(s, table);
}

std::string QualifiedName(const Session& s, const TableRef& table) {
  // The catalogue is not part of the result, so the name resolves within the connection's current
  // database.
  if (table.schema.empty()) return s.QuoteIdentifier(table.name);
  return s.QuoteIdentifier(table.schema) + "." + s.QuoteIdentifier(table.name);
}

}  // namespace data::odbc
