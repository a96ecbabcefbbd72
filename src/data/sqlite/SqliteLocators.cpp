/*
 * Keeps, in little memory, what finds each row of a snapshot in its table again. RowidList stores
 * rowids as runs of consecutive numbers until plain blocks are cheaper. KeyStore holds other keys
 * as bare integers, as whole encodings, or, when loaded in key order, as hashes with a full key at
 * the start of each stride. Its load goes through Append and ends with Seal, which settles the
 * last hashes; Set and later Appends then hold their keys apart from that order. EncodeKey and
 * BindEncodedKey share the byte format used throughout.
 */
#include "data/sqlite/SqliteLocators.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <utility>

namespace data::sqlite {

// Tries the run used last and the one after it, which makes reading rows in sequence cheap, and
// otherwise searches. With runs starting at rows 0, 5 and 9, row 7 finds the run at 9 as the first
// beyond it and steps back to the one at 5. The row must exist. A lookup writes hint_, const or
// not.
size_t RowidList::RunOf(size_t row) const {
  const auto inRun = [&](size_t r) {
    return runs_[r].firstRow <= row && (r + 1 == runs_.size() || row < runs_[r + 1].firstRow);
  };
  if (hint_ < runs_.size() && inRun(hint_)) return hint_;
  if (hint_ + 1 < runs_.size() && inRun(hint_ + 1)) return ++hint_;
  const auto it = std::upper_bound(runs_.begin(), runs_.end(), row,
                                   [](size_t r, const Run& run) { return r < run.firstRow; });
  hint_ = static_cast<size_t>(it - runs_.begin()) - 1;
  return hint_;
}

std::int64_t RowidList::operator[](size_t row) const {
  if (plain_) return blocks_[row / kBlockRows][row % kBlockRows];
  const Run& run = runs_[RunOf(row)];
  return run.firstId + static_cast<std::int64_t>(row - run.firstRow);
}

// A run stores no length: it ends where the next one starts, or at size_, so a consecutive id
// needs only a larger size_. Ids 5, 6, 7, 20 give the runs {0, 5} and {3, 20}.
void RowidList::Push(std::int64_t id) {
  if (plain_) {
    if (size_ % kBlockRows == 0) blocks_.emplace_back().reserve(kBlockRows);
    blocks_.back().push_back(id);
    ++size_;
    return;
  }
  if (size_ > 0) {
    const std::int64_t last = (*this)[size_ - 1];
    // The test for the maximum comes first because last + 1 would overflow there.
    if (last != std::numeric_limits<std::int64_t>::max() && id == last + 1) {
      ++size_;
      return;
    }
  }
  runs_.push_back(Run{size_, id});
  ++size_;
  PlainIfRunsDoNotPay();
}

void RowidList::Set(size_t row, std::int64_t id) {
  if ((*this)[row] == id) return;
  if (plain_) {
    blocks_[row / kBlockRows][row % kBlockRows] = id;
    return;
  }
  // The row becomes a run of its own, between what is left of its run.
  const size_t r = RunOf(row);
  const Run run = runs_[r];
  const size_t end = r + 1 < runs_.size() ? runs_[r + 1].firstRow : size_;
  // Setting row 2 to 99 in a five-row run {0, 10} leaves {0, 10}, {2, 99} and {3, 13}. The first
  // or last piece is dropped when the row stands at that edge of the run.
  std::vector<Run> pieces;
  if (row > run.firstRow) pieces.push_back(run);
  pieces.push_back(Run{row, id});
  if (row + 1 < end) {
    pieces.push_back(Run{row + 1, run.firstId + static_cast<std::int64_t>(row + 1 - run.firstRow)});
  }
  runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(r));
  runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(r), pieces.begin(), pieces.end());
  hint_ = r;
  PlainIfRunsDoNotPay();
}

