// Reading one table row for the reader: following a moved row to its data,
// and cutting the row into its column values without a copy.
//
// The row layout is described in pages/FORMAT.md; the row is cracked by the
// page layer's one row codec (CrackRow). A Boolean column has no storage, its
// null-mask bit is the value; a row written before columns were added has a
// lower column count, and the missing columns are null. Every offset is
// checked against the row: a damaged row is base::Exception(Corrupt) naming
// the file, never a read outside it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "data/jet/reader/JetCatalog.h"
#include "data/jet/pages/JetPageFile.h"
#include "data/jet/reader/JetTableSource.h"

namespace data::jet {

// Where one column's value lies in the row.
struct ColumnSlice {
  bool isNull = true;
  bool boolValue = false;  // Boolean columns only
  std::uint32_t start = 0;   // offset in the row bytes
  std::uint32_t length = 0;
};

// One slice per column of `def.columns`, in that order: where each value
// lies, nothing copied (by the page layer's one row codec, CrackRow and
// ColumnBytes in JetPagesRow.h).
std::vector<ColumnSlice> SliceRow(const JetPageFile& file, const JetTableLayout& def,
                                  std::span<const std::uint8_t> row);

// Reads the row whose home slot is `home` into `page` and returns the slot
// that holds its data (on another page when the row was moved). Returns false
// for a deleted slot and for a moved-row target (flag 0x8000 alone), which a
// scan reaches through its lookup row instead. Throws Corrupt when a lookup
// row breaks the one moved-row rule (MovedRowFault in JetPagesDataPage.h).
bool ResolveJetRow(const JetPageFile& file, std::uint32_t tdefPage, JetRowAddress home,
                   JetPage& page, RowSlot& slot);

// Calls `visit(home, data, rowBytes)` for every live row of the table, in
// scan order, by the page layer's one table scan (ScanTableRows in
// JetPagesScan.h) over the pages the table's usage map lists inside the
// file; pages are read without a copy. For a row that was not moved `data`
// is `home`. `rowBytes` is valid during the call only.
void ForEachJetRow(const JetPageFile& file, const JetTableLayout& def,
                   const std::function<void(JetRowAddress, JetRowAddress, std::span<const std::uint8_t>)>& visit);

}  // namespace data::jet
