// What a SQLite snapshot keeps of each row to find it again, as small as it
// goes: the rowids as runs of consecutive numbers, or a WITHOUT ROWID
// table's keys packed back to back.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace data::sqlite {

// The rowids of a snapshot's rows in row order. They are kept as runs of
// consecutive rowids while that pays (a table whose rowids have few gaps
// takes a few bytes in all), else as a plain list in fixed blocks, 8 bytes a
// row, which grows without copying what it holds (no moment with the list
// twice in memory).
class RowidList {
 public:
  size_t Size() const { return size_; }
  // REQUIRES: row < Size().
  std::int64_t operator[](size_t row) const;
  void Push(std::int64_t id);
  // REQUIRES: row < Size().
  void Set(size_t row, std::int64_t id);
  // Whether the rowids of rows first .. first + count - 1 rise strictly.
  bool Ascending(size_t first, size_t count) const;
  size_t Bytes() const;
  void Shrink();

 private:
  // Rows firstRow .. (the next run's firstRow) - 1 have the rowids firstId,
  // firstId + 1, ...
  struct Run {
    std::uint64_t firstRow;
    std::int64_t firstId;
  };
  static constexpr size_t kBlockRows = size_t{1} << 16;
  size_t RunOf(size_t row) const;
  void PlainIfRunsDoNotPay();

  bool plain_ = false;
  std::vector<Run> runs_;
  std::vector<std::vector<std::int64_t>> blocks_;  // plain: kBlockRows rowids each
  size_t size_ = 0;
  mutable size_t hint_ = 0;  // the last lookup's run: rows are mostly asked in order
};

// The keys of a WITHOUT ROWID table's rows, in row order, as small as they
// go: a key of one integer column as plain integers (8 bytes a row), any
// other as its values encoded back to back (a type byte, then 8 bytes of
// integer or real, or a 4-byte length and the bytes of text or a blob).
class KeyStore {
 public:
  explicit KeyStore(size_t width = 0) : width_(width), integers_(width == 1) {}

  size_t Rows() const { return integers_ ? ints_.size() : offset_.size(); }
  // The bytes the buffers hold.
  size_t Bytes() const { return ints_.capacity() * 8 + bytes_.capacity() + offset_.capacity() * 8; }

  // `key` holds one value per key column (a statement's columns or copies).
  void Append(sqlite3_value* const* key);
  // Replaces one row's key (the old bytes stay unused until the snapshot
  // closes). REQUIRES: row < Rows().
  void Set(size_t row, sqlite3_value* const* key);
  // Binds row `row`'s key to parameters firstParam, firstParam + 1, ...
  // (the bound bytes stay ours: SQLITE_STATIC).
  void Bind(sqlite3_stmt* st, size_t row, int firstParam) const;
  void Shrink();

 private:
  void Spill();
  void Encode(sqlite3_value* v);

  size_t width_;
  bool integers_;
  std::vector<std::int64_t> ints_;
  std::string bytes_;
  std::vector<std::uint64_t> offset_;
};

}  // namespace data::sqlite
