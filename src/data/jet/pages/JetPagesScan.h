// The one table scan of the reader, the writer and the checker.
//
// ScanTableRows visits the live rows of a table in scan order: the pages its
// owned-pages map lists, in the order given (ascending), and each page's rows
// in order. Pages the map lists that are not data pages of the table are
// passed over (a map may keep bits of pages the table gave up); deleted rows
// and moved rows (0x8000) are not visited on their own; a lookup row is
// visited at its home slot with the place and bytes of the moved row it
// points at, by the one moved-row rule (MovedRowFault). A listed page past
// the end of the file, or a lookup row that breaks the rule, is Corrupt,
// reported through the source so each caller words it its own way. One
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/jet/pages/JetPagesDataPage.h"
#include "data/jet/pages/JetRowAddress.h"

namespace data::jet {

// Where the scan reads pages from: two buffers, one for the page being
// scanned and one for a moved row's page.
class JetScanSource {
 public:
  enum Buffer { kListed = 0, kMoved = 1 };
  virtual ~JetScanSource() = default;
  virtual std::uint32_t PageCount() const = 0;
  // Reads page `page` (REQUIRES: < PageCount()) into `buffer`; the image
  // stays valid until the next read into the same buffer.
  virtual std::string_view Read(Buffer buffer, std::uint32_t page) = 0;
  // The row offset table of the page last read into `buffer` (REQUIRES: a
  // data page), by ReadPageLayout.
  virtual const JetPageLayout& Layout(Buffer buffer) = 0;
  [[noreturn]] virtual void Corrupt(const std::string& detail) = 0;
};

// `visit(home, data, bytes)`: `data` is `home` for a row that was not moved;
// `bytes` are valid during the call only.
void ScanTableRows(JetScanSource& source, std::uint32_t tdefPage, const std::vector<std::uint32_t>& pages,
                   const std::function<void(JetRowAddress, JetRowAddress, std::string_view)>& visit);

}  // namespace data::jet
