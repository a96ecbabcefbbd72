// A usage map: the bitmap of pages that belong to something.
//
// Maps are rows on data pages, named by a {row, page} pointer: the global map
// (page 1 row 0; a set bit means the page is free), each table's owned-pages
// and free-space maps, and one such pair per Memo / OLE column. An inline map
// is [00][u32 first page][bitmap]; a reference map is [01][u32 bitmap page]...
// whose bitmap pages (type 0x05) each cover (page size - 4) * 8 pages.
//
// Set changes a bit in memory. An inline map that must record a page past
// its range grows its row, as Access's own maps grow, keeping its first page:
// the global map marks newly covered pages past the end of the file free and
// those inside it used; other maps leave new bits clear. A free-space map
// simply does not list a page it cannot cover (the page is then not offered
// for new rows, which is harmless). An inline map whose row cannot grow on
// its page is turned into the reference form (MakeReference) by its writer.
// Store writes the changed row (and bitmap pages) through a JetPageStore;
// when the row cannot grow on its page, or a reference map lacks the bitmap
// page a change needs, it throws Refused / Unsupported and the store is left
// to be discarded. One thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "data/jet/pages/JetPagesDataPage.h"
#include "data/jet/pages/JetPagesSource.h"

namespace data::jet {

class UsageMap {
 public:
  enum class Role { Global, Owned, FreeSpace };

  // Reads the map row (and bitmap pages). `filePages` is the page count of the
  // file before the change: where the global map grows, pages from there on
  // are free. Throws Corrupt for a pointer to no row or an unknown map type.
  static UsageMap Read(JetPageSource& pages, JetRowAddress where, Role role, std::uint32_t filePages);
  // The same from the map row's bytes, read already; `where` names it.
  static UsageMap FromRow(JetPageSource& pages, JetRowAddress where, std::string_view row, Role role,
                          std::uint32_t filePages);

  JetRowAddress Where() const { return where_; }
  bool IsReference() const { return reference_; }
  bool Contains(std::uint32_t page) const;
  // The pages whose bit is set, ascending.
  std::vector<std::uint32_t> Pages() const;
  // For an inline map: the pages it has bits for, [first, end).
  std::uint32_t FirstCoveredPage() const { return start_; }
  std::uint32_t EndCoveredPage() const;

  // The bitmap pages of a reference map (none for an inline map).
  std::vector<std::uint32_t> BitmapPages() const;

  void Set(std::uint32_t page, bool on);
  bool Changed() const { return changed_; }
  void Store(JetPageStore& store);

  // Whether Store can write this inline map's row where it is (the row grows
  // on its page). A reference map always can.
  bool FitsInline(JetPageSource& pages) const;
  // The bitmap pages the reference form has, enough to cover a file of the
  // format's largest size (2 GiB Jet 4 / ACE, 1 GiB Jet 3).
  size_t ReferenceEntries() const;
  // Turns an inline map into the reference form, every bit kept, its
  // bitmaps on `bitmapPages` (ReferenceEntries() new pages, in order; pages
  // of a global map that lie past the end of the file are free). Store then
  // writes the shorter row and every bitmap page. So a column can own pages
  // anywhere in the file, as Access's own maps do once they outgrow their
  // row.
  void MakeReference(const std::vector<std::uint32_t>& bitmapPages);

 private:
  UsageMap() = default;
  size_t BitsPerBitmapPage() const { return (format_.pageSize - 4) * 8; }

  JetFormat format_;
  Role role_ = Role::Owned;
  JetRowAddress where_;
  std::uint32_t filePages_ = 0;
  bool reference_ = false;
  bool changed_ = false;
  // Made a reference map in this change: its row is still the inline one.
  bool rowStale_ = false;
  // Inline.
  std::uint32_t start_ = 0;
  std::string bits_;
  // Reference: entry k -> bitmap page number (0 = absent), and loaded images.
  std::vector<std::uint32_t> bitmapPages_;
  std::map<size_t, std::string> bitmapImages_;
  std::map<size_t, bool> bitmapChanged_;
};

// The pointer of the global usage map.
inline constexpr JetRowAddress kGlobalUsageMap{kGlobalUsageMapPage, 0};

}  // namespace data::jet
