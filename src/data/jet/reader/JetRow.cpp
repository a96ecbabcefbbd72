#include "data/jet/reader/JetRow.h"

#include <string>

#include "base/Exception.h"
#include "data/jet/pages/JetPagesRow.h"
#include "data/jet/reader/JetUsageMap.h"

namespace data::jet {

std::vector<ColumnSlice> CrackRow(const JetPageFile& file, const JetTableDef& def,
                                  std::span<const std::uint8_t> r) {
  const bool jet3 = file.IsJet3();
  const std::int64_t len = static_cast<std::int64_t>(r.size());
  const std::int64_t countSize = jet3 ? 1 : 2;
  if (len < countSize + 1) file.Corrupt("row of " + std::to_string(len) + " bytes in table " + def.name);
  const std::int64_t ncols = jet3 ? r[0] : GetU16(r, 0);
  const std::int64_t maskLen = (ncols + 7) / 8;
  if (len < countSize + maskLen) file.Corrupt("row too short for its null mask in table " + def.name);
  const std::int64_t maskPos = len - maskLen;

  // The one reading of the offset table; the reader words its faults.
  writer::JetVarOffsets vars;
  std::int64_t fixedLimit = maskPos;
  if (def.rowsHaveVarTable) {
    try {
      writer::ReadVarOffsets(file.Header(), std::string_view(reinterpret_cast<const char*>(r.data()), r.size()),
                             static_cast<size_t>(maskLen), vars);
    } catch (const base::Exception& e) {
      file.RewordCorrupt(e);
      throw;
    }
    fixedLimit = static_cast<std::int64_t>(vars.tableStart);
  }
  const std::int64_t nvar = vars.offsets.empty() ? 0 : static_cast<std::int64_t>(vars.offsets.size()) - 1;

  std::vector<ColumnSlice> out(def.columns.size());
  for (size_t i = 0; i < def.columns.size(); ++i) {
    const JetColumnDef& c = def.columns[i];
    ColumnSlice& s = out[i];
    const bool present = c.number < ncols;
    const bool bit = present && (r[static_cast<size_t>(maskPos + c.number / 8)] >> (c.number % 8)) & 1;
    if (c.type == 0x01) {  // Boolean: the bit is the value
      s.isNull = false;
      s.boolValue = bit;
      continue;
    }
    if (!bit) continue;
    std::int64_t start = 0, end = 0;
    if (c.fixed) {
      start = countSize + c.fixedOffset;
      end = start + c.size;
      if (end > fixedLimit) {
        file.Corrupt("fixed column " + c.name + " lies outside its row in table " + def.name);
      }
    } else {
      if (c.varIndex >= nvar) continue;  // written before the column was added
      start = static_cast<std::int64_t>(vars.offsets[c.varIndex]);
      end = static_cast<std::int64_t>(vars.offsets[c.varIndex + 1u]);
    }
    s.isNull = false;
    s.start = static_cast<std::uint32_t>(start);
    s.length = static_cast<std::uint32_t>(end - start);
  }
  return out;
}

bool ResolveJetRow(const JetPageFile& file, std::uint32_t tdefPage, JetRowLocator home,
                   JetPage& page, RowSlot& slot) {
  auto readTablePage = [&](std::uint32_t number) {
    file.ReadPage(number, page);
    if (page.Type() != kPageData || page.Owner() != tdefPage) {
      file.Corrupt("page " + std::to_string(number) + " is not a data page of the table at page " +
                   std::to_string(tdefPage));
    }
  };
  readTablePage(home.page);
  slot = page.Row(home.row);
  if (slot.Deleted() || (slot.flags & kRowOverflow)) return false;
  if (!(slot.flags & kRowLookup)) return true;
  // A moved row: its home slot points to the copy (the one moved-row rule).
  const auto bytes = page.RowBytes(slot);
  const auto target =
      writer::MovedRowPointer(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const std::string where = "moved row at page " + std::to_string(home.page) + " row " + std::to_string(home.row);
  if (!target) file.Corrupt(where + ": pointer cut short");
  file.ReadPage(target->page, page);
  if (page.Type() != kPageData) file.Corrupt(where + " points outside the table");
  if (const char* fault = writer::MovedRowFault(page.Layout(), tdefPage, target->row)) file.Corrupt(where + " " + fault);
  slot = page.Row(target->row);
  return true;
}

void ForEachJetRow(const JetPageFile& file, const JetTableDef& def,
                   const std::function<void(JetRowLocator, JetRowLocator, std::span<const std::uint8_t>)>& visit) {
  JetPage page, moved;
  for (std::uint32_t number : PagesInUsageMap(file, def.usageMap)) {
    file.ReadPage(number, page);
    if (page.Type() != kPageData || page.Owner() != def.tdefPage) continue;
    const unsigned count = page.RowCount();
    for (unsigned r = 0; r < count; ++r) {
      const RowSlot slot = page.Row(r);
      if (slot.Deleted() || (slot.flags & kRowOverflow)) continue;
      const JetRowLocator home{number, static_cast<std::uint16_t>(r)};
      if (slot.flags & kRowLookup) {
        RowSlot target;
        if (!ResolveJetRow(file, def.tdefPage, home, moved, target)) continue;
        const JetRowLocator data{moved.Number(), target.row};
        visit(home, data, moved.RowBytes(target));
      } else {
        visit(home, home, page.RowBytes(slot));
      }
    }
  }
}

}  // namespace data::jet
