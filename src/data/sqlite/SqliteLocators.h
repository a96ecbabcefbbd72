// What a SQLite snapshot keeps of each row to find it again, as small as it
// goes: the rowids as runs of consecutive numbers, or a WITHOUT ROWID
// table's keys packed back to back.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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

// A key's values encoded back to back: per value a type byte, then 8 bytes
// of integer or real, or a 4-byte length and the bytes of text or a blob.
void EncodeKey(sqlite3_value* const* key, size_t width, std::string& out);
// Binds an encoded key's values to parameters firstParam, firstParam + 1, ...
// (with SQLITE_STATIC the bytes stay the caller's).
void BindEncodedKey(sqlite3_stmt* st, std::string_view encoded, size_t width, int firstParam,
                    sqlite3_destructor_type lifetime = SQLITE_STATIC);

// For tests: key hashes cut to `bits` bits (0 to 64) from a fixed seed, so
// that a test can make keys that collide; 64 restores the normal hash, seeded
// at random per snapshot.
void SetKeyHashBitsForTesting(int bits);
// The hash a snapshot opened under the test setting gives an encoded key.
std::uint64_t KeyHashForTesting(std::string_view encoded);

// The keys of a WITHOUT ROWID table's rows, in row order, as small as they
// go. A key of one integer column is kept as plain integers (8 bytes a row).
// Any other key of a whole table's snapshot, whose rows come in key order,
// is kept as a 64-bit hash a row (seeded at random per snapshot, so that no
// one can make keys that collide on purpose) and the whole key of every
// kStride-th row, the checkpoint that starts its stride: a row is found again
// by reading the table in key order from its stride's checkpoint to the next
// (SqliteKeyRange does that) and taking the key whose hash is the row's.
// Rows whose keys are held whole are found by key alone: rows whose hash
// another row near them shares (see kChunkRows), rows whose key our own
// writes set, and rows added after the load. A selection of rows (not in
// consecutive key order) keeps every key whole.
class KeyStore {
 public:
  static constexpr size_t kStride = 32;
  // No two rows less than kChunkRows apart share a hash unless both keys
  // are held whole.
  static constexpr size_t kChunkRows = 8192;

  KeyStore() = default;
  // `ordered`: the rows come in key order, one after the other (the whole
  // table), so that they can be kept as hashes.
  KeyStore(size_t width, bool ordered);

  size_t Width() const { return width_; }
  size_t Rows() const { return rows_; }
  // The bytes the store holds.
  size_t Bytes() const;

  // `key` holds one value per key column (a statement's columns or copies).
  void Append(sqlite3_value* const* key);
  // The load is over: every row appended from now on is held whole.
  void Seal();
  // Replaces one row's key, which is then held whole (the old bytes of a
  // whole key stay unused until the snapshot closes). REQUIRES: row < Rows().
  void Set(size_t row, sqlite3_value* const* key);

  // Whether row's whole key is held, so that Bind can bind it.
  bool Holds(size_t row) const;
  // Binds row's key to parameters firstParam, firstParam + 1, ...
  // (SQLITE_STATIC). REQUIRES: Holds(row).
  void Bind(sqlite3_stmt* st, size_t row, int firstParam) const;

  // For a hashed store: whether row is found through its stride (it was
  // loaded in key order and keeps its loaded key), and what tells it apart
  // there: its whole key when its hash is shared near it, else its hash.
  bool InOrder(size_t row) const;
  // REQUIRES: InOrder(row). The whole key, or nullptr when the hash tells.
  const std::string* OrderedWholeKey(size_t row) const;
  std::uint64_t HashOf(size_t row) const { return hashes_[row / kBlockRows][row % kBlockRows]; }
  std::uint64_t Hash(std::string_view encoded) const;
  // The checkpoint of stride s: the key the stride's first row was loaded
  // with, the lowest of the stride. REQUIRES: s < Strides().
  std::string_view Checkpoint(size_t s) const;
  size_t Strides() const { return cpOffset_.size(); }
  bool Hashed() const { return mode_ == Mode::Hashed; }

  void Shrink();

 private:
  enum class Mode { Integers, Whole, Hashed };
  static constexpr size_t kBlockRows = size_t{1} << 16;

  void AppendWhole(std::string_view encoded);
  void AppendHashed(std::string_view encoded);
  void FinishChunk();
  void LeaveIntegers();
  const std::string* Pinned(size_t row) const;
  void Pin(size_t row, std::string_view key, bool inOrder);

  size_t width_ = 0;
  Mode mode_ = Mode::Whole;
  bool sealed_ = false;
  size_t rows_ = 0;
  std::uint64_t seed_ = 0;
  std::uint64_t mask_ = ~std::uint64_t{0};
  std::string scratch_;
  // Integers.
  std::vector<std::int64_t> ints_;
  // Whole: the keys encoded back to back.
  std::string bytes_;
  std::vector<std::uint64_t> offset_;
  // Hashed: a hash a row (in blocks of kBlockRows, grown without copying),
  // the checkpoints, the keys held whole, and while loading the keys of the
  // last two chunks (to find the hashes they share).
  std::vector<std::vector<std::uint64_t>> hashes_;
  std::string cpBytes_;
  std::vector<std::uint64_t> cpOffset_;
  std::vector<std::string> previous_, chunk_;
  size_t loadingBytes_ = 0, chunkBytes_ = 0;  // what both chunks, and the last, hold
  struct PinnedKey {
    std::string key;
    bool inOrder;  // a loaded key kept whole for its shared hash
  };
  std::unordered_map<size_t, PinnedKey> pinned_;
  size_t pinnedBytes_ = 0;
  size_t loadedRows_ = 0;  // rows appended before Seal
};

}  // namespace data::sqlite
