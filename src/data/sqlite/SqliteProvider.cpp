// The sqlite provider.
//
// Column types. SQLite columns carry a declared type that only suggests how
// values are stored (the type affinity); the dataset needs one TFieldType per
// column, so the declared type is mapped in two steps: first its affinity by
// SQLite's own rules (checked in this order), then, within the affinity, the
// type name for the finer kinds. Matching ignores case; "name" below is the
// declared type up to its first '(' with blanks trimmed.
//
// | declared type                               | affinity | TFieldType   | long |
// |---------------------------------------------|----------|--------------|------|
// | contains "INT", name SMALLINT, INT2, TINYINT | INTEGER  | ftSmallint   | no   |
// | contains "INT", name INTEGER, BIGINT, INT8,  | INTEGER  | ftLargeint   | no   |
// |   UNSIGNED BIG INT                          |          |              |      |
// | contains "INT", any other name (INT,         | INTEGER  | ftInteger    | no   |
// |   MEDIUMINT, INT4, ...)                     |          |              |      |
// | contains "CHAR", "CLOB" or "TEXT"           | TEXT     | ftWideString | yes  |
// | contains "BLOB", or no declared type        | BLOB     | ftBlob       | yes  |
// | contains "REAL", "FLOA" or "DOUB"           | REAL     | ftFloat      | no   |
// | name BOOLEAN or BOOL                        | NUMERIC  | ftBoolean    | no   |
// | name DATETIME or TIMESTAMP                  | NUMERIC  | ftDateTime   | no   |
// | name DATE                                   | NUMERIC  | ftDate       | no   |
// | name TIME                                   | NUMERIC  | ftTime       | no   |
// | anything else (NUMERIC, DECIMAL(10,2), ...) | NUMERIC  | ftFMTBcd     | no   |
//
// A long column is not kept in the snapshot: its value is read by row locator
// for the current record only. A TEXT column also keeps a short preview (its
// first characters) in the snapshot, which the grid shows. The key columns of
// a WITHOUT ROWID table are never long: they are the row locator.
//
// Values: BLOB-affinity columns hand out their raw bytes; every other column
// its text form (SQLite's own rendering of integers and reals, text as
// stored; text that is not valid UTF-8 passes unchanged).
//
// Rows are located by rowid (through whichever of rowid, _rowid_ and oid no
// column shadows), by primary key in a WITHOUT ROWID table, and by position
// in a view (views are read-only). Every identifier is quoted as an
// identifier; every value is a bound parameter.
#include "data/sqlite/SqliteProvider.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "base/Ascii.h"
#include "base/Exception.h"
#include "base/MemoryLimit.h"
#include "base/TextCodec.h"
#include "data/sqlite/SqliteLocators.h"

