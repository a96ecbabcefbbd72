// Where a row lives: the one row-address type of the reader, the writer and
// the checker.
//
// A data page and the row's number in that page's offset table. Row numbers
// never change, so other rows, usage maps, indexes and table definitions
// point at rows this way; stored, the pointer is four bytes {u8 row, u24
// page} (a page holds at most 255 rows).
#pragma once

#include <cstdint>

namespace data::jet {

struct JetRowAddress {
  std::uint32_t page = 0;
  std::uint16_t row = 0;

  static JetRowAddress FromStored(std::uint32_t v) { return {v >> 8, static_cast<std::uint16_t>(v & 0xFF)}; }
  std::uint32_t Stored() const { return (page << 8) | (row & 0xFFu); }
  friend bool operator==(const JetRowAddress&, const JetRowAddress&) = default;
};

}  // namespace data::jet