// A run takes 16 bytes, a plain rowid 8: runs pay while there are fewer than
// a quarter as many as rows (the margin covers the runs' spare capacity).
void RowidList::PlainIfRunsDoNotPay() {
  // Short lists of runs are left alone whatever the ratio. With 5000 rows, 1250 runs stay and 1251
  // are converted.
  if (runs_.size() < 1024 || runs_.size() * 4 <= size_) return;
  std::vector<std::vector<std::int64_t>> blocks;
  for (size_t row = 0; row < size_; ++row) {
    if (row % kBlockRows == 0) blocks.emplace_back().reserve(std::min(kBlockRows, size_ - row));
    blocks.back().push_back((*this)[row]);
  }
  // plain_ is set last, since the copying above still reads through the runs. size_ must already
  // count the newest row, or that row would be lost.
  blocks_ = std::move(blocks);
  runs_.clear();
  runs_.shrink_to_fit();
  plain_ = true;
}

// Strictly ascending, so a repeated id gives false; a range of no rows or one row gives true.
bool RowidList::Ascending(size_t first, size_t count) const {
  for (size_t row = first + 1; row < first + count; ++row) {
    if ((*this)[row - 1] >= (*this)[row]) return false;
  }
  return true;
}

size_t RowidList::Bytes() const {
  size_t bytes = runs_.capacity() * sizeof(Run) + blocks_.capacity() * sizeof(blocks_[0]);
  for (const auto& b : blocks_) bytes += b.capacity() * sizeof(std::int64_t);
  return bytes;
}

void RowidList::Shrink() {
  runs_.shrink_to_fit();
  // Only the last block can have room to spare, the earlier ones being full.
  if (!blocks_.empty()) blocks_.back().shrink_to_fit();
}

namespace {

// How many hash bits are kept. Fewer than 64 also brings in the fixed seed, so that tests can
// produce colliding keys.
int g_testBits = 64;

// A 64-bit hash of the bytes (multiply-and-fold rounds over 16 bytes at a
// time), keyed by the seed.
std::uint64_t Fold(std::uint64_t a, std::uint64_t b) {
  __extension__ using U128 = unsigned __int128;
  const U128 p = static_cast<U128>(a) * b;
  // Folding the high half into the low one keeps the upper bits of the product in the result.
  return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
}

std::uint64_t Load(const unsigned char* p, size_t n) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, n);
  return v;
}

// Whole 16-byte blocks go through the loop and the rest is padded with zeros: 29 bytes take one
// round, then a tail of 8 and 5. The length is mixed in as well, so that keys differing only in
// trailing zero bytes do not get the same input.
std::uint64_t HashBytes(std::string_view s, std::uint64_t seed) {
  constexpr std::uint64_t k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull,
                          k2 = 0x8ebc6af09c88c6e3ull;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  std::uint64_t h = seed ^ Fold(seed ^ k0, n ^ k1);
  for (; n >= 16; n -= 16, p += 16) h = Fold(Load(p, 8) ^ k1, Load(p + 8, 8) ^ h);
  const std::uint64_t a = Load(p, std::min<size_t>(n, 8));
  const std::uint64_t b = n > 8 ? Load(p + 8, n - 8) : 0;
  h = Fold(a ^ k1, b ^ h);
  return Fold(h ^ k2, s.size() ^ k0);
}

constexpr std::uint64_t kTestSeed = 0x5eed0f7e57u;

std::uint64_t RandomSeed() {
  std::random_device rd;
  return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
}

}  // namespace

// A store reads this in its constructor, so the setting must come before the store is made. With 0
// bits all hashes are equal.
void SetKeyHashBitsForTesting(int bits) { g_testBits = std::clamp(bits, 0, 64); }

std::uint64_t KeyHashForTesting(std::string_view encoded) {
  const std::uint64_t h = HashBytes(encoded, kTestSeed);
  // The full width is handled apart because shifting by 64 is undefined. The result matches a
  // store's own hash only below 64 bits, where both use the fixed seed.
  return g_testBits >= 64 ? h : h & ((std::uint64_t{1} << g_testBits) - 1);
}