namespace data::sqlite {
namespace {

using base::ErrorKind;
using base::Exception;

constexpr size_t kPreviewChars = 100;

bool SameName(std::string_view a, std::string_view b) { return base::EqualsIgnoringAsciiCase(a, b); }

std::string QuoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

struct TypeMapping {
  TFieldType type;
  bool isLong;
};

TypeMapping MapDeclaredType(std::string_view declared) {
  using enum TFieldType;
  const std::string up = base::AsciiUpper(declared);
  std::string name = up.substr(0, up.find('('));
  while (!name.empty() && static_cast<unsigned char>(name.back()) <= 32) name.pop_back();
  while (!name.empty() && static_cast<unsigned char>(name.front()) <= 32) name.erase(0, 1);
  auto has = [&](const char* s) { return up.find(s) != std::string::npos; };
  if (has("INT")) {
    if (name == "SMALLINT" || name == "INT2" || name == "TINYINT") return {ftSmallint, false};
    if (name == "INTEGER" || name == "BIGINT" || name == "INT8" || name == "UNSIGNED BIG INT")
      return {ftLargeint, false};
    return {ftInteger, false};
  }
  if (has("CHAR") || has("CLOB") || has("TEXT")) return {ftWideString, true};
  if (has("BLOB") || name.empty()) return {ftBlob, true};
  if (has("REAL") || has("FLOA") || has("DOUB")) return {ftFloat, false};
  if (name == "BOOLEAN" || name == "BOOL") return {ftBoolean, false};
  if (name == "DATETIME" || name == "TIMESTAMP") return {ftDateTime, false};
  if (name == "DATE") return {ftDate, false};
  if (name == "TIME") return {ftTime, false};
  return {ftFMTBcd, false};
}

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
[[noreturn]] void Fail(const Db& db, int rc, const std::string& doing) {
  const std::string detail = db.handle ? sqlite3_errmsg(db.handle) : sqlite3_errstr(rc);
  const std::string file = base::QuotedPath(db.path);
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      throw Exception("SQLite 数据库文件" + file + "已损坏（" + doing + "时发现）",
                      ErrorKind::Corrupt, detail);
    case SQLITE_TOOBIG:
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

void Exec(const Db& db, const char* sql, const std::string& doing) {
  char* err = nullptr;
  int rc = sqlite3_exec(db.handle, sql, nullptr, nullptr, &err);
  sqlite3_free(err);
  if (rc != SQLITE_OK) Fail(db, rc, doing);
}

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
Value ColumnValue(sqlite3_stmt* st, int i, bool raw) {
  const int type = sqlite3_column_type(st, i);
  if (type == SQLITE_NULL) return std::nullopt;
  const void* p;
  if (raw || type == SQLITE_BLOB) {
    p = sqlite3_column_blob(st, i);
  } else {
    p = sqlite3_column_text(st, i);
  }
  const int n = sqlite3_column_bytes(st, i);
  if (!p || n <= 0) return std::string();
  return std::string(static_cast<const char*>(p), static_cast<size_t>(n));
}

class SqliteTable final : public TableSource {
 public:
  enum class Locator { Rowid, Key, Position };

  SqliteTable(DbPtr db, std::string name, bool isView, bool withoutRowid,
              const RowSelection& rows)
      : db_(std::move(db)), name_(std::move(name)), isView_(isView), whole_(rows.kind ==
                                                                            RowSelection::Kind::All) {
    LoadColumns(withoutRowid);
    switch (rows.kind) {
      case RowSelection::Kind::All:
        LoadLocators();
        break;
      case RowSelection::Kind::Position:
        LoadPosition(rows.position);
        break;
      case RowSelection::Kind::Match:
        LoadMatches(rows);
        break;
    }
  }

  const std::vector<ColumnInfo>& Columns() const override { return columns_; }
  size_t RowCount() const override { return rowCount_; }

  Value Cell(size_t row, size_t col) const override {
    return CachedSlot(row, static_cast<size_t>(slot_[col]));
  }

  std::optional<std::string> Preview(size_t row, size_t col) const override {
    if (slot_[col] < 0) return std::nullopt;
    const Value& v = CachedSlot(row, static_cast<size_t>(slot_[col]));
    if (!v) return std::string();
    std::string_view text = *v;
    // The stored prefix holds one character more than is shown, to tell
    // whether the value goes on.
    size_t chars = 0, pos = 0;
    while (pos < text.size()) {
      if (chars == kPreviewChars) return std::string(text.substr(0, pos)) + "…";
      unsigned char c = static_cast<unsigned char>(text[pos]);
      pos += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      ++chars;
    }
    return std::string(text);
  }

  Value LongValue(size_t row, size_t col) override {
    LongColumn& lc = long_[col];
    const auto now = Clock::now();
    lc.pace.Call(row, now);

    if (locator_ == Locator::Rowid) {
      if (auto v = TakeReadAhead(lc, row, now)) return std::move(*v);
      if (lc.pace.run >= 2) return ReadAheadFrom(lc, row, col, now);
      if (auto v = ReadLargeBlob(lc, row, col)) return std::move(*v);
    }
    auto& st = lc.single;
    if (!st) {
      std::string sql = "SELECT " + quoted_[col] + " FROM " + From();
      sql += locator_ == Locator::Position ? " LIMIT 1 OFFSET ?1" : " WHERE " + LocatorWhere(1);
      st = std::make_unique<Stmt>(*db_, sql, lc.doing);
    }
    BindLocator(*st, row, 1);
    if (st->Step(lc.doing) != SQLITE_ROW) {
      st->Reset();
      throw Exception(lc.doing + "时出错：这条记录已不在表中（可能已被其他程序删除）",
                      ErrorKind::NotFound);
    }
    Value v = ColumnValue(st->get(), 0, IsRawBytesType(columns_[col].type));
    st->Reset();
    return v;
  }

  std::optional<std::int64_t> LongValueSize(size_t row, size_t col) override {
    if (locator_ != Locator::Rowid || !IsRawBytesType(columns_[col].type)) return std::nullopt;
    LongColumn& lc = long_[col];
    SizeAhead& sa = lc.sizes;
    const auto now = Clock::now();
    sa.pace.Call(row, now);
    if (now - sa.readAt > kReadAheadLife) sa.sizes.clear();
    if (row >= sa.first && row < sa.first + sa.sizes.size() && sa.sizes[row - sa.first] >= 0) {
      return sa.sizes[row - sa.first];
    }
    if (sa.pace.run < 2) {
      if (!sa.one) {
        sa.one = std::make_unique<Stmt>(
            *db_, "SELECT " + SizeExpr(col) + " FROM " + From() + " WHERE " + LocatorWhere(1), lc.doing);
      }
      BindLocator(*sa.one, row, 1);
      std::optional<std::int64_t> n;
      if (sa.one->Step(lc.doing) == SQLITE_ROW) n = sqlite3_column_int64(sa.one->get(), 0);
      sa.one->Reset();
      return n;  // none: the row is gone, which reading the value says clearly
    }
    if (!sa.range) {
      sa.range = std::make_unique<Stmt>(*db_,
                                        "SELECT " + rowidName_ + ", " + SizeExpr(col) + " FROM " + From() +
                                            " WHERE " + rowidName_ + " BETWEEN ?1 AND ?2 ORDER BY " +
                                            rowidName_,
                                        lc.doing);
    }
    const size_t count = std::min(rowCount_ - row, kSizeAheadRows);
    std::int64_t lo = rowids_[row], hi = rowids_[row];
    for (size_t r = row + 1; r < row + count; ++r) {
      lo = std::min(lo, rowids_[r]);
      hi = std::max(hi, rowids_[r]);
    }
    sa.first = row;
    sa.sizes.assign(count, -1);
    sa.readAt = now;
    Stmt& st = *sa.range;
    sqlite3_bind_int64(st.get(), 1, lo);
    sqlite3_bind_int64(st.get(), 2, hi);
    // Matched by rowid as the read-ahead of values is.
    size_t r = row;
    try {
      while (r < row + count && st.Step(lc.doing) == SQLITE_ROW) {
        const std::int64_t id = sqlite3_column_int64(st.get(), 0);
        while (r < row + count && rowids_[r] < id) ++r;
        if (r == row + count) break;
        if (rowids_[r] == id) sa.sizes[r++ - row] = sqlite3_column_int64(st.get(), 1);
      }
    } catch (...) {
      sa.sizes.clear();
      st.Reset();
      throw;
    }
    st.Reset();
    if (sa.sizes[0] >= 0) return sa.sizes[0];
    sa.pace.run = 0;
    return std::nullopt;
  }

  void Update(size_t row, const ColumnValues& changes) override {
    const std::string doing = "保存表“" + name_ + "”的记录";
    RequireWritable(doing);
    if (changes.empty()) return;
    WriteTransaction tx(*db_, doing);
    std::string sql = "UPDATE " + From() + " SET ";
    for (size_t i = 0; i < changes.size(); ++i) {
      if (i) sql += ", ";
      sql += quoted_[changes[i].first] + " = ?" + std::to_string(i + 1);
    }
    const int locParam = static_cast<int>(changes.size()) + 1;
    sql += " WHERE " + LocatorWhere(locParam) + " RETURNING " + LocatorSelect();
    Stmt st(*db_, sql, doing);
    BindChanges(st, changes);
    BindLocator(st, row, locParam);
    NewRow fresh = Store(st, tx, doing,
                         "数据库没有修改这条记录（它可能已被其他程序删除，或被触发器忽略）");
    Apply(row, std::move(fresh));
  }

  bool BeginWrites() override {
    const std::string doing = "保存表“" + name_ + "”的记录";
    RequireWritable(doing);
    Exec(*db_, "BEGIN IMMEDIATE", doing);
    return true;
  }

  void CheckWritable(const std::vector<size_t>& /*columns*/) override {
    RequireWritable("保存表“" + name_ + "”的记录");
  }

  void EndWrites(bool commit) override {
    if (sqlite3_get_autocommit(db_->handle)) return;
    if (commit) {
      Exec(*db_, "COMMIT", "保存表“" + name_ + "”的记录");
    } else {
      sqlite3_exec(db_->handle, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }

  size_t Insert(const ColumnValues& values) override {
    const std::string doing = "向表“" + name_ + "”添加记录";
    RequireWritable(doing);
    WriteTransaction tx(*db_, doing);
    std::string sql = "INSERT INTO " + From();
    if (values.empty()) {
      sql += " DEFAULT VALUES";
    } else {
      sql += " (";
      for (size_t i = 0; i < values.size(); ++i) sql += (i ? ", " : "") + quoted_[values[i].first];
      sql += ") VALUES (";
      for (size_t i = 0; i < values.size(); ++i) sql += (i ? ", ?" : "?") + std::to_string(i + 1);
      sql += ")";
    }
    sql += " RETURNING " + LocatorSelect();
    Stmt st(*db_, sql, doing);
    BindChanges(st, values);
    NewRow fresh = Store(st, tx, doing, "数据库没有添加这条记录（可能被触发器忽略）");
    const size_t row = rowCount_;
    if (locator_ == Locator::Rowid) {
      rowids_.Push(fresh.rowid);
    } else {
      keys_.Append(KeyValues(fresh).data());
    }
    rowCount_++;
    cache_.rows = 0;
    return row;
  }

  std::uint64_t TableRowCount() override {
    if (whole_) return rowCount_;
    const std::string doing = "读取表“" + name_ + "”的记录数";
    Stmt st(*db_, "SELECT count(*) FROM " + From(), doing);
    st.Step(doing);
    return static_cast<std::uint64_t>(sqlite3_column_int64(st.get(), 0));
  }

 private:
  using Clock = std::chrono::steady_clock;
  // Read-ahead: in a machine-speed walk over a rowid table, the values of the
  // next rows are read in one statement, so that the walk does not pay for a
  // read transaction (lock, journal check, unlock) at every row. The buffer
  // holds at most kReadAheadRows rows and about kReadAheadBytes bytes, and a
  // value older than kReadAheadLife is read again: a walk sees the database
  // as it is, and memory does not grow with the table.
  static constexpr auto kWalkGap = std::chrono::milliseconds(20);
  static constexpr auto kReadAheadLife = std::chrono::milliseconds(100);
  static constexpr size_t kReadAheadRows = 256;
  static constexpr size_t kReadAheadBytes = 1 << 20;

  // Tells a walk at machine speed (the grid export, a command-line walk),
  // which reads row after row within milliseconds, from a person browsing,
  // who is far slower.
  struct Pace {
    bool called = false;
    size_t lastRow = 0;
    Clock::time_point lastCall;
    int run = 0;  // sequential calls in a row
    void Call(size_t row, Clock::time_point now) {
      const bool sequential = called && row == lastRow + 1 && now - lastCall < kWalkGap;
      run = sequential ? run + 1 : 0;
      called = true;
      lastRow = row;
      lastCall = now;
    }
  };

  // The sizes of a raw column's values, for a walk that asks for nothing
  // else: read ahead as the values are, kSizeAheadRows at a time (8 bytes
  // each), and by a query that does not read the values themselves.
  static constexpr size_t kSizeAheadRows = 4096;
  struct SizeAhead {
    Pace pace;
    std::unique_ptr<Stmt> one;
    std::unique_ptr<Stmt> range;
    size_t first = 0;
    std::vector<std::int64_t> sizes;  // rows first.., -1: not read
    Clock::time_point readAt;
  };

  struct LongColumn {
    std::string doing;  // what reading it is called in an error text
    std::unique_ptr<Stmt> single;
    std::unique_ptr<Stmt> size;  // typeof and length of one row's value
    std::unique_ptr<Stmt> range;
    Pace pace;
    size_t aheadFirst = 0;
    std::vector<std::optional<Value>> ahead;  // rows aheadFirst.., nullopt: not read
    Clock::time_point aheadReadAt;
    SizeAhead sizes;
  };

  // The byte length of a raw column's value as ColumnValue hands it out
  // (an integer or a text stored there counts its text's bytes), a null 0;
  // length() of a blob reads the record's header, not the value.
  std::string SizeExpr(size_t col) const {
    const std::string& c = quoted_[col];
    return "CASE typeof(" + c + ") WHEN 'blob' THEN length(" + c + ") WHEN 'null' THEN 0 ELSE length(CAST(" +
           c + " AS BLOB)) END";
  }

  // A large blob is read through the incremental blob interface straight
  // into the string that is returned: a plain column read holds the value
  // twice for a moment (SQLite's buffer and our copy), which for a value of
  // hundreds of megabytes is the difference that matters. Anything else
  // (text, small values, a view) is left to the plain read.
  std::optional<Value> ReadLargeBlob(LongColumn& lc, size_t row, size_t col) {
    if (isView_) return std::nullopt;
    if (!lc.size) {
      lc.size = std::make_unique<Stmt>(*db_,
                                       "SELECT typeof(" + quoted_[col] + "), length(" +
                                           quoted_[col] + ") FROM " + From() + " WHERE " +
                                           LocatorWhere(1),
                                       lc.doing);
    }
    Stmt& st = *lc.size;
    BindLocator(st, row, 1);
    if (st.Step(lc.doing) != SQLITE_ROW) {
      st.Reset();
      return std::nullopt;  // the plain read reports the missing row
    }
    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
    const bool blob = type && std::strcmp(type, "blob") == 0;
    const sqlite3_int64 n = sqlite3_column_int64(st.get(), 1);
    st.Reset();
    if (!blob || n < kLargeBlob) return std::nullopt;
    sqlite3_blob* handle = nullptr;
    if (sqlite3_blob_open(db_->handle, "main", name_.c_str(), columns_[col].name.c_str(),
                          rowids_[row], 0, &handle) != SQLITE_OK) {
      sqlite3_blob_close(handle);
      return std::nullopt;
    }
    std::string out(static_cast<size_t>(n), '\0');
    const int rc = sqlite3_blob_read(handle, out.data(), static_cast<int>(n), 0);
    sqlite3_blob_close(handle);
    if (rc != SQLITE_OK) Fail(*db_, rc, lc.doing);
    return Value(std::move(out));
  }
  static constexpr sqlite3_int64 kLargeBlob = 16 << 20;

  std::optional<Value> TakeReadAhead(LongColumn& lc, size_t row, Clock::time_point now) {
    if (lc.ahead.empty()) return std::nullopt;
    if (now - lc.aheadReadAt > kReadAheadLife || row < lc.aheadFirst ||
        row >= lc.aheadFirst + lc.ahead.size()) {
      if (now - lc.aheadReadAt > kReadAheadLife) lc.ahead.clear();
      return std::nullopt;
    }
    auto& slot = lc.ahead[row - lc.aheadFirst];
    if (!slot) return std::nullopt;
    std::optional<Value> v = std::move(slot);
    slot.reset();
    return v;
  }

  Value ReadAheadFrom(LongColumn& lc, size_t row, size_t col, Clock::time_point now) {
    const size_t last = std::min(rowCount_, row + kReadAheadRows) - 1;
    if (!lc.range) {
      lc.range = std::make_unique<Stmt>(
          *db_, "SELECT " + rowidName_ + ", " + quoted_[col] + " FROM " + From() + " WHERE " +
                    rowidName_ + " BETWEEN ?1 AND ?2 ORDER BY " + rowidName_,
          lc.doing);
    }
    std::int64_t lo = rowids_[row], hi = rowids_[row];
    for (size_t r = row; r <= last; ++r) {
      lo = std::min(lo, rowids_[r]);
      hi = std::max(hi, rowids_[r]);
    }
    lc.ahead.assign(last - row + 1, std::nullopt);
    lc.aheadFirst = row;
    lc.aheadReadAt = now;
    const bool raw = IsRawBytesType(columns_[col].type);
    sqlite3_bind_int64(lc.range->get(), 1, lo);
    sqlite3_bind_int64(lc.range->get(), 2, hi);
    // Snapshot rows are in rowid order (a row added here since the open may
    // not be); rows are matched by rowid, and one that does not match is
    // simply read alone when it becomes current.
    size_t r = row, bytes = 0;
    try {
      while (r <= last && bytes < kReadAheadBytes && lc.range->Step(lc.doing) == SQLITE_ROW) {
        const std::int64_t id = sqlite3_column_int64(lc.range->get(), 0);
        while (r <= last && rowids_[r] < id) ++r;
        if (r > last) break;
        if (rowids_[r] != id) continue;
        Value v = ColumnValue(lc.range->get(), 1, raw);
        bytes += v ? v->size() : 0;
        lc.ahead[r - row] = std::move(v);
        ++r;
      }
    } catch (...) {
      lc.ahead.clear();
      throw;
    }
    lc.range->Reset();
    if (auto v = TakeReadAhead(lc, row, now)) return std::move(*v);
    // The row itself was not among them (deleted since the open, or out of
    // order): read it alone, which says clearly when it is gone.
    lc.ahead.clear();
    lc.pace.run = 0;
    return LongValue(row, col);
  }

  void DropReadAhead() {
    for (auto& lc : long_) {
      lc.ahead.clear();
      lc.sizes.sizes.clear();
    }
  }

  struct NewRow {
    std::int64_t rowid = 0;
    std::vector<OwnedValue> key;
    std::vector<Value> slots;
  };

  // Runs a write that returns the written row's locator, reads the row's
  // snapshot values back and commits; `refused` says why when the database
  // wrote no row (a trigger ignored it, another program deleted it).
  NewRow Store(Stmt& st, WriteTransaction& tx, const std::string& doing, const char* refused) {
    NewRow fresh;
    if (st.Step(doing) != SQLITE_ROW) {
      throw Exception(doing + "时出错：" + refused, ErrorKind::Refused);
    }
    ReadLocator(st.get(), fresh);
    while (st.Step(doing) == SQLITE_ROW) {
    }
    ReadSlots(fresh, doing);
    tx.Commit();
    DropReadAhead();
    return fresh;
  }

  std::string From() const { return "\"main\"." + QuoteIdentifier(name_); }

  void LoadColumns(bool withoutRowid) {
    const std::string doing = "读取表“" + name_ + "”的字段";
    Stmt st(*db_,
            "SELECT name, type, pk, hidden FROM pragma_table_xinfo(?1, 'main') ORDER BY cid",
            doing);
    sqlite3_bind_text(st.get(), 1, name_.c_str(), static_cast<int>(name_.size()),
                      SQLITE_TRANSIENT);
    std::vector<std::pair<int, size_t>> pk;  // pk order -> column
    while (st.Step(doing) == SQLITE_ROW) {
      if (sqlite3_column_int(st.get(), 3) == 1) continue;  // hidden column of a virtual table
      const char* n = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
      ColumnInfo info;
      info.name = n ? n : "";
      TypeMapping m = MapDeclaredType(t ? t : "");
      info.type = m.type;
      info.isLong = m.isLong;
      if (int k = sqlite3_column_int(st.get(), 2); k > 0) pk.emplace_back(k, columns_.size());
      columns_.push_back(std::move(info));
      quoted_.push_back(QuoteIdentifier(columns_.back().name));
    }
    if (isView_) {
      locator_ = Locator::Position;
    } else if (withoutRowid) {
      locator_ = Locator::Key;
      std::sort(pk.begin(), pk.end());
      for (auto& [order, col] : pk) {
        keyCols_.push_back(col);
        columns_[col].isLong = false;  // the key is the locator: kept in the snapshot
      }
      keys_ = KeyStore(keyCols_.size());
    } else {
      locator_ = Locator::Position;
      for (const char* alias : {"rowid", "_rowid_", "oid"}) {
        bool shadowed = false;
        for (const auto& c : columns_) shadowed = shadowed || SameName(c.name, alias);
        if (!shadowed) {
          rowidName_ = alias;
          locator_ = Locator::Rowid;
          break;
        }
      }
    }
    long_.resize(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i) {
      long_[i].doing = "读取表“" + name_ + "”的字段“" + columns_[i].name + "”";
    }
    slot_.assign(columns_.size(), -1);
    for (size_t i = 0; i < columns_.size(); ++i) {
      const bool preview = columns_[i].isLong && !IsRawBytesType(columns_[i].type);
      if (!columns_[i].isLong || preview) slot_[i] = static_cast<int>(slotCount_++);
    }
  }

  // The expression a slot selects: the value, or the preview's prefix.
  std::string SlotExpr(size_t col) const {
    if (columns_[col].isLong) {
      return "substr(" + quoted_[col] + ", 1, " + std::to_string(kPreviewChars + 1) + ")";
    }
    return quoted_[col];
  }

  std::string SlotList() const {
    std::string s;
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (slot_[i] < 0) continue;
      if (!s.empty()) s += ", ";
      s += SlotExpr(i);
    }
    return s;
  }

  std::string LocatorSelect() const {
    if (locator_ == Locator::Rowid) return rowidName_;
    std::string s;
    for (size_t k = 0; k < keyCols_.size(); ++k) s += (k ? ", " : "") + quoted_[keyCols_[k]];
    return s;
  }

  std::string LocatorWhere(int firstParam) const {
    if (locator_ == Locator::Rowid) return rowidName_ + " = ?" + std::to_string(firstParam);
    std::string s;
    for (size_t k = 0; k < keyCols_.size(); ++k) {
      if (k) s += " AND ";
      s += quoted_[keyCols_[k]] + " = ?" + std::to_string(firstParam + static_cast<int>(k));
    }
    return s;
  }

  void BindLocator(Stmt& st, size_t row, int firstParam) const {
    switch (locator_) {
      case Locator::Rowid:
        sqlite3_bind_int64(st.get(), firstParam, rowids_[row]);
        break;
      case Locator::Key:
        keys_.Bind(st.get(), row, firstParam);
        break;
      case Locator::Position:
        sqlite3_bind_int64(st.get(), firstParam, static_cast<sqlite3_int64>(PositionOf(row)));
        break;
    }
  }

  void BindChanges(Stmt& st, const ColumnValues& changes) const {
    for (size_t i = 0; i < changes.size(); ++i) {
      const int p = static_cast<int>(i + 1);
      const Value& v = changes[i].second;
      int rc;
      if (!v) {
        rc = sqlite3_bind_null(st.get(), p);
      } else if (IsRawBytesType(columns_[changes[i].first].type)) {
        rc = sqlite3_bind_blob64(st.get(), p, v->data(), v->size(), SQLITE_STATIC);
      } else {
        rc = sqlite3_bind_text64(st.get(), p, v->data(), v->size(), SQLITE_STATIC, SQLITE_UTF8);
      }
      if (rc != SQLITE_OK) Fail(*db_, rc, "保存表“" + name_ + "”的字段“" +
                                              columns_[changes[i].first].name + "”");
    }
  }

  void RequireWritable(const std::string& doing) const {
    if (isView_) {
      throw Exception(doing + "时出错：“" + name_ + "”是视图，不能修改", ErrorKind::Refused);
    }
    if (locator_ == Locator::Position) {
      throw Exception(doing + "时出错：表“" + name_ + "”没有可用的行标识，不能修改",
                      ErrorKind::Refused);
    }
  }

  void ReadLocator(sqlite3_stmt* st, NewRow& out) const {
    if (locator_ == Locator::Rowid) {
      out.rowid = sqlite3_column_int64(st, 0);
      return;
    }
    for (size_t k = 0; k < keyCols_.size(); ++k) {
      out.key.emplace_back(sqlite3_value_dup(sqlite3_column_value(st, static_cast<int>(k))));
      if (!out.key.back()) throw std::bad_alloc();
    }
  }

  // Reads the snapshot values of the row that `fresh` locates (inside the
  // write transaction, so they are what was stored).
  void ReadSlots(NewRow& fresh, const std::string& doing) const {
    if (slotCount_ == 0) return;
    Stmt st(*db_, "SELECT " + SlotList() + " FROM " + From() + " WHERE " + LocatorWhere(1), doing);
    if (locator_ == Locator::Rowid) {
      sqlite3_bind_int64(st.get(), 1, fresh.rowid);
    } else {
      for (size_t k = 0; k < keyCols_.size(); ++k) {
        sqlite3_bind_value(st.get(), static_cast<int>(k + 1), fresh.key[k].get());
      }
    }
    if (st.Step(doing) != SQLITE_ROW) {
      throw Exception(doing + "时出错：保存后找不到这条记录", ErrorKind::Refused);
    }
    int j = 0;
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (slot_[i] < 0) continue;
      fresh.slots.push_back(ColumnValue(st.get(), j++, IsRawBytesType(columns_[i].type)));
    }
  }

  void Apply(size_t row, NewRow fresh) {
    if (locator_ == Locator::Rowid) {
      rowids_.Set(row, fresh.rowid);
    } else {
      keys_.Set(row, KeyValues(fresh).data());
    }
    cache_.rows = 0;
  }

  static std::vector<sqlite3_value*> KeyValues(const NewRow& fresh) {
    std::vector<sqlite3_value*> key;
    for (const auto& k : fresh.key) key.push_back(k.get());
    return key;
  }

  // How rows are ordered and told apart: the locator's columns, or nothing
  // for a view (its own order).
  std::string OrderBy() const {
    return locator_ == Locator::Position ? std::string() : " ORDER BY " + LocatorSelect();
  }

  size_t LocatorColumns() const {
    return locator_ == Locator::Rowid ? 1 : locator_ == Locator::Key ? keyCols_.size() : 0;
  }

  // Keeps the locator of the row a statement stands on (its first columns).
  void AddLocator(sqlite3_stmt* s) {
    if (locator_ == Locator::Rowid) {
      rowids_.Push(sqlite3_column_int64(s, 0));
    } else if (locator_ == Locator::Key) {
      std::vector<sqlite3_value*> key(keyCols_.size());
      for (size_t k = 0; k < key.size(); ++k) key[k] = sqlite3_column_value(s, static_cast<int>(k));
      keys_.Append(key.data());
    }
    ++rowCount_;
  }

  // The whole table: the locators alone, read by a query that touches no
  // other column (the rowid, or the key through its index); a view is
  // counted.
  void LoadLocators() {
    const std::string doing = "读取表“" + name_ + "”";
    if (locator_ == Locator::Position) {
      Stmt st(*db_, "SELECT count(*) FROM " + From(), doing);
      st.Step(doing);
      rowCount_ = static_cast<size_t>(sqlite3_column_int64(st.get(), 0));
      return;
    }
    const base::SnapshotBudget budget("表“" + name_ + "”");
    Stmt st(*db_, "SELECT " + LocatorSelect() + " FROM " + From() + OrderBy(), doing);
    sqlite3_stmt* s = st.get();
    while (st.Step(doing) == SQLITE_ROW) {
      // What the next growth of the buffers would take, checked before it.
      if ((rowCount_ & 0x3ff) == 0x3ff) budget.Require((rowids_.Bytes() + keys_.Bytes()) * 2);
      AddLocator(s);
    }
    rowids_.Shrink();
    keys_.Shrink();
  }

  // The row at `position` in the snapshot's order, by a query that stops
  // there.
  void LoadPosition(std::uint64_t position) {
    const std::string doing = "读取表“" + name_ + "”";
    if (position > static_cast<std::uint64_t>(std::numeric_limits<sqlite3_int64>::max())) return;
    const std::string what = locator_ == Locator::Position ? std::string("1") : LocatorSelect();
    Stmt st(*db_, "SELECT " + what + " FROM " + From() + OrderBy() + " LIMIT 1 OFFSET ?1", doing);
    sqlite3_bind_int64(st.get(), 1, static_cast<sqlite3_int64>(position));
    if (st.Step(doing) != SQLITE_ROW) return;
    AddLocator(st.get());
    if (locator_ == Locator::Position) positions_.push_back(position);
  }

  // The rows whose field has the text: looked up with the text as a bound
  // parameter (through an index where there is one), and then compared as
  // text, since SQLite's comparison converts by the column's affinity ("07"
  // finds the integer 7, whose text is "7"). A view has no locator to keep
  // but the position, so it is scanned in its own order.
  void LoadMatches(const RowSelection& rows) {
    const std::string doing = "读取表“" + name_ + "”";
    size_t col = columns_.size();
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (SameName(columns_[i].name, rows.field)) {
        col = i;
        break;
      }
    }
    if (col == columns_.size()) {
      throw Exception("表“" + name_ + "”没有字段“" + base::SanitizeUtf8(rows.field) + "”",
                      ErrorKind::NotFound);
    }
    const bool raw = IsRawBytesType(columns_[col].type);
    if (rows.limit == 0) return;
    if (locator_ == Locator::Position) {
      Stmt st(*db_, "SELECT " + quoted_[col] + " FROM " + From(), doing);
      for (std::uint64_t position = 0; st.Step(doing) == SQLITE_ROW; ++position) {
        if (ColumnValue(st.get(), 0, raw) != rows.text) continue;
        positions_.push_back(position);
        if (++rowCount_ == rows.limit) break;
      }
      return;
    }
    // A raw column hands out the bytes of whatever it stores (an integer as
    // its text), which is what the cast to BLOB compares; it uses no index.
    const int valueCol = static_cast<int>(LocatorColumns());
    const std::string compared = raw ? "CAST(" + quoted_[col] + " AS BLOB)" : quoted_[col];
    Stmt st(*db_,
            "SELECT " + LocatorSelect() + ", " + quoted_[col] + " FROM " + From() + " WHERE " +
                compared + " = ?1" + OrderBy(),
            doing);
    if (raw) {
      sqlite3_bind_blob64(st.get(), 1, rows.text.data(), rows.text.size(), SQLITE_STATIC);
    } else {
      sqlite3_bind_text64(st.get(), 1, rows.text.data(), rows.text.size(), SQLITE_STATIC,
                          SQLITE_UTF8);
    }
    while (st.Step(doing) == SQLITE_ROW) {
      if (ColumnValue(st.get(), valueCol, raw) != rows.text) continue;
      AddLocator(st.get());
      if (rowCount_ == rows.limit) break;
    }
  }

  // A view's row is found again by its position in the view.
  std::uint64_t PositionOf(size_t row) const { return positions_.empty() ? row : positions_[row]; }

  // The small values (and text previews) of the rows the grid shows are read
  // when asked for, a block of rows at a time, and only the last block is
  // kept: the snapshot itself holds nothing but the locators.
  static constexpr size_t kBlockRows = 64;
  struct RowBlock {
    size_t first = 0;
    size_t rows = 0;          // 0: nothing cached
    std::vector<Value> slots; // (row - first) * slotCount_ + slot
  };

  const Value& CachedSlot(size_t row, size_t slot) const {
    if (cache_.rows == 0 || row < cache_.first || row >= cache_.first + cache_.rows) {
      FillBlock(row - row % kBlockRows);
    }
    return cache_.slots[(row - cache_.first) * slotCount_ + slot];
  }

  void FillBlock(size_t first) const {
    const std::string doing = "读取表“" + name_ + "”";
    const size_t rows = std::min(kBlockRows, rowCount_ - first);
    cache_.rows = 0;
    cache_.first = first;
    cache_.slots.assign(rows * slotCount_, std::nullopt);
    auto take = [&](sqlite3_stmt* s, size_t row, int firstCol) {
      int j = firstCol;
      for (size_t i = 0; i < columns_.size(); ++i) {
        if (slot_[i] < 0) continue;
        cache_.slots[(row - first) * slotCount_ + static_cast<size_t>(slot_[i])] =
            ColumnValue(s, j++, IsRawBytesType(columns_[i].type));
      }
    };
    if (locator_ == Locator::Rowid && rowids_.Ascending(first, rows)) {
      // One range read; rows added by another program in between are
      // skipped, rows it deleted stay empty.
      if (!blockRange_) {
        blockRange_ = std::make_unique<Stmt>(*db_,
                                             "SELECT " + rowidName_ + ", " + SlotList() + " FROM " +
                                                 From() + " WHERE " + rowidName_ +
                                                 " BETWEEN ?1 AND ?2 ORDER BY " + rowidName_,
                                             doing);
      }
      Stmt& st = *blockRange_;
      sqlite3_bind_int64(st.get(), 1, rowids_[first]);
      sqlite3_bind_int64(st.get(), 2, rowids_[first + rows - 1]);
      size_t r = first;
      try {
        while (r < first + rows && st.Step(doing) == SQLITE_ROW) {
          const std::int64_t id = sqlite3_column_int64(st.get(), 0);
          while (r < first + rows && rowids_[r] < id) ++r;
          if (r == first + rows) break;
          if (rowids_[r] == id) take(st.get(), r++, 1);
        }
      } catch (...) {
        st.Reset();
        throw;
      }
      st.Reset();
    } else if (locator_ == Locator::Position && positions_.empty()) {
      Stmt st(*db_, "SELECT " + SlotList() + " FROM " + From() + " LIMIT ?2 OFFSET ?1", doing);
      sqlite3_bind_int64(st.get(), 1, static_cast<sqlite3_int64>(first));
      sqlite3_bind_int64(st.get(), 2, static_cast<sqlite3_int64>(rows));
      for (size_t r = first; r < first + rows && st.Step(doing) == SQLITE_ROW; ++r) take(st.get(), r, 0);
    } else {
      if (!blockOne_) {
        const std::string where = locator_ == Locator::Position ? " LIMIT 1 OFFSET ?1"
                                                                : " WHERE " + LocatorWhere(1);
        blockOne_ = std::make_unique<Stmt>(*db_, "SELECT " + SlotList() + " FROM " + From() + where,
                                           doing);
      }
      Stmt& st = *blockOne_;
      for (size_t r = first; r < first + rows; ++r) {
        BindLocator(st, r, 1);
        try {
          if (st.Step(doing) == SQLITE_ROW) take(st.get(), r, 0);
        } catch (...) {
          st.Reset();
          throw;
        }
        st.Reset();
      }
    }
    cache_.rows = rows;
  }

  DbPtr db_;
  std::string name_;
  bool isView_;
  Locator locator_ = Locator::Position;
  std::string rowidName_;
  std::vector<size_t> keyCols_;
  std::vector<ColumnInfo> columns_;
  std::vector<std::string> quoted_;
  bool whole_;  // the whole table, or a selection of its rows
  std::vector<int> slot_;  // per column: its slot among the small values, or -1
  size_t slotCount_ = 0;
  size_t rowCount_ = 0;
  RowidList rowids_;
  KeyStore keys_;
  std::vector<std::uint64_t> positions_;  // a view's selected rows: their positions
  std::vector<LongColumn> long_;
  mutable RowBlock cache_;
  mutable std::unique_ptr<Stmt> blockRange_;
  mutable std::unique_ptr<Stmt> blockOne_;
};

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
    return std::make_unique<SqliteTable>(db_, name, isView, withoutRowid, rows);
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
  int rc = sqlite3_open_v2(name.c_str(), &db->handle, SQLITE_OPEN_READWRITE, nullptr);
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
