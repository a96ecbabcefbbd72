// Storing and deleting one long value on the pages of its column.
//
// StoreLongValue writes the value as Access lays it out and returns the
// 12-byte header for the row: an empty value inline (kind 0x80, length 0);
// up to one chunk (2032 bytes Jet 3, 4072 Jet 4 / ACE) as one long-value row
// (0x40); more as a chain (0x00) of full chunks, one per new page, then the
// rest. Single rows and chain tails go on a page of the column's free-space
// map that has room, else on a new page. Every new page is added to the
// column's owned map, and to its free-space map while it has room. The
// layout is planned from the source's size; a single row and a chain's rest
// are read at once, the full chunks only while the transaction writes them
// (JetWriterTransaction::WriteFreshPagesFrom), so the value is never held
// whole.
//
// DeleteLongValue removes the rows of an old value the way Access does: each
// row flagged deleted with zero length, its page repacked and listed in the
// column's free-space map; a page left with no live row is released (dropped
// from the column's maps, free in the global map) and, after the commit,
// given the emptied long-value page header (its old rows stay behind it,
// unread and unwritten). Pages holding the old value are never reused for
// the new one within the same change.
// Both work inside one JetWriterTransaction; nothing is durable until it
// commits. StoreLongValue's source must stay valid until the transaction has
// committed; an error of the source (IO) passes through. Throw Corrupt when a
// page is not as expected. One thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/ByteSource.h"
#include "data/jet/pages/JetPagesDataPage.h"
#include "data/jet/pages/JetPagesLongValue.h"
#include "data/jet/pages/JetPagesTableDef.h"
#include "data/jet/writer/JetWriterSpace.h"
#include "data/jet/writer/JetWriterTransaction.h"

namespace data::jet::writer {

// A page keeps its place in a free-space map while a row of this many bytes
// still fits on it.
inline constexpr size_t kFreeMapMinimumRoom = 64;

// Pages no row may go to in this change, ascending (the old value's).
using AvoidPages = std::vector<std::uint32_t>;

std::string StoreLongValue(JetWriterTransaction& tx, JetWriterSpace& space, const JetColumnMaps& maps,
                           const base::ByteSource& value, const AvoidPages& avoidPages);

// `old` as ReadLongValue found it in this change (its rows and the pages'
// row counts then).
void DeleteLongValue(JetWriterTransaction& tx, JetWriterSpace& space, const JetColumnMaps& maps,
                     const JetLongValue& old);

// Adds a row to a data page of `owner` that a free-space map offers, or to a
// new page (added to both maps). Returns where it went. Used for long-value
// rows and for moved table rows.
JetRowAddress PlaceRow(JetWriterTransaction& tx, JetWriterSpace& space, UsageMap& owned, UsageMap* freeMap,
                       std::uint32_t owner, std::string bytes, std::uint16_t flags,
                       const AvoidPages& avoidPages);

}  // namespace data::jet::writer
