// A SQLite table or view as the provider's snapshot.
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
//
// A new value that is a byte source goes into a rowid table's blob in pieces
// (SqliteBlobWrite.h) within the write's transaction; elsewhere (a WITHOUT
// ROWID table, a column the schema looks at as it is written) it is read
// whole and bound.
#include "data/sqlite/SqliteTable.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>

#include "base/Exception.h"
#include "base/MemoryLimit.h"
#include "base/TextCodec.h"
#include "data/RowBlock.h"
#include "data/sqlite/SqliteBlobWrite.h"
#include "data/sqlite/SqliteKeyRange.h"
#include "data/sqlite/SqliteLocators.h"
#include "data/sqlite/SqliteTypes.h"

namespace data::sqlite {
namespace {

using base::ErrorKind;
using base::Exception;

constexpr size_t kPreviewChars = 100;

// The length in bytes of the first `chars` characters of a text, up to its
// first zero byte, counted as SQLite's substr() counts them: a byte from
// 0xC0 up begins a character and the 0x80..0xBF bytes after it continue it.
size_t SubstrPrefix(std::string_view text, size_t chars) {
  size_t at = 0;
  for (; at < text.size() && text[at] != '\0' && chars > 0; --chars) {
    if (static_cast<unsigned char>(text[at++]) >= 0xC0) {
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
  }
  return at;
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
    keys_.Seal();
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

    // A text whose preview holds all of it is answered from the block the
    // grid (or the walk's short columns) just read, without a statement.
    lc.fromBlock = slot_[col] >= 0 && cache_.Holds(row) && now - blockReadAt_ <= kReadAheadLife &&
                   cache_.Whole(row, static_cast<size_t>(slot_[col]));
    if (lc.fromBlock) return cache_.Get(row, static_cast<size_t>(slot_[col]));
    if (locator_ == Locator::Rowid || (locator_ == Locator::Key && keys_.Hashed())) {
      if (auto v = TakeReadAhead(lc, row, now)) return std::move(*v);
      if (lc.pace.run >= 2 && !LeftToReadAlone(lc, row, now)) return ReadAheadFrom(lc, row, col, now);
    }
    return ReadAlone(lc, row, col);
  }

  std::optional<std::int64_t> LongValueSize(size_t row, size_t col) override {
    const bool byKey = locator_ == Locator::Key && keys_.Hashed();
    if ((locator_ != Locator::Rowid && !byKey) || !IsRawBytesType(columns_[col].type)) {
      return std::nullopt;
    }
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
    const size_t count = std::min(rowCount_ - row, kSizeAheadRows);
    sa.first = row;
    sa.sizes.assign(count, -1);
    sa.readAt = now;
    if (byKey) {
      const int at = static_cast<int>(keyCols_.size());
      try {
        Keys().Read(
            row, count, SizeExpr(col),
            [&](size_t r, sqlite3_stmt* s) {
              sa.sizes[r - row] = sqlite3_column_int64(s, at);
              return true;
            },
            [&](size_t r) { sa.sizes[r - row] = -1; }, lc.doing);
      } catch (...) {
        sa.sizes.clear();
        throw;
      }
      return SizeAheadResult(sa);
    }
    if (!sa.range) {
      sa.range = std::make_unique<Stmt>(*db_,
                                        "SELECT " + rowidName_ + ", " + SizeExpr(col) + " FROM " + From() +
                                            " WHERE " + rowidName_ + " BETWEEN ?1 AND ?2 ORDER BY " +
                                            rowidName_,
                                        lc.doing);
    }
    std::int64_t lo = rowids_[row], hi = rowids_[row];
    for (size_t r = row + 1; r < row + count; ++r) {
      lo = std::min(lo, rowids_[r]);
      hi = std::max(hi, rowids_[r]);
    }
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
    return SizeAheadResult(sa);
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
    Bound bound = BindChanges(st, changes);
    BindLocator(st, row, locParam);
    NewRow fresh = Store(st, tx, bound, doing,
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
    Bound bound = BindChanges(st, values);
    NewRow fresh = Store(st, tx, bound, doing, "数据库没有添加这条记录（可能被触发器忽略）");
    const size_t row = rowCount_;
    if (locator_ == Locator::Rowid) {
      rowids_.Push(fresh.rowid);
    } else {
      keys_.Append(KeyValues(fresh).data());
    }
    rowCount_++;
    cache_.Drop();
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
  // as it is, and memory does not grow with the table. A blob longer than
  // kReadAheadBytes is not read ahead (the statement asks its length, which
  // SQLite answers from the record header, and skips it): it is read alone
  // when it is the current row's, so that a large value is never held beside
  // the one being handed out, nor twice while it is read. Text is always
  // read ahead: SQLite can tell its length only by reading it, and a text
  // read alone is held twice for a moment as well.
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

  // The first size read ahead; none (the row itself was not found: deleted
  // since the open, or our own write moved it) ends the read-ahead, and the
  // caller reads the value, which says clearly when the row is gone.
  static std::optional<std::int64_t> SizeAheadResult(SizeAhead& sa) {
    if (sa.sizes[0] >= 0) return sa.sizes[0];
    sa.pace.run = 0;
    return std::nullopt;
  }

  struct LongColumn {
    std::string doing;  // what reading it is called in an error text
    std::unique_ptr<Stmt> single;
    std::unique_ptr<Stmt> size;  // typeof and length of one row's value
    Pace pace;
    size_t aheadFirst = 0;
    std::vector<std::optional<Value>> ahead;  // rows aheadFirst.., nullopt: not read
    std::vector<bool> aheadAlone;  // per row of `ahead`: left to be read alone (a large blob)
    Clock::time_point aheadReadAt;
    SizeAhead sizes;
    bool fromBlock = false;  // the last value came from the block: not read ahead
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

  // One row's value by its own statement (a large blob through the blob
  // interface).
  Value ReadAlone(LongColumn& lc, size_t row, size_t col) {
    if (locator_ == Locator::Rowid) {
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

  // Whether the read-ahead that holds `row` left its value out for its size.
  bool LeftToReadAlone(const LongColumn& lc, size_t row, Clock::time_point now) const {
    return !lc.ahead.empty() && now - lc.aheadReadAt <= kReadAheadLife && row >= lc.aheadFirst &&
           row < lc.aheadFirst + lc.ahead.size() && lc.aheadAlone[row - lc.aheadFirst];
  }

  // The long columns a walk reads row by row at machine speed beside `col`
  // (called for the row before this one, or for this one) and not answered
  // from the block, in column order: their values are read ahead by the same
  // statement.
  std::vector<size_t> WalkedWith(size_t col, size_t row, Clock::time_point now) const {
    std::vector<size_t> cols;
    for (size_t i = 0; i < columns_.size(); ++i) {
      const Pace& p = long_[i].pace;
      const bool walked = columns_[i].isLong && !long_[i].fromBlock && p.run >= 2 &&
                          now - p.lastCall < kWalkGap &&
                          p.lastRow <= row && p.lastRow + 1 >= row;
      if (i == col || walked) cols.push_back(i);
    }
    return cols;
  }

  // The read-ahead columns of a set of columns: for each column its value
  // and whether it was left out. typeof() and length() of a blob read the
  // record header only, and the value is read only in the branch that
  // returns it.
  std::string AheadColumns(const std::vector<size_t>& cols) const {
    std::string sql;
    for (size_t c : cols) {
      const std::string& q = quoted_[c];
      const std::string large = "typeof(" + q + ") = 'blob' AND length(" + q + ") > " +
                                std::to_string(kReadAheadBytes);
      sql += std::string(sql.empty() ? "" : ", ") + "CASE WHEN " + large + " THEN NULL ELSE " + q +
             " END, CASE WHEN " + large + " THEN 1 ELSE 0 END";
    }
    return sql;
  }

  // The read-ahead statement of a rowid table: the rowid, then the columns.
  Stmt& AheadStatement(const std::vector<size_t>& cols) {
    auto& st = aheadRange_[cols];
    if (!st) {
      const std::string sql = "SELECT " + rowidName_ + ", " + AheadColumns(cols) + " FROM " + From() +
                              " WHERE " + rowidName_ + " BETWEEN ?1 AND ?2 ORDER BY " + rowidName_;
      st = std::make_unique<Stmt>(*db_, sql, long_[cols.front()].doing);
    }
    return *st;
  }

  // Keeps the read-ahead values of snapshot row `row` + `i`, which the
  // statement stands on, its columns from `at`; counts their bytes.
  void TakeAhead(sqlite3_stmt* st, size_t i, const std::vector<size_t>& cols, int at, size_t& bytes) {
    for (size_t k = 0; k < cols.size(); ++k) {
      LongColumn& l = long_[cols[k]];
      const int v = at + static_cast<int>(2 * k);
      if (sqlite3_column_int(st, v + 1) != 0) {
        l.aheadAlone[i] = true;
        continue;
      }
      Value value = ColumnValue(st, v, IsRawBytesType(columns_[cols[k]].type));
      bytes += value ? value->size() : 0;
      l.ahead[i] = std::move(value);
    }
  }

  Value ReadAheadFrom(LongColumn& lc, size_t row, size_t col, Clock::time_point now) {
    size_t last = std::min(rowCount_, row + kReadAheadRows) - 1;
    // A keyed read starts at its stride: the next one starts at the next.
    if (locator_ == Locator::Key && last + 1 < rowCount_ && last + 1 - row > KeyStore::kStride) {
      last = (last + 1) / KeyStore::kStride * KeyStore::kStride - 1;
    }
    const std::vector<size_t> cols = WalkedWith(col, row, now);
    for (size_t c : cols) {
      LongColumn& l = long_[c];
      l.ahead.assign(last - row + 1, std::nullopt);
      l.aheadAlone.assign(last - row + 1, false);
      l.aheadFirst = row;
      l.aheadReadAt = now;
    }
    size_t bytes = 0;
    if (locator_ == Locator::Key) {
      try {
        Keys().Read(
            row, last - row + 1, AheadColumns(cols),
            [&](size_t r, sqlite3_stmt* s) {
              if (bytes >= kReadAheadBytes) return false;
              TakeAhead(s, r - row, cols, static_cast<int>(keyCols_.size()), bytes);
              return true;
            },
            [&](size_t r) {
              for (size_t c : cols) {
                long_[c].ahead[r - row].reset();
                long_[c].aheadAlone[r - row] = false;
              }
            },
            lc.doing);
      } catch (...) {
        for (size_t c : cols) long_[c].ahead.clear();
        throw;
      }
    } else {
      Stmt& st = AheadStatement(cols);
      std::int64_t lo = rowids_[row], hi = rowids_[row];
      for (size_t r = row; r <= last; ++r) {
        lo = std::min(lo, rowids_[r]);
        hi = std::max(hi, rowids_[r]);
      }
      sqlite3_bind_int64(st.get(), 1, lo);
      sqlite3_bind_int64(st.get(), 2, hi);
      // Snapshot rows are in rowid order (a row added here since the open
      // may not be); rows are matched by rowid, and one that does not match
      // is simply read alone when it becomes current.
      size_t r = row;
      try {
        while (r <= last && bytes < kReadAheadBytes && st.Step(lc.doing) == SQLITE_ROW) {
          const std::int64_t id = sqlite3_column_int64(st.get(), 0);
          while (r <= last && rowids_[r] < id) ++r;
          if (r > last) break;
          if (rowids_[r] != id) continue;
          TakeAhead(st.get(), r - row, cols, 1, bytes);
          ++r;
        }
      } catch (...) {
        for (size_t c : cols) long_[c].ahead.clear();
        st.Reset();
        throw;
      }
      st.Reset();
    }
    if (auto v = TakeReadAhead(lc, row, now)) return std::move(*v);
    if (!lc.aheadAlone[0]) {
      // The row itself was not among them (deleted since the open, or out of
      // order): read it alone, which says clearly when it is gone.
      lc.ahead.clear();
      lc.pace.run = 0;
    }
    return ReadAlone(lc, row, col);
  }

  void DropReadAhead() {
    for (auto& lc : long_) {
      lc.ahead.clear();
      lc.sizes.sizes.clear();
    }
  }

  // What a write's statement was bound with: sources read whole (which the
  // statement points into until it is done), and the sources bound as
  // zero-filled values of their length, written after the statement
  // (SqliteBlobWrite.h).
  struct Bound {
    std::vector<Value> read;
    std::vector<std::pair<size_t, const base::ByteSource*>> pieces;  // column, source
  };

  struct NewRow {
    std::int64_t rowid = 0;
    std::vector<OwnedValue> key;
    std::vector<Value> slots;
  };

  // Runs a write that returns the written row's locator, writes the values
  // bound as zero-filled ones in pieces, reads the row's snapshot values back
  // and commits; `refused` says why when the database wrote no row (a
  // trigger ignored it, another program deleted it).
  NewRow Store(Stmt& st, WriteTransaction& tx, const Bound& bound, const std::string& doing,
               const char* refused) {
    NewRow fresh;
    if (st.Step(doing) != SQLITE_ROW) {
      throw Exception(doing + "时出错：" + refused, ErrorKind::Refused);
    }
    ReadLocator(st.get(), fresh);
    while (st.Step(doing) == SQLITE_ROW) {
    }
    st.Reset();
    for (const auto& [col, source] : bound.pieces) {
      WriteBlobInPieces(*db_, name_, columns_[col].name, fresh.rowid, *source,
                        "保存表“" + name_ + "”的字段“" + columns_[col].name + "”");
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
      keys_ = KeyStore(keyCols_.size(), whole_);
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

  // With `block`, a preview's column is selected as it is: FillBlock cuts
  // the preview itself (as substr() would) and so sees whether that is the
  // whole value, without a function call per value in the statement.
  std::string SlotList(bool block = false) const {
    std::string s;
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (slot_[i] < 0) continue;
      if (!s.empty()) s += ", ";
      s += block ? quoted_[i] : SlotExpr(i);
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
        if (keys_.Holds(row)) {
          keys_.Bind(st.get(), row, firstParam);
        } else if (auto key = Keys().KeyOf(row, "读取表“" + name_ + "”")) {
          BindEncodedKey(st.get(), *key, keyCols_.size(), firstParam, SQLITE_TRANSIENT);
        } else {
          // Gone: a key that matches no row, so that the statement finds none.
          for (size_t k = 0; k < keyCols_.size(); ++k) {
            sqlite3_bind_null(st.get(), firstParam + static_cast<int>(k));
          }
        }
        break;
      case Locator::Position:
        sqlite3_bind_int64(st.get(), firstParam, static_cast<sqlite3_int64>(PositionOf(row)));
        break;
    }
  }

  // Whether a source for this column is written in pieces: a rowid table's
  // raw column that nothing in the schema reads as it is written. The answer
  // is kept per column until the schema changes (another program may add a
  // trigger); asked inside the write transaction, so it holds for the write.
  bool WritesInPieces(size_t col, const std::string& doing) {
    if (locator_ != Locator::Rowid || !IsRawBytesType(columns_[col].type)) return false;
    if (!schemaVersion_) schemaVersion_ = std::make_unique<Stmt>(*db_, "PRAGMA \"main\".schema_version", doing);
    schemaVersion_->Step(doing);
    const std::int64_t version = sqlite3_column_int64(schemaVersion_->get(), 0);
    schemaVersion_->Reset();
    if (version != inPiecesSchema_) {
      inPieces_.assign(columns_.size(), std::nullopt);
      inPiecesSchema_ = version;
    }
    if (!inPieces_[col]) inPieces_[col] = CanWriteInPieces(*db_, name_, columns_[col].name, doing);
    return *inPieces_[col];
  }

  Bound BindChanges(Stmt& st, const ColumnValues& changes) {
    Bound bound;
    bound.read.reserve(changes.size());  // the statement points into them: never moved
    for (size_t i = 0; i < changes.size(); ++i) {
      const int p = static_cast<int>(i + 1);
      const size_t col = changes[i].first;
      const PendingValue& value = changes[i].second;
      const std::string doing = "保存表“" + name_ + "”的字段“" + columns_[col].name + "”";
      int rc;
      if (value.Source() && WritesInPieces(col, doing)) {
        rc = sqlite3_bind_zeroblob64(st.get(), p, value.Size());
        bound.pieces.emplace_back(col, value.Source().get());
      } else if (const Value& v = value.Whole(bound.read.emplace_back()); !v) {
        rc = sqlite3_bind_null(st.get(), p);
      } else if (IsRawBytesType(columns_[col].type)) {
        rc = sqlite3_bind_blob64(st.get(), p, v->data(), v->size(), SQLITE_STATIC);
      } else {
        rc = sqlite3_bind_text64(st.get(), p, v->data(), v->size(), SQLITE_STATIC, SQLITE_UTF8);
      }
      if (rc != SQLITE_OK) Fail(*db_, rc, doing);
    }
    return bound;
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
      if (keyRange_) keyRange_->Drop();
    }
    cache_.Drop();
  }

  static std::vector<sqlite3_value*> KeyValues(const NewRow& fresh) {
    std::vector<sqlite3_value*> key;
    for (const auto& k : fresh.key) key.push_back(k.get());
    return key;
  }

  KeyRange& Keys() const {
    if (!keyRange_) keyRange_ = std::make_unique<KeyRange>(*db_, From(), LocatorSelect(), keys_);
    return *keyRange_;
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
  // when asked for, a block of rows at a time (RowBlock): the snapshot itself
  // holds nothing but the locators.
  const Value& CachedSlot(size_t row, size_t slot) const {
    if (!cache_.Holds(row)) FillBlock(RowBlock::FirstOf(row));
    return cache_.Get(row, slot);
  }

  void FillBlock(size_t first) const {
    const std::string doing = "读取表“" + name_ + "”";
    const size_t rows = std::min(RowBlock::kRows, rowCount_ - first);
    blockReadAt_ = Clock::now();
    cache_.Begin(first, rows, slotCount_);
    auto take = [&](sqlite3_stmt* s, size_t row, int firstCol) {
      int j = firstCol;
      for (size_t i = 0; i < columns_.size(); ++i) {
        if (slot_[i] < 0) continue;
        const size_t slot = static_cast<size_t>(slot_[i]);
        const int at = j++;
        if (!columns_[i].isLong) {
          cache_.At(row, slot) = ColumnValue(s, at, IsRawBytesType(columns_[i].type));
          continue;
        }
        // A preview (of a text column: never raw) holds what
        // substr(value, 1, kPreviewChars + 1) gives: a blob's first bytes,
        // else the text form's first characters up to a zero byte.
        const int type = sqlite3_column_type(s, at);
        if (type == SQLITE_NULL) {
          cache_.MarkWhole(row, slot);
          continue;
        }
        const bool blob = type == SQLITE_BLOB;
        const void* p = blob ? sqlite3_column_blob(s, at) : sqlite3_column_text(s, at);
        const int n = sqlite3_column_bytes(s, at);
        const std::string_view value = p && n > 0 ? std::string_view(static_cast<const char*>(p),
                                                                      static_cast<size_t>(n))
                                                  : std::string_view();
        const size_t keep = blob ? std::min(value.size(), kPreviewChars + 1)
                                 : SubstrPrefix(value, kPreviewChars + 1);
        cache_.At(row, slot) = std::string(value.substr(0, keep));
        if (keep == value.size()) cache_.MarkWhole(row, slot);
      }
    };
    if (locator_ == Locator::Rowid && rowids_.Ascending(first, rows)) {
      // One range read; rows added by another program in between are
      // skipped, rows it deleted stay empty.
      if (!blockRange_) {
        blockRange_ = std::make_unique<Stmt>(*db_,
                                             "SELECT " + rowidName_ + ", " + SlotList(true) + " FROM " +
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
    } else if (locator_ == Locator::Key && keys_.Hashed()) {
      // One read in key order from the block's first checkpoint; the rows
      // that our own writes moved or added are read one by one.
      const int at = static_cast<int>(keyCols_.size());
      Keys().Read(
          first, rows, SlotList(true),
          [&](size_t r, sqlite3_stmt* s) {
            take(s, r, at);
            return true;
          },
          [&](size_t r) { cache_.Forget(r); }, doing);
      for (size_t r = first; r < first + rows; ++r) {
        if (!keys_.InOrder(r)) ReadBlockRow(r, take, doing);
      }
    } else if (locator_ == Locator::Position && positions_.empty()) {
      Stmt st(*db_, "SELECT " + SlotList(true) + " FROM " + From() + " LIMIT ?2 OFFSET ?1", doing);
      sqlite3_bind_int64(st.get(), 1, static_cast<sqlite3_int64>(first));
      sqlite3_bind_int64(st.get(), 2, static_cast<sqlite3_int64>(rows));
      for (size_t r = first; r < first + rows && st.Step(doing) == SQLITE_ROW; ++r) take(st.get(), r, 0);
    } else {
      for (size_t r = first; r < first + rows; ++r) ReadBlockRow(r, take, doing);
    }
    cache_.Finish();
  }

  // One row of the block by its own statement.
  template <typename Take>
  void ReadBlockRow(size_t r, const Take& take, const std::string& doing) const {
    if (!blockOne_) {
      const std::string where = locator_ == Locator::Position ? " LIMIT 1 OFFSET ?1"
                                                              : " WHERE " + LocatorWhere(1);
      blockOne_ = std::make_unique<Stmt>(*db_, "SELECT " + SlotList(true) + " FROM " + From() + where,
                                         doing);
    }
    Stmt& st = *blockOne_;
    BindLocator(st, r, 1);
    try {
      if (st.Step(doing) == SQLITE_ROW) take(st.get(), r, 0);
    } catch (...) {
      st.Reset();
      throw;
    }
    st.Reset();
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
  mutable std::unique_ptr<KeyRange> keyRange_;  // finds hashed keys again
  std::vector<std::uint64_t> positions_;  // a view's selected rows: their positions
  std::vector<LongColumn> long_;
  std::vector<std::optional<bool>> inPieces_;  // per column: WritesInPieces, once asked
  std::int64_t inPiecesSchema_ = -1;            // the schema version they hold for
  std::unique_ptr<Stmt> schemaVersion_;
  std::map<std::vector<size_t>, std::unique_ptr<Stmt>> aheadRange_;  // by the columns read ahead
  mutable RowBlock cache_;
  mutable Clock::time_point blockReadAt_;  // when the block was read
  mutable std::unique_ptr<Stmt> blockRange_;
  mutable std::unique_ptr<Stmt> blockOne_;
};

}  // namespace

std::unique_ptr<TableSource> OpenSqliteTable(DbPtr db, std::string name, bool isView,
                                             bool withoutRowid, const RowSelection& rows) {
  return std::make_unique<SqliteTable>(std::move(db), std::move(name), isView, withoutRowid, rows);
}

}  // namespace data::sqlite
