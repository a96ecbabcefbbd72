// The short values of the rows the grid shows, for a provider whose snapshot
// keeps no more than what finds a row again: they are read when asked for, a
// block of kRows rows at a time, and only the last block is kept, so memory
// does not grow with the table. The provider fills a block (Begin, then At
// for each value it read: a value not set stays null, as for a row deleted
// since the open, then Finish); Drop forgets it after a write. A value may
// be marked whole: a provider that keeps a short preview of a long column
// marks the previews that hold all of the value, which it can then hand out
// without reading the row again.
#pragma once

#include <cstddef>
#include <vector>

#include "data/Provider.h"

namespace data {

class RowBlock {
 public:
  static constexpr size_t kRows = 64;

  // The first row of the block that holds `row`.
  static size_t FirstOf(size_t row) { return row - row % kRows; }
  bool Holds(size_t row) const { return rows_ != 0 && row >= first_ && row < first_ + rows_; }
  // REQUIRES: Holds(row), slot < the slots the block was begun with.
  const Value& Get(size_t row, size_t slot) const { return values_[(row - first_) * slots_ + slot]; }
  // REQUIRES: Holds(row), slot < the slots the block was begun with.
  bool Whole(size_t row, size_t slot) const { return whole_[(row - first_) * slots_ + slot]; }

  // Starts the block of `rows` rows from `first`, every value null.
  void Begin(size_t first, size_t rows, size_t slots) {
    rows_ = 0;
    pending_ = rows;
    first_ = first;
    slots_ = slots;
    values_.assign(rows * slots, std::nullopt);
    whole_.assign(rows * slots, false);
  }
  // REQUIRES: between Begin and Finish, row in the block begun.
  Value& At(size_t row, size_t slot) { return values_[(row - first_) * slots_ + slot]; }
  // REQUIRES: as At.
  void MarkWhole(size_t row, size_t slot) { whole_[(row - first_) * slots_ + slot] = true; }
  // Sets a row read back to null (it turned out not to be the row).
  // REQUIRES: as At.
  void Forget(size_t row) {
    for (size_t slot = 0; slot < slots_; ++slot) {
      values_[(row - first_) * slots_ + slot] = std::nullopt;
      whole_[(row - first_) * slots_ + slot] = false;
    }
  }
  void Finish() { rows_ = pending_; }
  void Drop() { rows_ = 0; }

 private:
  size_t first_ = 0;
  size_t rows_ = 0;  // 0: nothing held
  size_t pending_ = 0;
  size_t slots_ = 0;
  std::vector<Value> values_;  // (row - first_) * slots_ + slot
  std::vector<bool> whole_;    // as values_
};

}  // namespace data