// Writes a type tag per value, then 8 bytes for a number, a 4-byte length and the bytes for text
// or blob, and nothing more for NULL. The key (7, "ab") takes 9 + 7 = 16 bytes. Tags and lengths
// keep 1 apart from 1.0, and ("ab", "c") from ("a", "bc").
void EncodeKey(sqlite3_value* const* key, size_t width, std::string& out) {
  out.clear();
  for (size_t k = 0; k < width; ++k) {
    sqlite3_value* v = key[k];
    const int type = sqlite3_value_type(v);
    out.push_back(static_cast<char>(type));
    if (type == SQLITE_INTEGER) {
      const std::int64_t i = sqlite3_value_int64(v);
      out.append(reinterpret_cast<const char*>(&i), 8);
    } else if (type == SQLITE_FLOAT) {
      const double d = sqlite3_value_double(v);
      out.append(reinterpret_cast<const char*>(&d), 8);
    } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
      const void* p = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(v))
                                          : sqlite3_value_blob(v);
      const auto n = static_cast<std::uint32_t>(sqlite3_value_bytes(v));
      out.append(reinterpret_cast<const char*>(&n), 4);
      if (p) out.append(static_cast<const char*>(p), n);
    }
  }
}

// Walks the encoding without checking its length, so it must come from EncodeKey with at least
// `width` values; bytes after them are ignored. With a `lifetime` of SQLITE_STATIC, the encoded
// bytes must stay in place while they are bound.
void BindEncodedKey(sqlite3_stmt* st, std::string_view encoded, size_t width, int firstParam,
                    sqlite3_destructor_type lifetime) {
  const char* p = encoded.data();
  for (size_t k = 0; k < width; ++k) {
    const int param = firstParam + static_cast<int>(k);
    const char tag = *p++;
    if (tag == SQLITE_INTEGER || tag == SQLITE_FLOAT) {
      std::int64_t i;
      std::memcpy(&i, p, 8);
      p += 8;
      if (tag == SQLITE_INTEGER) {
        sqlite3_bind_int64(st, param, i);
      } else {
        double d;
        std::memcpy(&d, &i, 8);
        sqlite3_bind_double(st, param, d);
      }
    } else if (tag == SQLITE_TEXT || tag == SQLITE_BLOB) {
      std::uint32_t n;
      std::memcpy(&n, p, 4);
      p += 4;
      if (tag == SQLITE_TEXT) {
        sqlite3_bind_text64(st, param, p, n, lifetime, SQLITE_UTF8);
      } else {
        sqlite3_bind_blob64(st, param, p, n, lifetime);
      }
      p += n;
    } else {
      sqlite3_bind_null(st, param);
    }
  }
}

// A single column starts as integers whatever the order, and LeaveIntegers picks another mode if a
// different type turns up. An unordered store counts as sealed from the start, which steers that
// choice to whole keys.
KeyStore::KeyStore(size_t width, bool ordered)
    : width_(width), mode_(width == 1 ? Mode::Integers : ordered ? Mode::Hashed : Mode::Whole),
      sealed_(!ordered) {
  if (g_testBits < 64) {
    seed_ = kTestSeed;
    mask_ = (std::uint64_t{1} << g_testBits) - 1;
  } else if (ordered) {
    seed_ = RandomSeed();
  }
}

std::uint64_t KeyStore::Hash(std::string_view encoded) const { return HashBytes(encoded, seed_) & mask_; }

size_t KeyStore::Bytes() const {
  size_t bytes = ints_.capacity() * 8 + bytes_.capacity() + offset_.capacity() * 8 +
                 cpBytes_.capacity() + cpOffset_.capacity() * 8 + hashes_.capacity() * sizeof(hashes_[0]);
  for (const auto& b : hashes_) bytes += b.capacity() * 8;
  bytes += loadingBytes_;
  bytes += pinnedBytes_;
  return bytes;
}

