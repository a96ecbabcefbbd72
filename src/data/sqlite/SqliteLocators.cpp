#include "data/sqlite/SqliteLocators.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace data::sqlite {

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

void RowidList::Push(std::int64_t id) {
  if (plain_) {
    if (size_ % kBlockRows == 0) blocks_.emplace_back().reserve(kBlockRows);
    blocks_.back().push_back(id);
    ++size_;
    return;
  }
  if (size_ > 0) {
    const std::int64_t last = (*this)[size_ - 1];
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
  if (runs_.size() < 1024 || runs_.size() * 4 <= size_) return;
  std::vector<std::vector<std::int64_t>> blocks;
  for (size_t row = 0; row < size_; ++row) {
    if (row % kBlockRows == 0) blocks.emplace_back().reserve(std::min(kBlockRows, size_ - row));
    blocks.back().push_back((*this)[row]);
  }
  blocks_ = std::move(blocks);
  runs_.clear();
  runs_.shrink_to_fit();
  plain_ = true;
}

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
  if (!blocks_.empty()) blocks_.back().shrink_to_fit();
}

void KeyStore::Append(sqlite3_value* const* key) {
  if (integers_ && sqlite3_value_type(key[0]) == SQLITE_INTEGER) {
    ints_.push_back(sqlite3_value_int64(key[0]));
    return;
  }
  Spill();
  offset_.push_back(bytes_.size());
  for (size_t k = 0; k < width_; ++k) Encode(key[k]);
}

void KeyStore::Set(size_t row, sqlite3_value* const* key) {
  if (integers_ && sqlite3_value_type(key[0]) == SQLITE_INTEGER) {
    ints_[row] = sqlite3_value_int64(key[0]);
    return;
  }
  Spill();
  offset_[row] = bytes_.size();
  for (size_t k = 0; k < width_; ++k) Encode(key[k]);
}

void KeyStore::Bind(sqlite3_stmt* st, size_t row, int firstParam) const {
  if (integers_) {
    sqlite3_bind_int64(st, firstParam, ints_[row]);
    return;
  }
  const char* p = bytes_.data() + offset_[row];
  for (size_t k = 0; k < width_; ++k) {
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
        sqlite3_bind_text64(st, param, p, n, SQLITE_STATIC, SQLITE_UTF8);
      } else {
        sqlite3_bind_blob64(st, param, p, n, SQLITE_STATIC);
      }
      p += n;
    } else {
      sqlite3_bind_null(st, param);
    }
  }
}

void KeyStore::Shrink() {
  ints_.shrink_to_fit();
  bytes_.shrink_to_fit();
  offset_.shrink_to_fit();
}

// From plain integers to the encoded form, once a key is not one.
void KeyStore::Spill() {
  if (!integers_) return;
  integers_ = false;
  offset_.reserve(ints_.size() + 1);
  for (std::int64_t i : ints_) {
    offset_.push_back(bytes_.size());
    bytes_.push_back(static_cast<char>(SQLITE_INTEGER));
    bytes_.append(reinterpret_cast<const char*>(&i), 8);
  }
  ints_.clear();
  ints_.shrink_to_fit();
}

void KeyStore::Encode(sqlite3_value* v) {
  const int type = sqlite3_value_type(v);
  bytes_.push_back(static_cast<char>(type));
  if (type == SQLITE_INTEGER) {
    const std::int64_t i = sqlite3_value_int64(v);
    bytes_.append(reinterpret_cast<const char*>(&i), 8);
  } else if (type == SQLITE_FLOAT) {
    const double d = sqlite3_value_double(v);
    bytes_.append(reinterpret_cast<const char*>(&d), 8);
  } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
    const void* p = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(v))
                                        : sqlite3_value_blob(v);
    const auto n = static_cast<std::uint32_t>(sqlite3_value_bytes(v));
    bytes_.append(reinterpret_cast<const char*>(&n), 4);
    if (p) bytes_.append(static_cast<const char*>(p), n);
  }
}

}  // namespace data::sqlite
