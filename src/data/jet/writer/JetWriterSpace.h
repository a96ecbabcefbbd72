// Page space for one change: which pages are free to take, and the usage
// maps the change updates.
//
// A page is free to take when the global map calls it free, it lies inside
// the file, and no map of any table or column and no table definition claims
// it (Access leaves stale bytes, even long-value headers, on free pages, so
// the map is the only authority and a disagreement means "do not touch").
// Taken pages are written without a journal (see JetWriterTransaction); when
// none is left, pages are appended at the end of the file. The global map is
// updated for every page taken or released. Maps are read once and written
// back by StoreMaps, which the change calls last, before Commit; a map whose
// row cannot grow on its page is first turned into the reference form, its
// bitmap pages appended to the file.
// Owns nothing of the transaction; lives as long as one change. One thread.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "data/jet/pages/JetPagesTableDef.h"
#include "data/jet/writer/JetWriterTransaction.h"
#include "data/jet/pages/UsageMap.h"

namespace data::jet::writer {

class JetWriterSpace {
 public:
  // `tables`: every table of the database (for the claimed pages).
  JetWriterSpace(JetWriterTransaction& tx, const std::vector<JetTableDef>& tables);

  // A page for new content, already marked used in the global map.
  std::uint32_t TakePage();
  // Gives a page back to the free pool of the global map.
  void ReleasePage(std::uint32_t page);

  UsageMap& Global() { return *global_; }
  UsageMap& Map(JetRowAddress where, UsageMap::Role role);
  void StoreMaps();

 private:
  void MakeReference(UsageMap& map);

  JetWriterTransaction& tx_;
  std::unique_ptr<UsageMap> global_;
  std::map<std::uint32_t, std::unique_ptr<UsageMap>> maps_;  // by stored pointer
  std::deque<std::uint32_t> free_;
};

}  // namespace data::jet::writer
