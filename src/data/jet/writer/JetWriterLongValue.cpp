#include "data/jet/writer/JetWriterLongValue.h"

#include <algorithm>

#include "data/jet/pages/JetPagesBytes.h"
#include "data/jet/pages/JetPagesLongValue.h"

namespace data::jet::writer {
namespace {

void NoteRoom(UsageMap* freeMap, const JetDataPage& page) {
  if (freeMap) freeMap->Set(page.Number(), page.CanAddRow(kFreeMapMinimumRoom));
}

std::string Link(JetRowAddress next) {
  std::string s(4, '\0');
  Put32(s, 0, next.Stored());
  return s;
}

}  // namespace

JetRowAddress PlaceRow(JetWriterTransaction& tx, JetWriterSpace& space, UsageMap& owned, UsageMap* freeMap,
                       std::uint32_t owner, std::string bytes, std::uint16_t flags,
                       const AvoidPages& avoidPages) {
  const JetFormat& f = tx.Format();
  if (freeMap) {
    for (std::uint32_t pn : freeMap->Pages()) {
      if (pn < 3 || pn >= tx.PageCount() || !owned.Contains(pn)) continue;
      if (std::binary_search(avoidPages.begin(), avoidPages.end(), pn)) continue;
      std::string image = tx.ReadPage(pn);
      if (Get8(image, 0) != kPageData || Get32(image, 4) != owner) continue;
      JetDataPage page = JetDataPage::Parse(f, std::move(image), pn);
      if (!page.CanAddRow(bytes.size())) continue;
      const size_t row = page.AddRow(std::move(bytes), flags);
      NoteRoom(freeMap, page);
      // A long-value row or a moved row is reached only through a pointer
      // written later; a plain table row is seen by a scan at once.
      if (owner == kLongValueOwner || (flags & kRowOverflow) != 0) {
        tx.WriteFreshPage(pn, page.Serialize());
      } else {
        tx.WritePage(pn, page.Serialize());
      }
      return {pn, static_cast<std::uint8_t>(row)};
    }
  }
  const std::uint32_t pn = space.TakePage();
  JetDataPage page = JetDataPage::Create(f, owner, pn);
  const size_t row = page.AddRow(std::move(bytes), flags);
  owned.Set(pn, true);
  NoteRoom(freeMap, page);
  tx.WritePage(pn, page.Serialize());
  return {pn, static_cast<std::uint8_t>(row)};
}

std::string StoreLongValue(JetWriterTransaction& tx, JetWriterSpace& space, const JetColumnMaps& maps,
                           const base::ByteSource& value, const AvoidPages& avoidPages) {
  const JetFormat& f = tx.Format();
  const std::uint64_t size = value.Size();
  if (size > 0x3FFFFFFF) ThrowRefused("值太大，Access 无法保存超过 1 GB 的长值");
  UsageMap& owned = space.Map(maps.owned, UsageMap::Role::Owned);
  UsageMap* freeMap = maps.hasFree ? &space.Map(maps.free, UsageMap::Role::FreeSpace) : nullptr;
  JetLongValueHeader h;
  h.length = static_cast<std::uint32_t>(size);
  if (size == 0) {
    h.kind = JetLongValueKind::Inline;
    return h.Serialize();
  }
  const size_t chunk = f.ChunkDataSize();
  if (size <= chunk) {
    std::string row(static_cast<size_t>(size), '\0');
    value.ReadAt(0, row.data(), row.size());
    h.kind = JetLongValueKind::SingleRow;
    h.first = PlaceRow(tx, space, owned, freeMap, kLongValueOwner, std::move(row), 0, avoidPages);
    return h.Serialize();
  }
  // A chain: full chunks on new pages (in ascending order), then the rest.
  // Only the rest is read here; the full chunks are read from the source
  // while the transaction writes them.
  const size_t full = static_cast<size_t>(size / chunk);
  const size_t rest = static_cast<size_t>(size % chunk);
  std::vector<std::uint32_t> pages(full);
  for (auto& p : pages) p = space.TakePage();
  JetRowAddress last{0, 0};
  if (rest > 0) {
    std::string row = Link(last);
    row.resize(4 + rest);
    value.ReadAt(std::uint64_t{full} * chunk, row.data() + 4, rest);
    last = PlaceRow(tx, space, owned, freeMap, kLongValueOwner, std::move(row), 0, avoidPages);
  }
  // A full chunk leaves a page no room for another row: not in the
  // free-space map.
  for (std::uint32_t p : pages) {
    owned.Set(p, true);
    if (freeMap) freeMap->Set(p, false);
  }
  const std::uint32_t firstPage = pages.front();
  auto head = [f, last, chunk](const std::vector<std::uint32_t>& chain, size_t i) {
    const JetRowAddress next = i + 1 < chain.size() ? JetRowAddress{chain[i + 1], 0} : last;
    return SingleRowPageHead(f, kLongValueOwner, Link(next), chunk);
  };
  tx.WriteFreshPagesFrom(std::move(pages), value, 0, chunk, std::move(head));
  h.kind = JetLongValueKind::Chain;
  h.first = {firstPage, 0};
  return h.Serialize();
}

void DeleteLongValue(JetWriterTransaction& tx, JetWriterSpace& space, const JetColumnMaps& maps,
                     const JetLongValue& old) {
  if (old.rows.empty()) return;
  const JetFormat& f = tx.Format();
  UsageMap& owned = space.Map(maps.owned, UsageMap::Role::Owned);
  UsageMap* freeMap = maps.hasFree ? &space.Map(maps.free, UsageMap::Role::FreeSpace) : nullptr;
  // The rows by page, and each page's use as the walk found it, sorted
  // (a few bytes a page: a value may span hundreds of thousands).
  std::vector<JetRowAddress> rows = old.rows;
  std::sort(rows.begin(), rows.end(),
            [](JetRowAddress a, JetRowAddress b) { return a.page != b.page ? a.page < b.page : a.row < b.row; });
  std::vector<JetLongValue::PageUse> uses = old.pages;
  std::sort(uses.begin(), uses.end(), [](const auto& a, const auto& b) { return a.page < b.page; });
  std::vector<std::uint8_t> list;
  for (size_t i = 0; i < rows.size();) {
    const std::uint32_t pn = rows[i].page;
    list.clear();
    for (; i < rows.size() && rows[i].page == pn; ++i) list.push_back(rows[i].row);
    if (!owned.Contains(pn)) {
      ThrowCorrupt("page " + std::to_string(pn) + " holds a long value but is not the column's");
    }
    // A page whose every live row is the old value's is released without
    // being read again (the chain was walked and checked in this change, and
    // nothing else has touched the page since).
    auto use =
        std::lower_bound(uses.begin(), uses.end(), pn, [](const auto& u, std::uint32_t p) { return u.page < p; });
    if (use != uses.end() && use->page == pn && use->liveRows == list.size() && !tx.IsChanged(pn)) {
      owned.Set(pn, false);
      if (freeMap) freeMap->Set(pn, false);
      space.ReleasePage(pn);
      tx.WriteAfterCommit(pn, EmptiedPageHeader(f, use->rowCount));
      continue;
    }
    JetDataPage page = JetDataPage::Parse(f, tx.ReadPage(pn), pn);
    if (page.Type() != kPageData || !page.IsLongValuePage()) {
      ThrowCorrupt("page " + std::to_string(pn) + " is not a long-value page");
    }
    for (std::uint8_t r : list) {
      if (!page.HasRow(r) || page.Row(r).flags != 0) {
        ThrowCorrupt("long value row " + std::to_string(pn) + ":" + std::to_string(r) + " is missing");
      }
      page.DeleteRow(r);
    }
    if (page.AllRowsDeleted()) {
      owned.Set(pn, false);
      if (freeMap) freeMap->Set(pn, false);
      space.ReleasePage(pn);
      tx.WriteAfterCommit(pn, EmptiedPageHeader(f, page.RowCount()));
    } else {
      NoteRoom(freeMap, page);
      tx.WriteReleasePage(pn, page.Serialize());
    }
  }
}

}  // namespace data::jet::writer
