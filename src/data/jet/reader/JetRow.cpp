/*
 * Turns the raw bytes of table pages into rows and column slices. ForEachJetRow drives the page
 * layer's table scan through FileScan, which lends it page buffers, and hands the bytes of the
 * rows found to a visitor; ResolveJetRow starts from one known home address and leaves the caller
 * with the page and slot that hold the data. SliceRow takes such bytes and reports offsets into
 * them, so a slice means nothing without the row it was cut from.
 */
#include "data/jet/reader/JetRow.h"

#include <string>

#include "base/Exception.h"
#include "data/jet/pages/JetPagesRow.h"
#include "data/jet/pages/JetPagesScan.h"
#include "data/jet/reader/JetUsageMap.h"

namespace data::jet {

std::vector<ColumnSlice> SliceRow(const JetPageFile& file, const JetTableLayout& def,
                                  std::span<const std::uint8_t> r) {
  const std::string_view row(reinterpret_cast<const char*>(r.data()), r.size());
  std::vector<ColumnSlice> out(def.columns.size());
  try {
    const JetRowView parts = CrackRow(file.Header(), row, def.rowsHaveVarTable);
    for (size_t i = 0; i < def.columns.size(); ++i) {
      const JetColumnDef& c = def.columns[i];
      ColumnSlice& s = out[i];
      const std::optional<std::string_view> bytes = ColumnBytes(parts, c.Place());
      // For a Boolean, absent bytes mean False rather than null, so this case must come before the
      // null test below.
      if (c.type == kColumnBoolean) {  // the bit is the value
        s.isNull = false;
        s.boolValue = bytes.has_value();
        continue;
      }
      if (!bytes) continue;
      s.isNull = false;
      s.start = static_cast<std::uint32_t>(bytes->data() - row.data());
      s.length = static_cast<std::uint32_t>(bytes->size());
    }
  } catch (const base::Exception& e) {
    // The codec is given only the header and the row bytes, so its Corrupt error is raised again
    // through the file with the table name added; other errors pass unchanged.
    if (e.Kind() == base::ErrorKind::Corrupt) file.Corrupt(e.Detail() + " in table " + def.name);
    throw;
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
  // This overwrites the home page that bytes points into, so the pointer had to be decoded first.
  file.ReadPage(target->page, page);
  if (page.Type() != kPageData) file.Corrupt(where + " points outside the table");
  // The row number comes from the file, so it is checked before it is used to pick a slot.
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
  // Two pages can be held at once; a view from Read lasts until the next Read into the same
  // buffer.
  JetPage pages_[2];
};

}  // namespace

// The visitor may throw to end the scan, as JetTable does, so such an exception has to reach the
// caller.
void ForEachJetRow(const JetPageFile& file, const JetTableLayout& def,
                   const std::function<void(JetRowAddress, JetRowAddress, std::span<const std::uint8_t>)>& visit) {
  FileScan source(file);
  ScanTableRows(source, def.tdefPage, PagesInUsageMap(file, def.usageMap),
                        [&](JetRowAddress home, JetRowAddress data, std::string_view bytes) {
                          visit(home, data, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
                        });
}

}  // namespace data::jet
