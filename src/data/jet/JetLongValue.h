// Reading a long value (OLE Object or Memo) whole, from its 12-byte field
// header in the row and the long-value (LVAL) pages it points to.
//
// The header: u32 length (low 30 bits) with the storage in the top byte
// (0x80 inline: the bytes follow the header in the row; 0x40 one LVAL row
// holding exactly the value; 0x00 a chain of LVAL rows, each a 4-byte link
// {u8 row, u24 page} and a chunk), u32 pointer {u8 row, u24 page} to the
// first LVAL row, 4 bytes not needed for reading.
//
// The bytes returned are exactly the stored value, or the call throws
// base::Exception(Corrupt) naming the file: a pointer to a page outside the
// file or not an LVAL data page, a row that is not there or deleted, a chain
// that comes back to a row it passed, ends early or runs past the declared
// length, a declared length larger than the file could hold. libmdb's own
// reader does none of these checks, so this one is ours. Memory: the value is
// built once at its final size; no page is kept.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "data/jet/JetPageFile.h"

namespace data::jet {


// The declared length of a long value, from its field header (REQUIRES at
// least 12 bytes).
std::uint32_t LongValueLength(std::span<const std::uint8_t> field);

// `field` is the column's whole variable-data slot in the row: the header
// and, when inline, the bytes after it.
std::string ReadLongValue(const JetPageFile& file, std::span<const std::uint8_t> field);

}  // namespace data::jet
