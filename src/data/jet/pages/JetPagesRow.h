// One table row taken apart into its parts and built back.
//
// The row layout, with its Jet 3 jump table, is described in FORMAT.md.
// CrackRow reads a row as libmdb and
// Jackcess read it and refuses (Corrupt) a row whose parts do not fit.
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

struct JetRowParts {
  std::uint16_t columnCount = 0;      // as stored; columns from here on are null
  std::string fixed;                  // the fixed area, after the column count field
  std::vector<std::string> varSlots;  // as stored; an empty slot for a null column
  std::string nullMask;               // (columnCount + 7) / 8 bytes; bit set = not null

  bool IsNull(std::uint16_t columnNumber) const;
  void SetNull(std::uint16_t columnNumber, bool isNull);
};

// `hasVarTable`: whether the table's definition counts a variable column
// (deleted ones included); rows of a table without one end their fixed area
// at the null mask and carry no offset table.
JetRowParts CrackRow(const JetFormat& format, std::string_view row, bool hasVarTable = true);

// The one reading of a row's variable-offset table (the Jet 3 jump table
// included): offsets[k] for k = 0..nvar, the last being the end of the
// variable data, and where the table begins (its end-of-data entry). Throws
// Corrupt for a table that does not fit the row, offsets out of order, data
// inside the column count or running into the table. `maskLength` is the
// null mask's size; `out` keeps its storage between calls.
struct JetVarOffsets {
  std::vector<size_t> offsets;
  size_t tableStart = 0;
};
void ReadVarOffsets(const JetFormat& format, std::string_view row, size_t maskLength, JetVarOffsets& out);
std::string BuildRow(const JetFormat& format, const JetRowParts& parts, size_t minLength = 0);

// The stored bytes of a column of a cracked row, or nullopt for a null or
// missing column (Boolean columns have no bytes: see IsNull). Throws Corrupt
// for a fixed column that is not null but lies outside the fixed area.
std::optional<std::string> ColumnBytes(const JetRowParts& parts, const JetColumn& column);

}  // namespace data::jet
