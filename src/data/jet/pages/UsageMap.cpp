/*
 * Loads a page bitmap from a data-page row, tests and changes single bits in memory, and writes
 * the result back through a page store. Read checks the row and FromRow decodes it; reference_
 * then decides which fields the other methods use: start_ and bits_, or bitmapPages_ with the
 * images loaded for them. Set notes what it touched in changed_ and bitmapChanged_, which Store
 * goes by. After changing an inline map a caller can ask FitsInline and, on false, hand
 * ReferenceEntries() pages to MakeReference before calling Store.
 */
#include "data/jet/pages/UsageMap.h"

#include <algorithm>

#include "base/Exception.h"
#include "data/jet/pages/JetPagesBytes.h"

namespace data::jet {
namespace {

std::string MapName(JetRowAddress p) {
  return "usage map at page " + std::to_string(p.page) + " row " + std::to_string(p.row);
}

[[noreturn]] void ThrowMapFull(const std::string& detail) {
  ThrowRefused("写入此值需要的页数超出了数据库文件的页用量表能记录的范围，文件未作修改（可先用 Access 压缩并修复数据库，或换用较小的内容）",
               detail);
}

// Inline maps grow in steps of 64 pages (8 bitmap bytes).
constexpr std::uint32_t kGrowthStep = 64;

}  // namespace

UsageMap UsageMap::Read(JetPageSource& pages, JetRowAddress where, Role role, std::uint32_t filePages) {
  if (where.page == 0 || where.page >= pages.PageCount()) ThrowCorrupt(MapName(where) + ": page out of the file");
  JetDataPage page = JetDataPage::Parse(pages.Format(), pages.ReadPage(where.page), where.page);
  if (!page.HasRow(where.row)) ThrowCorrupt(MapName(where) + ": no such row");
  const JetDataRow& row = page.Row(where.row);
  if (row.IsDeleted() || row.bytes.size() < 1) ThrowCorrupt(MapName(where) + ": deleted or empty row");
  return FromRow(pages, where, row.bytes, role, filePages);
}

UsageMap UsageMap::FromRow(JetPageSource& pages, JetRowAddress where, std::string_view b, Role role,
                           std::uint32_t filePages) {
  UsageMap m;
  m.format_ = pages.Format();
  m.role_ = role;
  m.where_ = where;
  m.filePages_ = filePages;
  if (b.empty()) ThrowCorrupt(MapName(where) + ": empty row");
  if (Get8(b, 0) == 0x00) {
    // Five bytes are the type byte and the 32-bit first page; a row of exactly five is accepted
    // and covers no pages yet.
    if (b.size() < 5) ThrowCorrupt(MapName(where) + ": inline map too short");
    m.start_ = Get32(b, 1);
    m.bits_ = std::string(b.substr(5));
  } else if (Get8(b, 0) == 0x01) {
    m.reference_ = true;
    // Trailing bytes too few for a whole entry are ignored: a 69-byte row gives (69 - 1) / 4 = 17
    // entries.
    for (size_t pos = 1; pos + 4 <= b.size(); pos += 4) m.bitmapPages_.push_back(Get32(b, pos));
    for (size_t k = 0; k < m.bitmapPages_.size(); ++k) {
      const std::uint32_t bp = m.bitmapPages_[k];
      // An absent entry keeps its index k but gets no image, so Contains answers false for its
      // whole range and Set finds nothing to change there.
      if (IsNoBitmapPage(bp)) continue;
      if (bp >= pages.PageCount()) ThrowCorrupt(MapName(where) + ": bitmap page out of the file");
      std::string image = pages.ReadPage(bp);
      if (Get8(image, 0) != kPageUsageBitmap) ThrowCorrupt(MapName(where) + ": bitmap page is not of type 5");
      m.bitmapImages_[k] = std::move(image);
    }
  } else {
    ThrowCorrupt(MapName(where) + ": unknown map type " + std::to_string(Get8(b, 0)));
  }
  return m;
}

std::uint32_t UsageMap::EndCoveredPage() const {
  if (reference_) return static_cast<std::uint32_t>(bitmapPages_.size() * BitsPerBitmapPage());
  return start_ + static_cast<std::uint32_t>(bits_.size() * 8);
}

bool UsageMap::Contains(std::uint32_t page) const {
  if (reference_) {
    const size_t k = page / BitsPerBitmapPage();
    auto it = bitmapImages_.find(k);
    if (it == bitmapImages_.end()) return false;
    const size_t bit = page % BitsPerBitmapPage();
    // Bits run from the lowest up, after the page's 4-byte header. With 4096-byte pages an image
    // holds 32736 bits, so page 40000 is entry 1, bit 7264: byte 4 + 908, bit 0.
    return (Get8(it->second, 4 + bit / 8) >> (bit % 8)) & 1;
  }
  if (page < start_ || page >= EndCoveredPage()) return false;
  const size_t bit = page - start_;
  return (Get8(bits_, bit / 8) >> (bit % 8)) & 1;
}

std::vector<std::uint32_t> UsageMap::Pages() const {
  std::vector<std::uint32_t> out;
  if (reference_) {
    // The map is ordered by k, and bytes and bits are walked upwards, which makes the result
    // ascending.
    for (const auto& [k, image] : bitmapImages_) {
      for (size_t i = 4; i < image.size(); ++i) {
        const std::uint8_t byte = Get8(image, i);
        if (byte == 0) continue;
        for (int bit = 0; bit < 8; ++bit) {
          if ((byte >> bit) & 1) out.push_back(static_cast<std::uint32_t>(k * BitsPerBitmapPage() + (i - 4) * 8 + bit));
        }
      }
    }
    return out;
  }
  for (size_t i = 0; i < bits_.size(); ++i) {
    const std::uint8_t byte = Get8(bits_, i);
    if (byte == 0) continue;
    for (int bit = 0; bit < 8; ++bit) {
      if ((byte >> bit) & 1) out.push_back(start_ + static_cast<std::uint32_t>(i * 8 + bit));
    }
  }
  return out;
}

std::vector<std::uint32_t> UsageMap::BitmapPages() const {
  std::vector<std::uint32_t> out;
  for (std::uint32_t p : bitmapPages_) {
    if (!IsNoBitmapPage(p)) out.push_back(p);
  }
  return out;
}

void UsageMap::Set(std::uint32_t page, bool on) {
  if (reference_) {
    const size_t k = page / BitsPerBitmapPage();
    auto it = bitmapImages_.find(k);
    if (it == bitmapImages_.end()) {
      // A free-space map does not list what it cannot cover, an owned map
      // need not drop what it does not list; anything else needs a bitmap
      // page this writer does not create.
      if (role_ == Role::FreeSpace || (role_ == Role::Owned && !on)) return;
      ThrowUnsupported("数据库文件的页用量表需要新的位图页，暂不支持在此文件中写入",
                       MapName(where_) + ": no bitmap page for page " + std::to_string(page));
    }
    // Returning before bitmapChanged_ is touched keeps an unchanged bitmap page out of Store's
    // writes.
    if (Contains(page) == on) return;
    const size_t bit = page % BitsPerBitmapPage();
    std::uint8_t byte = Get8(it->second, 4 + bit / 8);
    byte = on ? static_cast<std::uint8_t>(byte | (1u << (bit % 8))) : static_cast<std::uint8_t>(byte & ~(1u << (bit % 8)));
    Put8(it->second, 4 + bit / 8, byte);
    bitmapChanged_[k] = true;
    changed_ = true;
    return;
  }
  if (page < start_ || page >= EndCoveredPage()) {
    if (role_ == Role::FreeSpace) return;
    if (role_ == Role::Owned && !on) return;
    // Only a global map, or an owned map gaining a page, gets this far. Growth adds bytes at the
    // end while start_ stays fixed, so an earlier page has no place.
    if (page < start_) {
      ThrowUnsupported("数据库文件的页用量表不能记录此页，暂不支持在此文件中写入",
                       MapName(where_) + ": page " + std::to_string(page) + " lies before the map's first page");
    }
    const std::uint32_t oldEnd = EndCoveredPage();
    // Rounds up to whole steps counted from start_. With start_ 0, page 130 gives (131 + 63) / 64
    // * 64 = 192, a 24-byte bitmap. The result is always above page, which is at or past the old
    // end, so the resize never cuts bits off.
    const std::uint32_t newEnd = ((page + 1 - start_ + kGrowthStep - 1) / kGrowthStep) * kGrowthStep + start_;
    bits_.resize((newEnd - start_) / 8, '\0');
    if (role_ == Role::Global) {
      // If the map ended at 128 and the file had 131 pages, growing to 192 sets bits 131 to 191
      // and leaves 128 to 130 clear, meaning used.
      for (std::uint32_t p = std::max(oldEnd, filePages_); p < newEnd; ++p) {
        const size_t bit = p - start_;
        Put8(bits_, bit / 8, Get8(bits_, bit / 8) | (1u << (bit % 8)));
      }
    }
    // Must be set here as well: the growth may already have given the page its wanted bit, and the
    // return below would then lose the longer bitmap.
    changed_ = true;
  }
  if (Contains(page) == on) return;
  const size_t bit = page - start_;
  std::uint8_t byte = Get8(bits_, bit / 8);
  byte = on ? static_cast<std::uint8_t>(byte | (1u << (bit % 8))) : static_cast<std::uint8_t>(byte & ~(1u << (bit % 8)));
  Put8(bits_, bit / 8, byte);
  changed_ = true;
}

bool UsageMap::FitsInline(JetPageSource& pages) const {
  // Store writes nothing for an unchanged map and does not lengthen the row of a reference map
  // loaded as one, so neither needs a look at the page.
  if (reference_ || !changed_) return true;
  JetDataPage page = JetDataPage::Parse(format_, pages.ReadPage(where_.page), where_.page);
  const size_t now = page.Row(where_.row).bytes.size();
  const size_t needed = 5 + bits_.size();
  // Only the growth has to fit: a row going from 69 to 77 bytes needs 8 free bytes. The first test
  // also keeps the unsigned subtraction from wrapping.
  return needed <= now || page.FreeSpace() >= needed - now;
}

size_t UsageMap::ReferenceEntries() const {
  const std::uint64_t largestFile = format_.jet3 ? (std::uint64_t{1} << 30) : (std::uint64_t{2} << 30);
  const std::uint64_t pages = largestFile / format_.pageSize;
  // Rounds up so that a partly used last bitmap page counts. With 4096-byte pages, 2 GiB is 524288
  // pages, and at 32736 bits each that takes 17 entries.
  return static_cast<size_t>((pages + BitsPerBitmapPage() - 1) / BitsPerBitmapPage());
}

void UsageMap::MakeReference(const std::vector<std::uint32_t>& bitmapPages) {
  if (reference_) ThrowCorrupt(MapName(where_) + ": already a reference map");
  if (bitmapPages.size() != ReferenceEntries()) ThrowCorrupt(MapName(where_) + ": wrong number of bitmap pages");
  // The set pages and the old end must be taken before reference_ flips, because Pages and
  // EndCoveredPage choose their fields by it.
  const std::vector<std::uint32_t> used = Pages();
  const std::uint32_t end = EndCoveredPage();
  reference_ = true;
  rowStale_ = true;
  bitmapPages_ = bitmapPages;
  for (size_t k = 0; k < bitmapPages_.size(); ++k) {
    // Each bitmap starts all clear and is marked changed even if no bit gets set, so Store writes
    // every page that the new row will name.
    std::string image(format_.pageSize, '\0');
    Put8(image, 0, kPageUsageBitmap);
    Put8(image, 1, 0x01);
    bitmapImages_[k] = std::move(image);
    bitmapChanged_[k] = true;
  }
  start_ = 0;
  bits_.clear();
  // With reference_ now true, Set works on the new images, which must therefore all exist before
  // this loop.
  for (std::uint32_t p : used) Set(p, true);
  if (role_ == Role::Global) {
    // As the inline map grew: what lies past the file is free.
    const std::uint64_t covered = static_cast<std::uint64_t>(bitmapPages_.size()) * BitsPerBitmapPage();
    // Pages below the old end keep the bits just copied. With an old end of 512 and a 600-page
    // file, 512 to 599 stay clear, meaning used, and setting starts at 600.
    for (std::uint64_t p = std::max<std::uint64_t>(end, filePages_); p < covered; ++p) {
      Set(static_cast<std::uint32_t>(p), true);
    }
  }
  changed_ = true;
}

void UsageMap::Store(JetPageStore& store) {
  if (!changed_) return;
  if (reference_) {
    for (const auto& [k, changed] : bitmapChanged_) {
      if (changed) store.WritePage(bitmapPages_[k], bitmapImages_[k]);
    }
    // A map loaded in reference form already has the right entries in its row, so only a converted
    // one rewrites it, as a type byte and four bytes per entry.
    if (rowStale_) {
      JetDataPage page = JetDataPage::Parse(format_, store.ReadPage(where_.page), where_.page);
      const JetDataRow& old = page.Row(where_.row);
      std::string row(1, '\x01');
      for (std::uint32_t bp : bitmapPages_) Append32(row, bp);
      if (row.size() > old.bytes.size() && page.FreeSpace() < row.size() - old.bytes.size()) {
        ThrowMapFull(MapName(where_) + ": no room on its page for the reference map's row");
      }
      page.ReplaceRow(where_.row, std::move(row), old.flags);
      store.WritePage(where_.page, page.Serialize());
      rowStale_ = false;
    }
    return;
  }
  // The row is replaced in the page as the store returns it now, not as it was when the map was
  // read, and keeps its old flags.
  JetDataPage page = JetDataPage::Parse(format_, store.ReadPage(where_.page), where_.page);
  const JetDataRow& old = page.Row(where_.row);
  std::string row(5, '\0');
  Put8(row, 0, 0x00);
  Put32(row, 1, start_);
  row += bits_;
  if (row.size() > old.bytes.size() && page.FreeSpace() < row.size() - old.bytes.size()) {
    ThrowMapFull(MapName(where_) + ": no room on its page to grow the map to " + std::to_string(row.size()) + " bytes");
  }
  page.ReplaceRow(where_.row, std::move(row), old.flags);
  store.WritePage(where_.page, page.Serialize());
}

}  // namespace data::jet
