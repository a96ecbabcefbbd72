// A data page (table rows, long-value rows, usage-map rows) taken apart and
// put back together.
//
// The layout is described in FORMAT.md: a header, the row offset table, and
// the rows packed downward from the end of the page, row 0 last, without
// gaps. Parse refuses (Corrupt) any page that breaks this: offsets out of
// order or out of the page, or a free-space field that does not match the
// rows. Serialize writes the same layout back into the page image it came
// from: header, offset table and rows are rewritten, bytes in the free gap
// are left as they were (Access leaves them too).
//
// Row numbers never change: other rows, indexes and table definitions point
// at (page, row). Deleting a row keeps its number with flags 0xC000 and zero
// length, as Access does; the rows below it move up.
// A value type; no I/O; thread-compatible.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/jet/pages/JetHeader.h"
#include "data/jet/pages/JetRowAddress.h"
#include "data/jet/pages/JetConstants.h"

namespace data::jet {


struct JetDataRow {
  std::uint16_t flags = 0;
  std::string bytes;

  bool IsDeleted() const { return (flags & kRowDeleted) == kRowDeleted; }
  bool IsLookup() const { return (flags & kRowDeleted) == kRowLookup; }
  bool IsOverflow() const { return (flags & kRowDeleted) == kRowOverflow; }
};

// Where the rows of a data page are, checked as Parse checks them, without
// copying them.
struct JetRowExtent {
  std::uint16_t start = 0;
  std::uint16_t length = 0;
  std::uint16_t flags = 0;
};
struct JetPageLayout {
  std::uint8_t type = 0;
  std::uint32_t owner = 0;
  std::vector<JetRowExtent> rows;
};
// The one reading of a data page's row offset table. Throws Corrupt (detail
// naming the page) for a page that is not a data page (0x01, or 0x09 as
// Access leaves an emptied long-value page), offsets out of order or out of
// the page, or a free-space field that does not match the rows. The second
// form reuses `out`'s storage.
JetPageLayout ReadPageLayout(const JetFormat& format, std::string_view image, std::uint32_t pageNumber);
void ReadPageLayout(const JetFormat& format, std::string_view image, std::uint32_t pageNumber, JetPageLayout& out);

// A page holding one row made of `link` then `bodySize` more bytes (a full
// long-value chunk), laid out as Serialize would: everything but those
// last `bodySize` bytes.
std::string SingleRowPageHead(const JetFormat& format, std::uint32_t owner, std::string_view link, size_t bodySize);

// The first bytes of a page whose `rowCount` rows are all deleted, as Access
// leaves an emptied long-value page (type 0x09); the rest of the page stays.
std::string EmptiedPageHeader(const JetFormat& format, size_t rowCount);

class JetDataPage {
 public:
  // Throws Corrupt (detail naming `pageNumber`) as described above. Accepts
  // type 0x01 and the emptied long-value page type 0x09.
  static JetDataPage Parse(const JetFormat& format, std::string image, std::uint32_t pageNumber);
  // A new data page on top of `image` (its stale bytes stay in the gap; pass
  // "" for zeros).
  static JetDataPage Create(const JetFormat& format, std::uint32_t owner, std::uint32_t pageNumber,
                            std::string image = {});

  std::uint32_t Number() const { return number_; }
  std::uint8_t Type() const { return type_; }
  void SetType(std::uint8_t type) { type_ = type; }
  std::uint32_t Owner() const { return owner_; }
  bool IsLongValuePage() const { return owner_ == kLongValueOwner; }

  const std::vector<JetDataRow>& Rows() const { return rows_; }
  size_t RowCount() const { return rows_.size(); }
  const JetDataRow& Row(size_t i) const { return rows_.at(i); }
  bool HasRow(size_t i) const { return i < rows_.size(); }
  // True when every row is deleted (or there is none).
  bool AllRowsDeleted() const;

  // Free bytes as the header must state them.
  size_t FreeSpace() const;
  // Whether a new row of `length` bytes fits (with its offset entry).
  bool CanAddRow(size_t length) const;
  // Appends a row; returns its number. REQUIRES: CanAddRow(bytes.size()).
  size_t AddRow(std::string bytes, std::uint16_t flags = 0);
  // Replaces a row's bytes and flags. REQUIRES: the page has room for the
  // growth (FreeSpace() >= new - old length).
  void ReplaceRow(size_t i, std::string bytes, std::uint16_t flags);
  // Marks the row deleted with zero length, as Access does.
  void DeleteRow(size_t i);

  // The whole page image with this content.
  std::string Serialize() const;

 private:
  JetDataPage(const JetFormat& format, std::uint32_t number) : format_(format), number_(number) {}
  JetFormat format_;
  std::uint32_t number_ = 0;
  std::uint8_t type_ = kPageData;
  std::uint32_t owner_ = 0;
  std::uint32_t unknown8_ = 0;  // Jet 4 header bytes 8..11
  std::string image_;
  std::vector<JetDataRow> rows_;
};

// The one moved-row rule. A row that outgrew its page stays listed in its
// home slot as a lookup row (flags 0x4000 alone) whose first four bytes point
// {u8 row, u24 page} at the moved row: a row flagged 0x8000 alone on a data
// page of the same table. Access moves a row once, and when it moves again
// points the lookup row at the new place, so a pointer leads one hop.
//
// The pointer of a lookup row, or nullopt when the row is too short to hold one.
std::optional<JetRowAddress> MovedRowPointer(std::string_view lookupRow);
// Why the row `row` of the page laid out as `target` is not a moved row of
// the table whose definition is at `tdefPage`; nullptr when it is.
const char* MovedRowFault(const JetPageLayout& target, std::uint32_t tdefPage, std::uint16_t row);

}  // namespace data::jet
