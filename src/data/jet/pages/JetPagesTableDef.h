// A table definition (TDEF) read from its pages.
//
// What the long-value writer and the checker need of a table: its columns
// (type, number, fixed offset / variable slot, flags, name), its indexes'
// column lists, its own usage maps (owned pages, pages with free space) and
// one pair of usage maps per Memo / OLE column. ReadTableDef follows the
// definition's continuation pages and parses it to the end; a definition that
// does not end where its length field says is refused (Corrupt), so a wrong
// layout assumption cannot go unnoticed. Columns are sorted by number.
// Value types; reading goes through JetPageFile (one thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/jet/pages/JetPagesBytes.h"
#include "data/jet/pages/JetConstants.h"
#include "data/jet/pages/JetPagesDataPage.h"
#include "data/jet/pages/JetPageFile.h"

namespace data::jet {


// Where a column's value lies in a row (ColumnBytes in JetPagesRow.h).
struct JetColumnPlace {
  std::uint16_t number = 0;       // the null-mask bit
  bool fixed = false;
  bool boolean = false;           // no bytes: the null-mask bit is the value
  std::uint16_t fixedOffset = 0;  // in the fixed area
  std::uint16_t length = 0;       // of a fixed column
  std::uint16_t varIndex = 0;     // slot in the variable-offset table
};

struct JetColumn {
  std::uint8_t type = 0;
  std::uint16_t number = 0;       // position in the null mask; gaps where columns were deleted
  std::uint16_t varIndex = 0;     // slot in the variable-offset table
  std::uint16_t fixedOffset = 0;  // in the fixed area
  std::uint16_t length = 0;
  std::uint8_t flags = 0;
  std::uint8_t extraFlags = 0;    // Jet 4: 0x01 compressed Unicode
  std::uint16_t codePage = 0;     // Jet 3 text
  std::string name;               // UTF-8

  bool IsFixed() const { return (flags & 0x01) != 0; }
  JetColumnPlace Place() const { return {number, IsFixed(), type == kColumnBoolean, fixedOffset, length, varIndex}; }
  bool IsLongValue() const { return type == kColumnOle || type == kColumnMemo; }
  // Access 2010 keeps usage maps for a calculated column whatever its type.
  bool IsCalculated() const { return (extraFlags & kColumnCalculatedFlags) != 0; }
  bool IsAutoNumber() const { return (flags & 0x04) != 0 || (type == kColumnGuid && (flags & 0x40) != 0); }
};

struct JetColumnMaps {
  std::uint16_t column = 0;
  JetRowAddress owned;
  JetRowAddress free;
  bool hasFree = false;  // a free pointer of zero means "no map"
};

struct JetTableDef {
  std::uint32_t page = 0;               // first TDEF page
  std::vector<std::uint32_t> pages;     // the first page and its continuations
  std::uint32_t rowCount = 0;
  size_t rowCountPos = 0;               // in the first page
  std::uint16_t maxColumns = 0;         // deleted ones included
  std::uint16_t varColumns = 0;         // variable slots, deleted ones included
  std::uint32_t logicalIndexCount = 0;
  std::uint32_t realIndexCount = 0;
  JetRowAddress ownedMap;
  JetRowAddress freeMap;
  std::vector<JetColumn> columns;                   // by number
  std::vector<std::vector<std::uint16_t>> indexColumns;  // per real index
  std::vector<JetColumnMaps> columnMaps;

  const JetColumn* FindColumn(const std::string& utf8Name) const;
  const JetColumn* ColumnNumbered(std::uint16_t number) const;
  const JetColumnMaps* MapsFor(std::uint16_t columnNumber) const;
  bool IsIndexed(std::uint16_t columnNumber) const;
  // Bytes of the fixed area a new row needs.
  size_t FixedAreaSize() const;
};

JetTableDef ReadTableDef(const JetPageFile& file, std::uint32_t page);
// The same from page images already read (first page and continuations are
// fetched through `readPage`).
template <typename ReadPage>
JetTableDef ParseTableDef(const JetFormat& format, std::uint32_t page, ReadPage&& readPage);

// Names compare as Access compares them for look-up: ASCII letters without
// regard to case, everything else exactly.
bool SameJetName(const std::string& a, const std::string& b);

namespace detail {
JetTableDef ParseTableDefBytes(const JetFormat& format, std::uint32_t page, const std::string& bytes,
                               std::vector<std::uint32_t> pages);
}

template <typename ReadPage>
JetTableDef ParseTableDef(const JetFormat& format, std::uint32_t page, ReadPage&& readPage) {
  std::string first = readPage(page);
  if (first.size() != format.pageSize || static_cast<std::uint8_t>(first[0]) != kPageTableDef ||
      static_cast<std::uint8_t>(first[1]) != 0x01) {
    ThrowCorrupt("page " + std::to_string(page) + ": not a table definition");
  }
  std::vector<std::uint32_t> pages{page};
  std::string bytes = first;
  std::uint32_t next = static_cast<std::uint32_t>(static_cast<std::uint8_t>(first[4])) |
                       (static_cast<std::uint32_t>(static_cast<std::uint8_t>(first[5])) << 8) |
                       (static_cast<std::uint32_t>(static_cast<std::uint8_t>(first[6])) << 16) |
                       (static_cast<std::uint32_t>(static_cast<std::uint8_t>(first[7])) << 24);
  while (next != 0) {
    if (pages.size() > 4096) ThrowCorrupt("page " + std::to_string(page) + ": table definition chain loops");
    for (auto p : pages) {
      if (p == next) ThrowCorrupt("page " + std::to_string(page) + ": table definition chain loops");
    }
    std::string cont = readPage(next);
    if (cont.size() != format.pageSize || static_cast<std::uint8_t>(cont[0]) != kPageTableDef) {
      ThrowCorrupt("page " + std::to_string(next) + ": table definition continuation is not a TDEF page");
    }
    pages.push_back(next);
    bytes.append(cont, 8, std::string::npos);
    next = static_cast<std::uint32_t>(static_cast<std::uint8_t>(cont[4])) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(cont[5])) << 8) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(cont[6])) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(cont[7])) << 24);
  }
  return detail::ParseTableDefBytes(format, page, bytes, std::move(pages));
}

}  // namespace data::jet
