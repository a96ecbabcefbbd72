// The sqlite provider: the database's table and field names, and its tables
// opened as snapshots (SqliteTable.cpp).
#include "data/sqlite/SqliteProvider.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>

#include "base/Exception.h"
#include "base/TextCodec.h"
#include "data/sqlite/SqliteHandle.h"
#include "data/sqlite/SqliteTable.h"
#include "data/sqlite/SqliteTypes.h"

namespace data::sqlite {
namespace {

using base::ErrorKind;
using base::Exception;

class SqliteProvider final : public Provider {
 public:
  explicit SqliteProvider(DbPtr db) : db_(std::move(db)) {}

  std::vector<std::string> TableNames() override {
    const std::string doing = "读取数据库的表名";
    // Tables and views in the order the schema holds them (creation order);
    // SQLite's own tables and the shadow tables of virtual tables are left out.
    // The shadow tables are listed once, by an uncorrelated subquery that
    // SQLite builds into one lookup index: correlated to each schema row, the
    // table list was built again for every row, which made the listing
    // quadratic in the number of tables (79 s for 10,000 tables).
    Stmt st(*db_,
            "SELECT s.name FROM main.sqlite_schema AS s "
            "WHERE s.type IN ('table', 'view') AND s.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
            "AND s.name NOT IN (SELECT l.name FROM pragma_table_list AS l "
            "  WHERE l.schema = 'main' AND l.type = 'shadow') "
            "ORDER BY s.rowid",
            doing);
    std::vector<std::string> names;
    while (st.Step(doing) == SQLITE_ROW) {
      const char* n = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
      names.emplace_back(n ? n : "");
    }
    return names;
  }

  std::vector<std::string> FieldNames(const std::string& table) override {
    const std::string doing = "读取表“" + table + "”的字段名";
    Stmt st(*db_, "SELECT name FROM pragma_table_xinfo(?1, 'main') WHERE hidden <> 1 ORDER BY cid",
            doing);
    sqlite3_bind_text(st.get(), 1, table.c_str(), static_cast<int>(table.size()),
                      SQLITE_TRANSIENT);
    std::vector<std::string> names;
    while (st.Step(doing) == SQLITE_ROW) {
      const char* n = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
      names.emplace_back(n ? n : "");
    }
    return names;
  }

  std::unique_ptr<TableSource> OpenTable(const std::string& table) override {
    return OpenRows(table, RowSelection{});
  }

  std::unique_ptr<TableSource> OpenRows(const std::string& table,
                                        const RowSelection& rows) override {
    const std::string doing = "打开表“" + base::SanitizeUtf8(table) + "”";
    Stmt st(*db_, "SELECT name, type, wr FROM pragma_table_list WHERE schema = 'main'", doing);
    std::string name;
    bool found = false, isView = false, withoutRowid = false;
    while (st.Step(doing) == SQLITE_ROW) {
      const char* n = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
      if (!n || !SameName(n, table)) continue;
      name = n;
      isView = t && std::strcmp(t, "view") == 0;
      withoutRowid = sqlite3_column_int(st.get(), 2) != 0;
      found = true;
      break;
    }
    st.Reset();
    if (!found || name.rfind("sqlite_", 0) == 0) {
      throw Exception("数据库中没有表“" + base::SanitizeUtf8(table) + "”", ErrorKind::NotFound);
    }
    return OpenSqliteTable(db_, name, isView, withoutRowid, rows);
  }

 private:
  DbPtr db_;
};

}  // namespace

std::unique_ptr<Provider> OpenSqliteDatabase(const std::string& path) {
  auto db = std::make_shared<Db>();
  db->path = path;
  const std::string doing = "打开 SQLite 数据库文件" + base::QuotedPath(path);
  // This build of SQLite reads "file:" names as URIs; a relative name is
  // anchored with "./" so that a file name is only ever a file name.
  std::string name = path;
  if (!name.empty() && name[0] != '/') name = "./" + name;
  // A connection is used from one thread at a time (see Provider.h), so it
  // needs no lock of its own: without it each value read (a walk reads a
  // few million) no longer takes and releases the connection's mutex.
  int rc = sqlite3_open_v2(name.c_str(), &db->handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) Fail(*db, rc, doing);
  sqlite3_extended_result_codes(db->handle, 1);
  sqlite3_busy_timeout(db->handle, 2000);
  // Refuse writes that could damage the schema, and check every cell's size
  // against its page, so that a damaged page is an error and not a crash.
  sqlite3_db_config(db->handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  Exec(*db, "PRAGMA cell_size_check = ON", doing);
  // Reading the schema now tells a damaged or foreign file at once.
  Exec(*db, "SELECT count(*) FROM main.sqlite_schema", doing);
  return std::make_unique<SqliteProvider>(std::move(db));
}

}  // namespace data::sqlite
