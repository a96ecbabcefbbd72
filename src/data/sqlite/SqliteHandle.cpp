/*
 * Turns SQLite's result codes and column values into the layer's own exceptions and Values. Fail
 * is where the errors end up: Exec here, and Stmt's constructor and Step, hand it their result
 * code, and it throws without returning. ColumnValue reads the row that a statement stands on and
 * copies it out.
 */
#include "data/sqlite/SqliteHandle.h"

#include <charconv>

#include "base/Exception.h"
#include "base/TextCodec.h"

namespace data::sqlite {

using base::ErrorKind;
using base::Exception;

[[noreturn]] void Fail(const Db& db, int rc, const std::string& doing) {
  const std::string detail = db.handle ? sqlite3_errmsg(db.handle) : sqlite3_errstr(rc);
  const std::string file = base::QuotedPath(db.path);
  // The low byte is the primary code; masking folds extended codes into their family, as 266 (a
  // read error) into 10, SQLITE_IOERR.
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      throw Exception("SQLite 数据库文件" + file + "已损坏（" + doing + "时发现）",
                      ErrorKind::Corrupt, detail);
    case SQLITE_TOOBIG:
      // A limit of -1 asks for the current value and changes nothing.
      throw Exception(doing + "时出错：值的长度超过了 SQLite 的上限（" +
                          std::to_string(sqlite3_limit(db.handle, SQLITE_LIMIT_LENGTH, -1)) +
                          " 字节）",
                      ErrorKind::Range, detail);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      throw Exception(doing + "时出错：数据库文件" + file + "正被其他程序使用", ErrorKind::Refused,
                      detail);
    case SQLITE_READONLY:
      throw Exception(doing + "时出错：数据库文件" + file + "是只读的", ErrorKind::Refused, detail);
    case SQLITE_CONSTRAINT:
      throw Exception(doing + "时出错：数据库拒绝了修改（" + base::SanitizeUtf8(detail) + "）",
                      ErrorKind::Refused, detail);
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_FULL:
    case SQLITE_PERM:
      throw Exception(doing + "时出错：无法访问数据库文件" + file + "（" +
                          base::SanitizeUtf8(detail) + "）",
                      ErrorKind::IO, detail);
    default:
      throw Exception(doing + "时出错：" + base::SanitizeUtf8(detail), ErrorKind::Generic, detail);
  }
}

void Exec(const Db& db, const char* sql, const std::string& doing) {
  char* err = nullptr;
  int rc = sqlite3_exec(db.handle, sql, nullptr, nullptr, &err);
  // Freed before Fail, which throws and takes its text from the handle instead.
  sqlite3_free(err);
  if (rc != SQLITE_OK) Fail(db, rc, doing);
}

Value ColumnValue(sqlite3_stmt* st, int i, bool raw) {
  const int type = sqlite3_column_type(st, i);
  // SQL NULL becomes nullopt, while an empty text or blob becomes an empty string.
  if (type == SQLITE_NULL) return std::nullopt;
  if (type == SQLITE_INTEGER) {
    // The decimal form SQLite gives an integer, made here: asked for text,
    // SQLite allocates a buffer for it in the statement and renders it there.
    char digits[24];
    // The longest value, -9223372036854775808, takes 20 characters, so the buffer suffices.
    const auto end = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(st, i)).ptr;
    return std::string(digits, end);
  }
  const void* p;
  if (raw || type == SQLITE_BLOB) {
    p = sqlite3_column_blob(st, i);
  } else {
    p = sqlite3_column_text(st, i);
  }
  // The length is asked for after the pointer, because fetching the text may convert the value and
  // change its size. The bytes are copied since the pointer does not outlast the next step.
  const int n = sqlite3_column_bytes(st, i);
  if (!p || n <= 0) return std::string();
  return std::string(static_cast<const char*>(p), static_cast<size_t>(n));
}

}  // namespace data::sqlite
