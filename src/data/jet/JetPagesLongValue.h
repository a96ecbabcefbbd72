// Long values (Memo, OLE Object): the 12-byte field header and the rows it
// points at.
//
// The header is the column's variable data: u32 length in the low 30 bits
// with the storage kind in the top bits (0x80 inline: the bytes follow the
// header; 0x40 one long-value row; 0x00 a chain of rows, each starting with a
// 4-byte link to the next, the last linking to page 0), a {row, page} pointer
// to the first row, and 4 bytes this writer stores as zero. ReadLongValue
// follows the pointers on pages whose owner is "LVAL" and refuses (Corrupt) a
// value whose rows are missing, deleted, looping or short of the declared
// length. Pure over a JetPageSource; one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/jet/JetPagesDataPage.h"
#include "data/jet/JetPagesSource.h"

namespace data::jet::writer {

enum class JetLongValueKind : std::uint8_t { Chain = 0x00, SingleRow = 0x40, Inline = 0x80 };

struct JetLongValueHeader {
  std::uint32_t length = 0;
  JetLongValueKind kind = JetLongValueKind::Inline;
  JetRowPointer first;
  std::uint32_t extra = 0;  // bytes 8..11

  // REQUIRES: slot.size() >= 12. Throws Corrupt for an unknown kind or an
  // inline slot whose size is not 12 + length.
  static JetLongValueHeader Parse(std::string_view slot);
  // 12 bytes.
  std::string Serialize() const;
};


struct JetLongValue {
  std::string bytes;                // empty when not asked for
  std::vector<JetRowPointer> rows;  // the long-value rows it occupies, in order
  // Each page it occupies, with that page's row count and live rows as read.
  struct PageUse {
    std::uint32_t page = 0;
    size_t rowCount = 0;
    size_t liveRows = 0;
  };
  std::vector<PageUse> pages;
};

// Reads the value a column slot holds (the slot of a non-null column).
JetLongValue ReadLongValue(JetPageSource& pages, std::string_view slot, bool wantBytes = true);

}  // namespace data::jet::writer