// Before Seal, an ordered store must be given its keys in key order, since the checkpoints rely on
// it.
void KeyStore::Append(sqlite3_value* const* key) {
  if (mode_ == Mode::Integers) {
    if (sqlite3_value_type(key[0]) == SQLITE_INTEGER) {
      ints_.push_back(sqlite3_value_int64(key[0]));
      ++rows_;
      return;
    }
    LeaveIntegers();
  }
  EncodeKey(key, width_, scratch_);
  if (mode_ == Mode::Whole) {
    AppendWhole(scratch_);
  } else if (!sealed_) {
    AppendHashed(scratch_);
  } else {
    if (rows_ % kBlockRows == 0) hashes_.emplace_back().reserve(kBlockRows);
    // A placeholder that keeps hashes_ in step with the row numbers; the row is known by its
    // pinned key instead.
    hashes_.back().push_back(0);
    Pin(rows_++, scratch_, false);
  }
}

void KeyStore::AppendWhole(std::string_view encoded) {
  offset_.push_back(bytes_.size());
  bytes_.append(encoded);
  ++rows_;
}

void KeyStore::AppendHashed(std::string_view encoded) {
  if (rows_ % kBlockRows == 0) hashes_.emplace_back().reserve(kBlockRows);
  hashes_.back().push_back(Hash(encoded));
  // The first row of each stride leaves its full key as a checkpoint, from which a range read can
  // start.
  if (rows_ % kStride == 0) {
    cpOffset_.push_back(cpBytes_.size());
    cpBytes_.append(encoded);
  }
  // The key itself is kept until its hash has been compared with those of its own chunk and the
  // next.
  chunk_.emplace_back(encoded);
  chunkBytes_ += encoded.size() + sizeof(std::string);
  loadingBytes_ += encoded.size() + sizeof(std::string);
  ++rows_;
  if (chunk_.size() == kChunkRows) FinishChunk();
}

// Keys whose hash another row of this chunk or the one before shares are
// held whole: any two rows less than kChunkRows apart are in one of these
// pairs, so that among the other rows no range of up to kChunkRows / 2 rows
// has a hash twice.
void KeyStore::FinishChunk() {
  if (chunk_.empty()) return;
  // With 12 rows in, 4 in the chunk and 4 in the previous one, this is row 4; row 9 is then the
  // second key of chunk_.
  const size_t first = rows_ - chunk_.size() - previous_.size();
  std::vector<std::pair<std::uint64_t, size_t>> byHash;
  byHash.reserve(previous_.size() + chunk_.size());
  for (size_t r = first; r < rows_; ++r) byHash.emplace_back(HashOf(r), r);
  // Sorting puts equal hashes side by side, so looking at both neighbours finds every shared one.
  std::sort(byHash.begin(), byHash.end());
  for (size_t i = 0; i < byHash.size(); ++i) {
    const bool shared = (i > 0 && byHash[i - 1].first == byHash[i].first) ||
                        (i + 1 < byHash.size() && byHash[i + 1].first == byHash[i].first);
    if (!shared) continue;
    const size_t r = byHash[i].second - first;
    Pin(byHash[i].second, r < previous_.size() ? previous_[r] : chunk_[r - previous_.size()], true);
  }
  previous_ = std::move(chunk_);
  chunk_.clear();
  loadingBytes_ = chunkBytes_;
  chunkBytes_ = 0;
}

// Settles the last, partly filled chunk while its keys are still at hand. loadedRows_ then marks
// where key order ends: rows appended later are not InOrder.
void KeyStore::Seal() {
  if (mode_ == Mode::Hashed) FinishChunk();
  previous_ = {};
  chunk_ = {};
  loadingBytes_ = chunkBytes_ = 0;
  loadedRows_ = rows_;
  sealed_ = true;
}

// A key that is not one integer: the integers so far become encoded keys,
// hashed while the load goes on in key order, else held whole.
void KeyStore::LeaveIntegers() {
  std::vector<std::int64_t> ints = std::move(ints_);
  ints_ = {};
  // The append calls below count the rows again from zero.
  rows_ = 0;
  mode_ = sealed_ ? Mode::Whole : Mode::Hashed;
  if (mode_ == Mode::Hashed && seed_ == 0) seed_ = RandomSeed();
  if (mode_ == Mode::Whole) offset_.reserve(ints.size() + 1);
  for (std::int64_t i : ints) {
    // Must be the same bytes EncodeKey gives an integer, or hashes and comparisons would not
    // match.
    scratch_.assign(1, static_cast<char>(SQLITE_INTEGER));
    scratch_.append(reinterpret_cast<const char*>(&i), 8);
    if (mode_ == Mode::Whole) {
      AppendWhole(scratch_);
    } else {
      AppendHashed(scratch_);
    }
  }
}

