/*
 * Writes test databases through the SQLite C API and reads them back through the sqlite3 command.
 * An SqliteDb holds one connection from constructor to destructor, and SQLite errors from opening,
 * preparing or stepping become std::runtime_error. Exec takes whole scripts, while Run handles one
 * statement with bound values.
 */
#include "SqliteTestDb.h"

#include <stdexcept>

#include "data/ProviderNames.h"

namespace data::testing {

SqliteDb::SqliteDb(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // A failed open can still leave a handle, and the destructor won't run after a throwing
    // constructor; the message is copied first because the connection owns it.
    sqlite3_close(db_);
    throw std::runtime_error("sqlite3_open " + path + ": " + msg);
  }
}

SqliteDb::~SqliteDb() { sqlite3_close(db_); }

void SqliteDb::Exec(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error("sqlite3_exec: " + msg + " in: " + sql);
  }
}

void SqliteDb::Run(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(db_) + " in: " + sql);
  }
  for (size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1, so params[0] fills ?1.
    const int at = static_cast<int>(i + 1);
    if (params[i]) {
      // An empty string becomes a zero-length blob, not NULL.
      sqlite3_bind_blob64(st, at, params[i]->data(), params[i]->size(), SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(st, at);
    }
  }
  const int rc = sqlite3_step(st);
  // Finalized before the check so the throwing path releases it too.
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(std::string("step: ") + sqlite3_errmsg(db_) + " in: " + sql);
  }
}

void SqliteDb::ExecWithBlobs(const std::string& sql, const std::vector<std::string>& blobs) {
  Run(sql, std::vector<std::optional<std::string>>(blobs.begin(), blobs.end()));
}

std::string JetConnectionString(const std::string& path) { return DatabaseFileConnectionString(path); }

std::string Sqlite3Query(const std::string& dbPath, const std::string& sql) {
  // All trailing line breaks go, including any ending the value itself.
  std::string out = RunProgram({"sqlite3", "-batch", "-bail", dbPath, sql});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace data::testing
