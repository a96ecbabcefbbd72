/*
 * Parses the joined bytes of a table definition into a JetTableDef and answers look-ups on it.
 * ReadTableDef hands ParseTableDef a page reader; that collects the page chain and passes one byte
 * string to ParseTableDefBytes. There a running position walks the sections in stored order, so
 * each section's size must be right for the next to be found. Cursor checks the bounds of the
 * reads, and two layout tables hold the offsets that differ between Jet 3 and later formats.
 */
#include "data/jet/pages/JetPagesTableDef.h"

#include <algorithm>

#include "data/jet/pages/JetPagesBytes.h"
#include "data/jet/pages/JetText.h"

namespace data::jet {
namespace {

struct TdefLayout {
  size_t rowCount, maxCols, varCols, colCount, logicalIdx, realIdx, ownedMap, freeMap, realIdxEntries;
  size_t realIdxEntrySize, columnSize, realIdxDefSize, realIdxColumnsPos, logicalIdxDefSize;
};

// The values are matched to the members by position, so a member added or moved in TdefLayout
// needs the same change in both lists.
TdefLayout LayoutFor(const JetFormat& f) {
  if (f.jet3) return {0x0C, 0x15, 0x17, 0x19, 0x1B, 0x1F, 0x23, 0x27, 0x2B, 8, 18, 39, 0, 20};
  return {0x10, 0x29, 0x2B, 0x2D, 0x2F, 0x33, 0x37, 0x3B, 0x3F, 12, 25, 52, 4, 28};
}

// Where the fields of a column entry lie (after the type byte at 0); 0 for
// a field the format does not have.
struct ColumnEntryLayout {
  size_t number, varIndex, flags, fixedOffset, length, codePage, extraFlags;
};

ColumnEntryLayout ColumnEntryFor(const JetFormat& f) {
  if (f.jet3) return {1, 3, 13, 14, 16, 11, 0};
  return {5, 7, 15, 21, 23, 0, 16};
}

class Cursor {
 public:
  // Keeps a reference to the bytes, so they must outlive the cursor.
  Cursor(const std::string& b, std::uint32_t page) : b_(b), page_(page) {}
  void Need(size_t pos, size_t n) const {
    if (pos + n > b_.size()) ThrowCorrupt("page " + std::to_string(page_) + ": table definition is cut short");
  }
  std::uint8_t U8(size_t pos) const { Need(pos, 1); return Get8(b_, pos); }
  std::uint16_t U16(size_t pos) const { Need(pos, 2); return Get16(b_, pos); }
  std::uint32_t U32(size_t pos) const { Need(pos, 4); return Get32(b_, pos); }
  std::string Bytes(size_t pos, size_t n) const { Need(pos, n); return b_.substr(pos, n); }

