/*
 * Lists the pages a usage map names, for the table scan to read. An empty map gives no pages, so
 * its table scans as empty, and a Corrupt error from the decoder goes through the file's own
 * rewording.
 */
#include "data/jet/reader/JetUsageMap.h"

#include <string>

#include "base/Exception.h"
#include "data/jet/pages/UsageMap.h"

namespace data::jet {

std::vector<std::uint32_t> PagesInUsageMap(const JetPageFile& file, std::span<const std::uint8_t> map) {
  if (map.empty()) return {};
  JetFilePageSource source(file);
  std::vector<std::uint32_t> pages;
  try {
    pages = UsageMap::FromRow(source, {}, std::string_view(reinterpret_cast<const char*>(map.data()), map.size()),
                                      UsageMap::Role::Owned, file.PageCount())
                .Pages();
  } catch (const base::Exception& e) {
    file.RewordCorrupt(e);
    throw;
  }
  // Bits for pages past the end of the file list nothing to read.
  while (!pages.empty() && pages.back() >= file.PageCount()) pages.pop_back();
  // The trim above looks only at the last entry, so it relies on ascending page order.
  return pages;
}

}  // namespace data::jet