void KeyStore::Set(size_t row, sqlite3_value* const* key) {
  if (mode_ == Mode::Integers) {
    if (sqlite3_value_type(key[0]) == SQLITE_INTEGER) {
      ints_[row] = sqlite3_value_int64(key[0]);
      return;
    }
    sealed_ = true;  // the rows are no longer in key order
    LeaveIntegers();
  }
  EncodeKey(key, width_, scratch_);
  if (mode_ == Mode::Whole) {
    // The new encoding goes to the end and the old bytes stay behind unused. Offsets therefore
    // need not ascend, and the next row's offset does not tell where a key ends.
    offset_[row] = bytes_.size();
    bytes_.append(scratch_);
  } else {
    // The row's stored hash is now out of date; marking the key as out of order keeps range reads
    // from using it.
    Pin(row, scratch_, false);
  }
}

// About what a node of the map takes beside the key's bytes.
constexpr size_t kPinnedNodeBytes = 64;

void KeyStore::Pin(size_t row, std::string_view key, bool inOrder) {
  auto [it, added] = pinned_.try_emplace(row);
  // Replacing a 20-byte key by one of 12 takes the total from 84 to 76: the unsigned difference
  // wraps, and the sum still comes out right.
  pinnedBytes_ += (added ? kPinnedNodeBytes : 0) + key.size() - it->second.key.size();
  it->second = PinnedKey{std::string(key), inOrder};
}

const std::string* KeyStore::Pinned(size_t row) const {
  const auto it = pinned_.find(row);
  return it == pinned_.end() ? nullptr : &it->second.key;
}

// Whether Bind can be called for the row. A row known only by its hash has to have its key read
// from the table first.
bool KeyStore::Holds(size_t row) const { return mode_ != Mode::Hashed || Pinned(row) != nullptr; }

bool KeyStore::InOrder(size_t row) const {
  if (mode_ != Mode::Hashed || row >= loadedRows_) return false;
  const auto it = pinned_.find(row);
  return it == pinned_.end() || it->second.inOrder;
}

// Also returns keys that are out of order, so ask InOrder first, as KeyRange::Read does.
const std::string* KeyStore::OrderedWholeKey(size_t row) const { return Pinned(row); }

// The view points into cpBytes_ and is good only until another checkpoint is appended.
std::string_view KeyStore::Checkpoint(size_t s) const {
  const size_t end = s + 1 < cpOffset_.size() ? cpOffset_[s + 1] : cpBytes_.size();
  return std::string_view(cpBytes_).substr(cpOffset_[s], end - cpOffset_[s]);
}

void KeyStore::Bind(sqlite3_stmt* st, size_t row, int firstParam) const {
  switch (mode_) {
    case Mode::Integers:
      sqlite3_bind_int64(st, firstParam, ints_[row]);
      return;
    case Mode::Whole:
      // The encoding tells where the key ends.
      BindEncodedKey(st, std::string_view(bytes_).substr(offset_[row]), width_, firstParam);
      return;
    case Mode::Hashed:
      // Requires Holds(row): for a row that is not pinned there is no key to dereference.
      BindEncodedKey(st, *Pinned(row), width_, firstParam);
      return;
  }
}

void KeyStore::Shrink() {
  ints_.shrink_to_fit();
  bytes_.shrink_to_fit();
  offset_.shrink_to_fit();
  cpBytes_.shrink_to_fit();
  cpOffset_.shrink_to_fit();
  if (!hashes_.empty()) hashes_.back().shrink_to_fit();
}

}  // namespace data::sqlite
