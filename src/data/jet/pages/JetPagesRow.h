// One table row taken apart into its parts and built back: the one row codec
// of the reader, the writer and the checker.
//
// The row layout, with its Jet 3 jump table, is described in FORMAT.md.
// CrackRow reads a row as libmdb and Jackcess read it and refuses (Corrupt)
// a row whose parts do not fit; what it gives are views into the row's bytes,
// nothing copied (the reader cuts values out of its page buffers so). The
// writer copies a cracked row into JetRowParts where it changes it.
// BuildRow writes the parts back; it pads the row with zero bytes before the
// EOD field to reach `minLength` (readers work from the row's end, so padding
// is invisible to them), which lets a row keep its length when a value
// shrinks. Every built Jet 3 row is read back with CrackRow and compared
// before it is returned. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/jet/pages/JetHeader.h"
#include "data/jet/pages/JetPagesTableDef.h"

namespace data::jet {

// A cracked row: views into the row it was cracked from, valid while those
// bytes are.
struct JetRowView {
  std::uint16_t columnCount = 0;            // as stored; columns from here on are null
  std::string_view fixed;                   // the fixed area, after the column count field
  std::vector<std::string_view> varSlots;   // as stored; an empty slot for a null column
  std::string_view nullMask;                // (columnCount + 7) / 8 bytes; bit set = not null

  bool IsNull(std::uint16_t columnNumber) const;
};

// `hasVarTable`: whether the table's definition counts a variable column
// (deleted ones included); rows of a table without one end their fixed area
// at the null mask and carry no offset table. The first form reuses `out`'s
// storage.
void CrackRow(const JetFormat& format, std::string_view row, bool hasVarTable, JetRowView& out);
JetRowView CrackRow(const JetFormat& format, std::string_view row, bool hasVarTable = true);

// A row's parts as the writer changes and builds them: a copy of a cracked
// row, or made up from nothing.
struct JetRowParts {
  std::uint16_t columnCount = 0;      // as stored; columns from here on are null
  std::string fixed;                  // the fixed area, after the column count field
  std::vector<std::string> varSlots;  // as stored; an empty slot for a null column
  std::string nullMask;               // (columnCount + 7) / 8 bytes; bit set = not null

  JetRowParts() = default;
  explicit JetRowParts(const JetRowView& row);
  bool IsNull(std::uint16_t columnNumber) const;
  void SetNull(std::uint16_t columnNumber, bool isNull);
};

std::string BuildRow(const JetFormat& format, const JetRowParts& parts, size_t minLength = 0);

// Where one column's stored bytes lie in a cracked row: a view into it, or
// nullopt for a null or missing column (a Boolean column has no bytes, its
// null-mask bit is its value: see IsNull). Throws Corrupt for a fixed column
// that is not null but lies outside the fixed area.
std::optional<std::string_view> ColumnBytes(const JetRowView& row, const JetColumnPlace& column);
inline std::optional<std::string_view> ColumnBytes(const JetRowView& row, const JetColumn& column) {
  return ColumnBytes(row, column.Place());
}

}  // namespace data::jet
