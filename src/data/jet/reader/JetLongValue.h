// Reading a long value (OLE Object or Memo) whole, from its 12-byte field
// header in the row and the long-value (LVAL) pages it points to.
//
// The walk and its rules are the page layer's one walk (WalkLongValue in
// JetPagesLongValue.h); this is the reader's side of it: pages read without
// a copy, damage reported as base::Exception(Corrupt) naming the file, never
// a read outside a page. libmdb's own reader does none of these checks, so
// this one is ours. Memory: the value is built once at its final size; no
// page is kept.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "data/jet/pages/JetPageFile.h"

namespace data::jet {


// The declared length of a long value, from its field header (REQUIRES at
// least 12 bytes).
std::uint32_t LongValueLength(std::span<const std::uint8_t> field);

// `field` is the column's whole variable-data slot in the row: the header
// and, when inline, the bytes after it.
std::string ReadWholeLongValue(const JetPageFile& file, std::span<const std::uint8_t> field);

}  // namespace data::jet
