/*
 * Turns a table's list of owned pages into calls of `visit`, one per live row. Each page goes
 * through the source's listed buffer; a lookup row causes one more read through the moved buffer,
 * and the checks there run before any byte of the moved row is handed on.
 */
#include "data/jet/pages/JetPagesScan.h"

#include "data/jet/pages/JetPagesBytes.h"

namespace data::jet {

void ScanTableRows(JetScanSource& source, std::uint32_t tdefPage, const std::vector<std::uint32_t>& pages,
                   const std::function<void(JetRowAddress, JetRowAddress, std::string_view)>& visit) {
  for (const std::uint32_t pn : pages) {
    if (pn >= source.PageCount()) {
      source.Corrupt("table " + std::to_string(tdefPage) + ": owned page " + std::to_string(pn) +
                     " past the end of the file");
    }
    const std::string_view image = source.Read(JetScanSource::kListed, pn);
    // The type is tested before Layout is called, since Layout requires a data page; the owner at
    // byte 4 must be this table.
    if (Get8(image, 0) != kPageData || Get32(image, 4) != tdefPage) continue;
    const JetPageLayout& layout = source.Layout(JetScanSource::kListed);
    for (size_t r = 0; r < layout.rows.size(); ++r) {
      const JetRowExtent& row = layout.rows[r];
      if (row.flags & kRowOverflow) continue;  // deleted, or a moved row reached from its lookup row
      const JetRowAddress home{pn, static_cast<std::uint16_t>(r)};
      const std::string_view bytes = image.substr(row.start, row.length);
      if (!(row.flags & kRowLookup)) {
        visit(home, home, bytes);
        continue;
      }
      const std::string where = "lookup row at page " + std::to_string(pn) + " row " + std::to_string(r);
      const std::optional<JetRowAddress> target = MovedRowPointer(bytes);
      if (!target) source.Corrupt(where + ": pointer cut short");
      if (target->page >= source.PageCount()) source.Corrupt(where + " points past the end of the file");
      // This read goes into the second buffer, so the listed page's image stays valid for the rows
      // still to come.
      const std::string_view moved = source.Read(JetScanSource::kMoved, target->page);
      if (Get8(moved, 0) != kPageData) source.Corrupt(where + " points outside the table");
      const JetPageLayout& movedLayout = source.Layout(JetScanSource::kMoved);
      if (const char* fault = MovedRowFault(movedLayout, tdefPage, target->row)) {
        source.Corrupt(where + " " + fault);
      }
      const JetRowExtent& m = movedLayout.rows[target->row];
      visit(home, *target, moved.substr(m.start, m.length));
    }
  }
}

}  // namespace data::jet
