#include "data/jet/pages/JetPagesRow.h"

#include "base/Exception.h"
#include "data/jet/pages/JetPagesBytes.h"

namespace data::jet {
namespace {

[[noreturn]] void BadRow(const std::string& what) { ThrowCorrupt("row layout: " + what); }

}  // namespace

bool JetRowParts::IsNull(std::uint16_t n) const {
  if (n >= columnCount || n / 8 >= nullMask.size()) return true;
  return (Get8(nullMask, n / 8) & (1u << (n % 8))) == 0;
}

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

void ReadVarOffsets(const JetFormat& format, std::string_view row, size_t maskLength, JetVarOffsets& out) {
  const size_t fs = format.FieldSize();
  const size_t length = row.size();
  std::vector<size_t>& offsets = out.offsets;
  if (length < fs + maskLength + fs) BadRow("row too short for its variable-column count");
  size_t nvar = 0;
  if (format.jet3) {
    // Offsets hold their low byte; one jump entry per 256 bytes of row,
    // nearest the count first, tells where the high byte grows. The last
    // entry may be a filler that marks no offset.
    nvar = Get8(row, length - maskLength - 1);
    size_t jumps = (length - 1) / 256;
    const size_t countPos = length - maskLength - 1;
    if (countPos < fs + jumps + 1 + nvar) BadRow("Jet 3 offset table does not fit");
    const size_t first = countPos - 1 - jumps;  // offset entry 0
    out.tableStart = first - nvar;              // the end-of-data entry
    if ((first - nvar) / 256 < jumps) --jumps;
    offsets.resize(nvar + 1);
    size_t used = 0;
    for (size_t i = 0; i <= nvar; ++i) {
      while (used < jumps && i == Get8(row, countPos - 1 - used)) ++used;
      offsets[i] = Get8(row, first - i) + used * 256;
    }
  } else {
    nvar = Get16(row, length - maskLength - 2);
    if (length < fs + maskLength + 2 + 2 * (nvar + 1)) BadRow("variable offset table does not fit");
    offsets.resize(nvar + 1);
    for (size_t k = 0; k <= nvar; ++k) offsets[k] = Get16(row, length - maskLength - 4 - 2 * k);
    out.tableStart = length - maskLength - 4 - 2 * nvar;
  }
  if (offsets[0] < fs) BadRow("variable data starts inside the column count");
  for (size_t k = 0; k < nvar; ++k) {
    if (offsets[k + 1] < offsets[k]) BadRow("variable offsets out of order");
  }
  if (offsets[nvar] > out.tableStart) BadRow("variable data runs into the offset table");
}

JetRowParts CrackRow(const JetFormat& format, std::string_view row, bool hasVarTable) {
  JetRowParts p;
  const size_t fs = format.FieldSize();
  if (row.size() < fs + 1) BadRow("row too short");
  p.columnCount = format.jet3 ? Get8(row, 0) : Get16(row, 0);
  const size_t maskLength = (p.columnCount + 7u) / 8u;
  if (row.size() < fs + maskLength) BadRow("row too short for its null mask");
  const size_t length = row.size();
  p.nullMask = std::string(row.substr(length - maskLength));
  if (!hasVarTable) {
    p.fixed = std::string(row.substr(fs, length - maskLength - fs));
    return p;
  }
  JetVarOffsets vars;
  ReadVarOffsets(format, row, maskLength, vars);
  const std::vector<size_t>& offsets = vars.offsets;
  const size_t nvar = offsets.size() - 1;
  p.fixed = std::string(row.substr(fs, offsets[0] - fs));
  p.varSlots.reserve(nvar);
  for (size_t k = 0; k < nvar; ++k) p.varSlots.emplace_back(row.substr(offsets[k], offsets[k + 1] - offsets[k]));
  return p;
}

std::optional<std::string> ColumnBytes(const JetRowParts& parts, const JetColumn& column) {
  if (parts.IsNull(column.number)) return std::nullopt;
  if (column.IsFixed()) {
    if (column.type == kColumnBoolean) return std::string();
    if (static_cast<size_t>(column.fixedOffset) + column.length > parts.fixed.size()) {
      BadRow("fixed column " + column.name + " lies outside its row");
    }
    return parts.fixed.substr(column.fixedOffset, column.length);
  }
  if (column.varIndex >= parts.varSlots.size()) return std::nullopt;
  return parts.varSlots[column.varIndex];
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
    JetRowParts check = CrackRow(format, row);
    if (check.varSlots != parts.varSlots || check.fixed != parts.fixed || check.nullMask != parts.nullMask) {
      continue;
    }
    return row;
  }
  throw base::Exception("无法按 Jet 3 的格式重写此记录，未作任何修改", base::ErrorKind::Unsupported,
                        "Jet 3 jump table cannot be laid out");
}

}  // namespace data::jet