 private:
  const std::string& b_;
  std::uint32_t page_;
};

// Works on single bytes: those of a multi-byte UTF-8 character are above 0x7F and pass unchanged,
// whatever the locale.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool SameJetName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// The result points into `columns`, so it is good only while that vector is unchanged.
const JetColumn* JetTableDef::FindColumn(const std::string& utf8Name) const {
  for (const auto& c : columns) {
    if (SameJetName(c.name, utf8Name)) return &c;
  }
  return nullptr;
}

const JetColumn* JetTableDef::ColumnNumbered(std::uint16_t number) const {
  for (const auto& c : columns) {
    if (c.number == number) return &c;
  }
  return nullptr;
}

const JetColumnMaps* JetTableDef::MapsFor(std::uint16_t columnNumber) const {
  for (const auto& m : columnMaps) {
    if (m.column == columnNumber) return &m;
  }
  return nullptr;
}

bool JetTableDef::IsIndexed(std::uint16_t columnNumber) const {
  for (const auto& idx : indexColumns) {
    if (std::find(idx.begin(), idx.end(), columnNumber) != idx.end()) return true;
  }
  return false;
}

// Takes the furthest end of a fixed column, not the sum of lengths, so gaps count: columns at
// offset 0 length 4 and offset 6 length 8 give 14. Booleans are left out because their value is in
// the null mask.
size_t JetTableDef::FixedAreaSize() const {
  size_t size = 0;
  for (const auto& c : columns) {
    if (c.IsFixed() && c.type != kColumnBoolean) size = std::max<size_t>(size, c.fixedOffset + c.length);
  }
  return size;
}

JetTableDef ReadTableDef(const JetPageFile& file, std::uint32_t page) {
  return ParseTableDef(file.Format(), page, [&](std::uint32_t n) { return file.ReadPage(n); });
}

namespace detail {

JetTableDef ParseTableDefBytes(const JetFormat& format, std::uint32_t page, const std::string& bytes,
                               std::vector<std::uint32_t> pages) {
  const TdefLayout L = LayoutFor(format);
  const ColumnEntryLayout E = ColumnEntryFor(format);
  Cursor c(bytes, page);
  JetTableDef t;
  t.page = page;
  t.pages = std::move(pages);
  const std::uint32_t length = c.U32(8);
  t.rowCountPos = L.rowCount;
  t.rowCount = c.U32(L.rowCount);
  t.maxColumns = c.U16(L.maxCols);
  t.varColumns = c.U16(L.varCols);
  const std::uint16_t columnCount = c.U16(L.colCount);
  t.logicalIndexCount = c.U32(L.logicalIdx);
  t.realIndexCount = c.U32(L.realIdx);
  // Stops nonsense counts before they drive the loops and the position arithmetic below.
  if (t.realIndexCount > 1000 || t.logicalIndexCount > 1000 || columnCount > 4096) {
    ThrowCorrupt("page " + std::to_string(page) + ": implausible column or index count");
  }
  t.ownedMap = JetRowAddress::FromStored(c.U32(L.ownedMap));
  t.freeMap = JetRowAddress::FromStored(c.U32(L.freeMap));
  // The column entries begin after one entry per real index: in Jet 3 with 2 real indexes, at 0x2B
  // + 2 * 8 = 59.
  size_t pos = L.realIdxEntries + t.realIndexCount * L.realIdxEntrySize;

  for (std::uint16_t i = 0; i < columnCount; ++i) {
    JetColumn col;
    c.Need(pos, L.columnSize);
    col.type = c.U8(pos);
    col.number = c.U16(pos + E.number);
    col.varIndex = c.U16(pos + E.varIndex);
    col.flags = c.U8(pos + E.flags);
    col.fixedOffset = c.U16(pos + E.fixedOffset);
    col.length = c.U16(pos + E.length);
    if (E.codePage) col.codePage = c.U16(pos + E.codePage);
    if (E.extraFlags) col.extraFlags = c.U8(pos + E.extraFlags);
    t.columns.push_back(col);
    pos += L.columnSize;
  }
  // Names come after all column entries, in the entries' order, which is why the columns may be
  // sorted only at the end.
  for (auto& col : t.columns) {
    if (format.jet3) {
      const size_t n = c.U8(pos);
      col.name = DecodeJetText(true, format.codePage, c.Bytes(pos + 1, n));
      pos += 1 + n;
    } else {
      const size_t n = c.U16(pos);
      col.name = DecodeJetText(false, 0, c.Bytes(pos + 2, n));
      pos += 2 + n;
    }
  }
  for (std::uint32_t i = 0; i < t.realIndexCount; ++i) {
    c.Need(pos, L.realIdxDefSize);
    std::vector<std::uint16_t> cols;
    for (int k = 0; k < 10; ++k) {
      // Ten slots of three bytes each, 0xFFFF marking an unused one; in Jet 4 slot 2 is read at
      // pos + 4 + 6. The third byte of a slot is not read.
      const std::uint16_t number = c.U16(pos + L.realIdxColumnsPos + 3 * k);
      if (number != 0xFFFF) cols.push_back(number);
    }
    t.indexColumns.push_back(std::move(cols));
    pos += L.realIdxDefSize;
  }
  // Logical index definitions and names are not kept, but must be stepped over to reach the column
  // maps.
  pos += t.logicalIndexCount * L.logicalIdxDefSize;
  for (std::uint32_t i = 0; i < t.logicalIndexCount; ++i) {
    pos += format.jet3 ? 1 + c.U8(pos) : 2 + c.U16(pos);
  }
  for (;;) {
    // Ten bytes an entry: column number, owned pointer, free pointer; 0xFFFF in place of a number
    // ends the list.
    const std::uint16_t number = c.U16(pos);
    if (number == 0xFFFF) {
      pos += 2;
      break;
    }
    JetColumnMaps m;
    m.column = number;
    m.owned = JetRowAddress::FromStored(c.U32(pos + 2));
    const std::uint32_t freeStored = c.U32(pos + 6);
    m.free = JetRowAddress::FromStored(freeStored);
    m.hasFree = freeStored != 0;
    t.columnMaps.push_back(m);
    pos += 10;
  }
  if (pos != length) {
    ThrowCorrupt("page " + std::to_string(page) + ": table definition ends at " + std::to_string(pos) +
                 ", its length field says " + std::to_string(length));
  }
  std::sort(t.columns.begin(), t.columns.end(),
            [](const JetColumn& a, const JetColumn& b) { return a.number < b.number; });
  return t;
}

}  // namespace detail
}  // namespace data::jet
