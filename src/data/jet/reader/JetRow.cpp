#include "data/jet/reader/JetRow.h"

#include <string>

#include "base/Exception.h"
#include "data/jet/pages/JetPagesRow.h"
#include "data/jet/pages/JetPagesScan.h"
#include "data/jet/reader/JetUsageMap.h"

namespace data::jet {

std::vector<ColumnSlice> SliceRow(const JetPageFile& file, const JetTableLayout& def,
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
  JetVarOffsets vars;
  std::int64_t fixedLimit = maskPos;
  if (def.rowsHaveVarTable) {
    try {
      ReadVarOffsets(file.Header(), std::string_view(reinterpret_cast<const char*>(r.data()), r.size()),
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

bool ResolveJetRow(const JetPageFile& file, std::uint32_t tdefPage, JetRowAddress home,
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
      MovedRowPointer(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const std::string where = "moved row at page " + std::to_string(home.page) + " row " + std::to_string(home.row);
  if (!target) file.Corrupt(where + ": pointer cut short");
  file.ReadPage(target->page, page);
  if (page.Type() != kPageData) file.Corrupt(where + " points outside the table");
  if (const char* fault = MovedRowFault(page.Layout(), tdefPage, target->row)) file.Corrupt(where + " " + fault);
  slot = page.Row(target->row);
  return true;
}

namespace {

// The reader's pages for the one table scan: no copy, the reader's words
// for damage.
class FileScan : public JetScanSource {
 public:
  explicit FileScan(const JetPageFile& file) : file_(file) {}
  std::uint32_t PageCount() const override { return file_.PageCount(); }
  std::string_view Read(Buffer buffer, std::uint32_t page) override {
    file_.ReadPage(page, pages_[buffer]);
    const auto bytes = pages_[buffer].Bytes();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
  const JetPageLayout& Layout(Buffer buffer) override { return pages_[buffer].Layout(); }
  [[noreturn]] void Corrupt(const std::string& detail) override { file_.Corrupt(detail); }

 private:
  const JetPageFile& file_;
  JetPage pages_[2];
};

}  // namespace

void ForEachJetRow(const JetPageFile& file, const JetTableLayout& def,
                   const std::function<void(JetRowAddress, JetRowAddress, std::span<const std::uint8_t>)>& visit) {
  FileScan source(file);
  ScanTableRows(source, def.tdefPage, PagesInUsageMap(file, def.usageMap),
                        [&](JetRowAddress home, JetRowAddress data, std::string_view bytes) {
                          visit(home, data, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
                        });
}

}  // namespace data::jet
