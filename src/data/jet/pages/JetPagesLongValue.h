// Long values (Memo, OLE Object): the 12-byte field header and the rows it
// points at. The one walk of a long value for the reader, the writer and the
// checker.
//
// The header is the column's variable data: u32 length in the low 30 bits
// with the storage kind in the top bits (0x80 inline: the bytes follow the
// header; 0x40 one long-value row; 0x00 a chain of rows, each starting with a
// 4-byte link to the next, the last linking to page 0), a {row, page} pointer
// to the first row, and 4 bytes the writer stores as zero.
//
// WalkLongValue holds the rules, one set for every caller: an inline slot is
// exactly the header and the value, any other slot exactly the header; the
// declared length fits in the file; every row is a live row (no flags) of a
// data page at page 3 or later whose owner is "LVAL"; a single row holds at
// least the value; a chain never comes back to a row it passed, never has an
// empty chunk, ends (link to page 0) exactly where the declared length ends
// and not before. Everything else is Corrupt, reported through the source so
// each caller words it its own way. One thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/jet/pages/JetPagesDataPage.h"
#include "data/jet/pages/JetPagesSource.h"

namespace data::jet {

enum class JetLongValueKind : std::uint8_t { Chain = 0x00, SingleRow = 0x40, Inline = 0x80 };

struct JetLongValueHeader {
  std::uint32_t length = 0;
  JetLongValueKind kind = JetLongValueKind::Inline;
  JetRowAddress first;
  std::uint32_t extra = 0;  // bytes 8..11

  // Throws Corrupt for a slot shorter than 12 bytes or an unknown kind; the
  // walk checks the rest.
  static JetLongValueHeader Parse(std::string_view slot);
  // 12 bytes.
  std::string Serialize() const;
};


// Where the walk reads long-value pages from.
class JetLongValueSource {
 public:
  virtual ~JetLongValueSource() = default;
  virtual std::uint32_t PageCount() const = 0;
  virtual std::uint32_t PageSize() const = 0;
  // A page's image and its row offset table (ReadPageLayout), valid until
  // the next call. REQUIRES: page < PageCount().
  struct Page {
    std::string_view image;
    const JetPageLayout* layout = nullptr;
  };
  virtual Page LongValuePage(std::uint32_t page) = 0;
  [[noreturn]] virtual void Corrupt(const std::string& detail) = 0;
};

// Checks the slot and calls `chunk(row, bytes)` for each long-value row of
// the value in order, with just the bytes that belong to the value; no call
// for an inline value (its bytes are slot.substr(kLongValueHeaderSize)).
JetLongValueHeader WalkLongValue(JetLongValueSource& source, std::string_view slot,
                                 const std::function<void(JetRowAddress, std::string_view)>& chunk);

struct JetLongValue {
  std::string bytes;                // empty when not asked for
  std::vector<JetRowAddress> rows;  // the long-value rows it occupies, in order
  // Each page it occupies, with that page's row count and live rows as read.
  struct PageUse {
    std::uint32_t page = 0;
    std::uint16_t rowCount = 0;
    std::uint16_t liveRows = 0;
  };
  std::vector<PageUse> pages;
};

// Reads the value a column slot holds (the slot of a non-null column)
// through WalkLongValue, Corrupt in the writer's words. Without `wantBytes`
// only the rows and pages are found, reading of each page no more than the
// walk checks (JetPageSource::ReadPageStart): a value's chain is walked
// without reading its bytes.
JetLongValue ReadLongValue(JetPageSource& pages, std::string_view slot, bool wantBytes = true);

}  // namespace data::jet
