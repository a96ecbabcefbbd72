#include "data/jet/pages/JetPagesRow.h"

#include <algorithm>

#include "base/Exception.h"
#include "data/jet/pages/JetPagesBytes.h"

namespace data::jet {
namespace {

[[noreturn]] void BadRow(const std::string& what) { ThrowCorrupt("row layout: " + what); }

// Bit `n` of a row's null mask: whether column `n` holds a value.
bool MaskBit(std::string_view mask, std::uint16_t columnCount, std::uint16_t n) {
  if (n >= columnCount || n / 8 >= mask.size()) return false;
  return (Get8(mask, n / 8) & (1u << (n % 8))) != 0;
}

}  // namespace

bool JetRowView::IsNull(std::uint16_t n) const { return !MaskBit(nullMask, columnCount, n); }

bool JetRowParts::IsNull(std::uint16_t n) const { return !MaskBit(nullMask, columnCount, n); }

JetRowParts::JetRowParts(const JetRowView& row)
    : columnCount(row.columnCount), fixed(row.fixed), varSlots(row.varSlots.begin(), row.varSlots.end()),
      nullMask(row.nullMask) {}

void JetRowParts::SetNull(std::uint16_t n, bool isNull) {
  if (n / 8 >= nullMask.size()) BadRow("null mask too short");
  std::uint8_t b = Get8(nullMask, n / 8);
  if (isNull) {
    b = static_cast<std::uint8_t>(b & ~(1u << (n % 8)));
  } else {
    b = static_cast<std::uint8_t>(b | (1u << (n % 8)));
  }
  Put8(nullMask, n / 8, b);
}

void CrackRow(const JetFormat& format, std::string_view row, bool hasVarTable, JetRowView& out) {
  const size_t fs = format.FieldSize();
  const size_t length = row.size();
  if (length < fs + 1) BadRow("row too short");
  out.columnCount = format.jet3 ? Get8(row, 0) : Get16(row, 0);
  const size_t maskLength = (out.columnCount + 7u) / 8u;
  if (length < fs + maskLength) BadRow("row too short for its null mask");
  out.nullMask = row.substr(length - maskLength);
  out.varSlots.clear();
  if (!hasVarTable) {
    out.fixed = row.substr(fs, length - maskLength - fs);
    return;
  }
  // The variable-offset table: offsets k = 0..nvar, the last being the end
  // of the variable data; each slot runs from its offset to the next.
  if (length < fs + maskLength + fs) BadRow("row too short for its variable-column count");
  size_t nvar = 0;
  size_t tableStart = 0;  // the end-of-data entry
  size_t previous = 0;
  auto take = [&](size_t k, size_t offset) {
    if (k == 0) {
      if (offset < fs) BadRow("variable data starts inside the column count");
      out.fixed = row.substr(fs, offset - fs);
    } else {
      if (offset < previous) BadRow("variable offsets out of order");
      if (k == nvar && offset > tableStart) BadRow("variable data runs into the offset table");
      out.varSlots.push_back(row.substr(previous, offset - previous));
    }
    previous = offset;
  };
  if (format.jet3) {
    // Offsets hold their low byte; one jump entry per 256 bytes of row,
    // nearest the count first, tells where the high byte grows. The last
    // entry may be a filler that marks no offset.
    const size_t countPos = length - maskLength - 1;
    nvar = Get8(row, countPos);
    size_t jumps = (length - 1) / 256;
    if (countPos < fs + jumps + 1 + nvar) BadRow("Jet 3 offset table does not fit");
    const size_t first = countPos - 1 - jumps;  // offset entry 0
    tableStart = first - nvar;
    if (tableStart / 256 < jumps) --jumps;
    out.varSlots.reserve(nvar);
    size_t used = 0;
    for (size_t i = 0; i <= nvar; ++i) {
      while (used < jumps && i == Get8(row, countPos - 1 - used)) ++used;
      take(i, Get8(row, first - i) + used * 256);
    }
  } else {
    nvar = Get16(row, length - maskLength - 2);
    if (length < fs + maskLength + 2 + 2 * (nvar + 1)) BadRow("variable offset table does not fit");
    tableStart = length - maskLength - 4 - 2 * nvar;
    out.varSlots.reserve(nvar);
    for (size_t k = 0; k <= nvar; ++k) take(k, Get16(row, length - maskLength - 4 - 2 * k));
  }
  // With no variable slot, the end of the data is offset 0.
  if (nvar == 0 && previous > tableStart) BadRow("variable data runs into the offset table");
}

JetRowView CrackRow(const JetFormat& format, std::string_view row, bool hasVarTable) {
  JetRowView out;
  CrackRow(format, row, hasVarTable, out);
  return out;
}

std::optional<std::string_view> ColumnBytes(const JetRowView& row, const JetColumnPlace& column) {
  if (row.IsNull(column.number)) return std::nullopt;
  if (column.boolean) return std::string_view();
  if (column.fixed) {
    if (static_cast<size_t>(column.fixedOffset) + column.length > row.fixed.size()) {
      BadRow("fixed column " + std::to_string(column.number) + " lies outside its row");
    }
    return row.fixed.substr(column.fixedOffset, column.length);
  }
  if (column.varIndex >= row.varSlots.size()) return std::nullopt;
  return row.varSlots[column.varIndex];
}

std::string BuildRow(const JetFormat& format, const JetRowParts& parts, size_t minLength) {
  const size_t maskLength = (parts.columnCount + 7u) / 8u;
  if (parts.nullMask.size() != maskLength) BadRow("null mask does not match the column count");
  const size_t nvar = parts.varSlots.size();
  std::string head;
  if (format.jet3) {
    head.push_back(static_cast<char>(parts.columnCount & 0xFF));
  } else {
    Append16(head, parts.columnCount);
  }
  head += parts.fixed;
  std::vector<size_t> offsets;
  offsets.reserve(nvar + 1);
  for (const auto& slot : parts.varSlots) {
    offsets.push_back(head.size());
    head += slot;
  }
  const size_t eod = head.size();
  offsets.push_back(eod);

  if (!format.jet3) {
    if (nvar > 0xFFFF || eod > 0xFFFF) BadRow("row too long");
    const size_t base = eod + 2 * (nvar + 1) + 2 + maskLength;
    std::string row = head;
    if (base < minLength) row.append(minLength - base, '\0');
    for (size_t k = nvar + 1; k-- > 0;) Append16(row, static_cast<std::uint32_t>(offsets[k]));
    Append16(row, static_cast<std::uint32_t>(nvar));
    row += parts.nullMask;
    return row;
  }

  if (parts.columnCount > 0xFF || nvar > 0xFF) BadRow("too many columns for a Jet 3 row");
  const size_t realJumps = eod / 256;  // boundaries at or below the last offset
  // Grow the padding until the jump count the readers derive from the row
  // length leaves room for every real jump.
  const size_t tail = (nvar + 1) + 1 + maskLength;  // offsets incl. EOD, count, mask
  size_t firstPad = 0;
  if (minLength > eod + tail + (minLength - 1) / 256) firstPad = minLength - eod - tail - (minLength - 1) / 256;
  for (size_t pad = firstPad; pad < firstPad + 600; ++pad) {
    size_t jumps = 0;
    size_t length = 0;
    for (;;) {
      length = eod + pad + tail + jumps;
      const size_t need = (length - 1) / 256;
      if (need == jumps) break;
      jumps = need;
    }
    if (length < minLength) continue;
    const size_t eodEntryPos = eod + pad;
    const size_t effective = (eodEntryPos / 256 < jumps) ? jumps - 1 : jumps;
    if (effective < realJumps) continue;
    if (effective > realJumps && nvar >= 0xFF) continue;
    std::string row = head;
    row.append(pad, '\0');
    for (size_t k = nvar + 1; k-- > 0;) row.push_back(static_cast<char>(offsets[k] & 0xFF));
    std::vector<std::uint8_t> jumpValues(jumps, 0xFF);
    for (size_t j = 0; j < realJumps; ++j) {
      size_t i = 0;
      while (i <= nvar && offsets[i] < 256 * (j + 1)) ++i;
      jumpValues[j] = static_cast<std::uint8_t>(i);
    }
    // Jump j sits at row_end - mask - 1 - j: the highest index first in memory.
    for (size_t j = jumps; j-- > 0;) row.push_back(static_cast<char>(jumpValues[j]));
    row.push_back(static_cast<char>(nvar));
    row += parts.nullMask;
    // Read it back the way the readers will.
    const JetRowView check = CrackRow(format, row);
    if (!std::equal(check.varSlots.begin(), check.varSlots.end(), parts.varSlots.begin(), parts.varSlots.end()) ||
        check.fixed != parts.fixed || check.nullMask != parts.nullMask) {
      continue;
    }
    return row;
  }
  throw base::Exception("无法按 Jet 3 的格式重写此记录，未作任何修改", base::ErrorKind::Unsupported,
                        "Jet 3 jump table cannot be laid out");
}

}  // namespace data::jet
