#include "data/jet/writer/JetWriterSpace.h"

#include "data/jet/pages/JetPagesBytes.h"

namespace data::jet::writer {

JetWriterSpace::JetWriterSpace(JetWriterTransaction& tx, const std::vector<JetTableDef>& tables) : tx_(tx) {
  const std::uint32_t filePages = tx.OriginalPageCount();
  global_ = std::make_unique<UsageMap>(UsageMap::Read(tx, kGlobalUsageMap, UsageMap::Role::Global, filePages));

  // A bit a page of the file (a map may list pages past it: never free).
  std::vector<bool> claimed(filePages, false);
  auto claim = [&](std::uint32_t p) {
    if (p < filePages) claimed[p] = true;
  };
  for (std::uint32_t p : {0u, 1u, 2u}) claim(p);
  auto claimMap = [&](JetRowAddress where, UsageMap::Role role, bool optional) {
    if (optional && where.Stored() == 0) return;
    claim(where.page);
    UsageMap& m = Map(where, role);
    for (std::uint32_t p : m.Pages()) claim(p);
    for (std::uint32_t p : m.BitmapPages()) claim(p);
  };
  for (const auto& t : tables) {
    for (std::uint32_t p : t.pages) claim(p);
    claimMap(t.ownedMap, UsageMap::Role::Owned, false);
    claimMap(t.freeMap, UsageMap::Role::FreeSpace, true);
    for (const auto& cm : t.columnMaps) {
      claimMap(cm.owned, UsageMap::Role::Owned, false);
      if (cm.hasFree) claimMap(cm.free, UsageMap::Role::FreeSpace, false);
    }
  }
  for (std::uint32_t p : global_->BitmapPages()) claim(p);
  for (std::uint32_t p : global_->Pages()) {
    if (p >= 3 && p < filePages && !claimed[p]) free_.push_back(p);
  }
}

UsageMap& JetWriterSpace::Map(JetRowAddress where, UsageMap::Role role) {
  auto it = maps_.find(where.Stored());
  if (it != maps_.end()) return *it->second;
  auto m = std::make_unique<UsageMap>(UsageMap::Read(tx_, where, role, tx_.OriginalPageCount()));
  UsageMap& ref = *m;
  maps_.emplace(where.Stored(), std::move(m));
  return ref;
}

std::uint32_t JetWriterSpace::TakePage() {
  std::uint32_t page = 0;
  if (!free_.empty()) {
    page = free_.front();
    free_.pop_front();
    tx_.MarkUnjournalled(page);
  } else {
    page = tx_.AppendPage();
  }
  global_->Set(page, false);
  return page;
}

void JetWriterSpace::ReleasePage(std::uint32_t page) { global_->Set(page, true); }

void JetWriterSpace::MakeReference(UsageMap& map) {
  // New pages at the end: nothing can have claimed them.
  std::vector<std::uint32_t> pages(map.ReferenceEntries());
  for (auto& p : pages) p = tx_.AppendPage();
  if (&map == global_.get()) map.MakeReference(pages);
  for (std::uint32_t p : pages) global_->Set(p, false);
  if (&map != global_.get()) map.MakeReference(pages);
}

void JetWriterSpace::StoreMaps() {
  // A map whose row cannot grow on its page takes the reference form; the
  // global map goes last, as every other map's bitmap pages are marked in it.
  for (auto& [key, m] : maps_) {
    if (!m->FitsInline(tx_)) MakeReference(*m);
    m->Store(tx_);
  }
  if (!global_->FitsInline(tx_)) MakeReference(*global_);
  global_->Store(tx_);
}

}  // namespace data::jet::writer
