// The numbers of the Access file format that the reader, the writer and the
// checker all use: page types, row flags, owners, column types, and the fixed
// places of the catalogue and the global usage map. FORMAT.md beside the
// page code describes what each one means.
#pragma once

#include <cstddef>
#include <cstdint>

namespace data::jet {

// Page types (byte 0 of a page).
inline constexpr std::uint8_t kPageData = 0x01;       // table rows, long-value rows, usage-map rows
inline constexpr std::uint8_t kPageTableDef = 0x02;
inline constexpr std::uint8_t kPageUsageBitmap = 0x05;
inline constexpr std::uint8_t kPageEmptiedLongValues = 0x09;  // a long-value page Access emptied

// Row flags (top bits of a row-offset entry).
inline constexpr std::uint16_t kRowDeleted = 0xC000;
inline constexpr std::uint16_t kRowLookup = 0x4000;    // first 4 bytes point at the moved row
inline constexpr std::uint16_t kRowOverflow = 0x8000;  // a moved row, reached through its lookup row
inline constexpr std::size_t kMaxRowsPerPage = 255;    // row pointers keep the row number in one byte

// The owner field of a long-value page: "LVAL" as a little-endian u32.
inline constexpr std::uint32_t kLongValueOwner = 0x4C41564C;
// The field header of a long value in its row.
inline constexpr std::size_t kLongValueHeaderSize = 12;

// Column types the page code treats specially.
inline constexpr std::uint8_t kColumnBoolean = 0x01;
inline constexpr std::uint8_t kColumnText = 0x0A;
inline constexpr std::uint8_t kColumnOle = 0x0B;
inline constexpr std::uint8_t kColumnMemo = 0x0C;
inline constexpr std::uint8_t kColumnGuid = 0x0F;
// Jet 4 / ACE extra column flags: a calculated column (Access 2010).
inline constexpr std::uint8_t kColumnCalculatedFlags = 0xC0;

// The catalogue, MSysObjects: its definition's page, and the object type of
// a table in it.
inline constexpr std::uint32_t kCatalogTdefPage = 2;
inline constexpr std::int16_t kCatalogTypeTable = 1;
// The global usage map: row 0 of this page.
inline constexpr std::uint32_t kGlobalUsageMapPage = 1;

// A reference usage map's entry for "no bitmap page": 0, or 0xFFFFFF80,
// which Access writes too.
inline constexpr bool IsNoBitmapPage(std::uint32_t entry) { return entry == 0 || entry == 0xFFFFFF80u; }

}  // namespace data::jet
