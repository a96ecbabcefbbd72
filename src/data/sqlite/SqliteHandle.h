// The libsqlite3 handles the provider works with: the shared database
// handle, a prepared statement, a write transaction, and the errors SQLite
// reports turned into the layer's own.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

#include "data/Provider.h"

namespace data::sqlite {

// The open database, shared by the provider and its table snapshots so that
// a snapshot never outlives its handle.
struct Db {
  sqlite3* handle = nullptr;
  std::string path;  // as the connection string named it
  ~Db() {
    if (handle) sqlite3_close_v2(handle);
  }
};
using DbPtr = std::shared_ptr<Db>;

// "doing" says what failed ("读取表“t”"); the kind and the wording follow
// SQLite's result code.
[[noreturn]] void Fail(const Db& db, int rc, const std::string& doing);

class Stmt {
 public:
  Stmt(const Db& db, const std::string& sql, const std::string& doing) : db_(&db) {
    int rc = sqlite3_prepare_v2(db.handle, sql.c_str(), static_cast<int>(sql.size()), &stmt_,
                                nullptr);
    if (rc != SQLITE_OK) Fail(db, rc, doing);
  }
  ~Stmt() { sqlite3_finalize(stmt_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  sqlite3_stmt* get() const { return stmt_; }
  // SQLITE_ROW or SQLITE_DONE; anything else throws.
  int Step(const std::string& doing) {
    int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      sqlite3_reset(stmt_);
      Fail(*db_, rc, doing);
    }
    return rc;
  }
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  const Db* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Exec(const Db& db, const char* sql, const std::string& doing);

// A write transaction: rolled back unless committed. Inside the one that
// BeginWrites opened it is a savepoint of that transaction, so that a failed
// write is undone at once, whatever its caller does next.
class WriteTransaction {
 public:
  WriteTransaction(const Db& db, std::string doing) : db_(db), doing_(std::move(doing)) {
    nested_ = !sqlite3_get_autocommit(db_.handle);
    Exec(db_, nested_ ? "SAVEPOINT varnook_write" : "BEGIN IMMEDIATE", doing_);
  }
  ~WriteTransaction() {
    if (committed_ || sqlite3_get_autocommit(db_.handle)) return;
    if (nested_) {
      sqlite3_exec(db_.handle, "ROLLBACK TO varnook_write; RELEASE varnook_write", nullptr, nullptr,
                   nullptr);
    } else {
      sqlite3_exec(db_.handle, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  void Commit() {
    Exec(db_, nested_ ? "RELEASE varnook_write" : "COMMIT", doing_);
    committed_ = true;
  }

 private:
  const Db& db_;
  std::string doing_;
  bool nested_ = false;
  bool committed_ = false;
};

struct ValueFree {
  void operator()(sqlite3_value* v) const { sqlite3_value_free(v); }
};
using OwnedValue = std::unique_ptr<sqlite3_value, ValueFree>;

// Reads column i of a stepped statement as the layer wants it: raw bytes for
// raw columns, text (as stored) for the others.
Value ColumnValue(sqlite3_stmt* st, int i, bool raw);

}  // namespace data::sqlite
