#include "data/jet/pages/JetPagesLongValue.h"

#include <algorithm>
#include <unordered_set>

#include "data/jet/pages/JetPagesBytes.h"

namespace data::jet {
namespace {

std::string Where(JetRowAddress p) { return "long value row " + std::to_string(p.page) + ":" + std::to_string(p.row); }

// Which numbers a walk has met: four bytes each while they come in
// ascending order (as the chains of a value laid out on consecutive pages
// do), a hash set for those that come after the first step back.
class SeenNumbers {
 public:
  // True when `n` is new.
  bool Insert(std::uint32_t n) {
    if (rest_.empty() && (ascending_.empty() || n > ascending_.back())) {
      ascending_.push_back(n);
      return true;
    }
    if (std::binary_search(ascending_.begin(), ascending_.end(), n)) return false;
    return rest_.insert(n).second;
  }

 private:
  std::vector<std::uint32_t> ascending_;
  std::unordered_set<std::uint32_t> rest_;
};

// The pages of a JetPageSource, noting each page the value occupies. When
// the value's bytes are not wanted only what the walk looks at is read: the
// header, the row offsets and the link of a page's one live row (a full
// chunk's page: a few dozen bytes of it); a page with several live rows is
// read whole. The image keeps the page's size, its other bytes left over from
// earlier pages: the walk hands them to a caller that drops them.
class SourcePages : public JetLongValueSource {
 public:
  SourcePages(JetPageSource& pages, JetLongValue& value, bool wantBytes)
      : pages_(pages), value_(value), wantBytes_(wantBytes) {}
  std::uint32_t PageCount() const override { return pages_.PageCount(); }
  std::uint32_t PageSize() const override { return pages_.Format().pageSize; }
  Page LongValuePage(std::uint32_t page) override {
    if (wantBytes_) {
      image_ = pages_.ReadPage(page);
      ReadPageLayout(pages_.Format(), image_, page, layout_);
    } else {
      ReadRowsOnly(page);
    }
    if (seen_.Insert(page) && layout_.type == kPageData && layout_.owner == kLongValueOwner) {
      std::uint16_t live = 0;
      for (const auto& x : layout_.rows) live += x.flags == 0 ? 1 : 0;
      value_.pages.push_back({page, static_cast<std::uint16_t>(layout_.rows.size()), live});
    }
    return {image_, &layout_};
  }
  [[noreturn]] void Corrupt(const std::string& detail) override { ThrowCorrupt(detail); }

 private:
  // Enough for the header, a few row offsets and a full chunk's link.
  static constexpr size_t kHeadBytes = 64;

  void ReadRowsOnly(std::uint32_t page) {
    const JetFormat& f = pages_.Format();
    const size_t ps = f.pageSize;
    image_.resize(ps);
    size_t have = ReadStart(page, kHeadBytes);
    const size_t table = f.RowTablePos() + 2 * size_t{Get16(image_, f.RowCountPos())};
    if (table > have) have = ReadStart(page, table);
    ReadPageLayout(f, image_, page, layout_);
    const JetRowExtent* lone = nullptr;
    size_t live = 0;
    for (const auto& r : layout_.rows) {
      if (r.flags != 0) continue;
      ++live;
      lone = &r;
    }
    if (live > 1) {
      image_ = pages_.ReadPage(page);
    } else if (lone && size_t{lone->start} + 4 > have) {
      ReadStart(page, size_t{lone->start} + 4);
    }
  }

  // Reads the first `n` bytes (at most the page) into the image; returns how
  // many it holds now.
  size_t ReadStart(std::uint32_t page, size_t n) {
    const std::string start = pages_.ReadPageStart(page, std::min(n, image_.size()));
    image_.replace(0, start.size(), start);
    return start.size();
  }

  JetPageSource& pages_;
  JetLongValue& value_;
  bool wantBytes_;
  std::string image_;
  JetPageLayout layout_;
  SeenNumbers seen_;
};

// The row a pointer names, on a long-value page, checked.
std::string_view LiveRow(JetLongValueSource& source, JetRowAddress p) {
  if (p.page < 3 || p.page >= source.PageCount()) source.Corrupt(Where(p) + ": page out of the file");
  const JetLongValueSource::Page page = source.LongValuePage(p.page);
  const JetPageLayout& layout = *page.layout;
  if (layout.type != kPageData || layout.owner != kLongValueOwner) source.Corrupt(Where(p) + ": not a long-value page");
  if (p.row >= layout.rows.size()) source.Corrupt(Where(p) + ": no such row");
  const JetRowExtent& r = layout.rows[p.row];
  if (r.flags != 0) source.Corrupt(Where(p) + ": row is deleted or flagged");
  return page.image.substr(r.start, r.length);
}

}  // namespace

JetLongValueHeader JetLongValueHeader::Parse(std::string_view slot) {
  if (slot.size() < kLongValueHeaderSize) ThrowCorrupt("long value header shorter than 12 bytes");
  JetLongValueHeader h;
  const std::uint32_t word = Get32(slot, 0);
  h.length = word & 0x3FFFFFFF;
  const std::uint8_t kind = static_cast<std::uint8_t>((word >> 24) & 0xC0);
  h.kind = static_cast<JetLongValueKind>(kind);
  if (kind == 0xC0) ThrowCorrupt("long value header of unknown kind");
  h.first = JetRowAddress::FromStored(Get32(slot, 4));
  h.extra = Get32(slot, 8);
  return h;
}

std::string JetLongValueHeader::Serialize() const {
  std::string out(kLongValueHeaderSize, '\0');
  Put32(out, 0, (length & 0x3FFFFFFF) | (static_cast<std::uint32_t>(kind) << 24));
  Put32(out, 4, first.Stored());
  Put32(out, 8, extra);
  return out;
}

JetLongValueHeader WalkLongValue(JetLongValueSource& source, std::string_view slot,
                                 const std::function<void(JetRowAddress, std::string_view)>& chunk) {
  if (slot.size() < kLongValueHeaderSize) {
    source.Corrupt("long value field of " + std::to_string(slot.size()) + " bytes");
  }
  const std::uint32_t word = Get32(slot, 0);
  if (((word >> 24) & 0xC0) == 0xC0) source.Corrupt("long value header of unknown kind");
  const JetLongValueHeader h = JetLongValueHeader::Parse(slot);
  if (h.kind == JetLongValueKind::Inline) {
    if (slot.size() != kLongValueHeaderSize + h.length) {
      source.Corrupt("inline long value of " + std::to_string(h.length) + " bytes in a slot of " +
                     std::to_string(slot.size()));
    }
    return h;
  }
  if (slot.size() != kLongValueHeaderSize) source.Corrupt("long value slot longer than its header");
  // Every byte of a value stored outside the row is on some page of the file.
  if (std::uint64_t{h.length} > std::uint64_t{source.PageCount()} * source.PageSize()) {
    source.Corrupt("long value declares " + std::to_string(h.length) + " bytes, more than the file holds");
  }
  if (h.kind == JetLongValueKind::SingleRow) {
    const std::string_view r = LiveRow(source, h.first);
    if (r.size() < h.length) {
      source.Corrupt(Where(h.first) + ": row of " + std::to_string(r.size()) + " bytes holds less than the value (" +
                     std::to_string(h.length) + ")");
    }
    chunk(h.first, r.substr(0, h.length));
    return h;
  }
  SeenNumbers seen;
  JetRowAddress p = h.first;
  size_t collected = 0;
  while (collected < h.length) {
    if (p.page == 0) {
      source.Corrupt("long value chain ends after " + std::to_string(collected) + " of " +
                     std::to_string(h.length) + " bytes");
    }
    if (!seen.Insert(p.Stored())) source.Corrupt(Where(p) + ": long value chain comes back to this row");
    const std::string_view r = LiveRow(source, p);
    if (r.size() <= 4) source.Corrupt(Where(p) + ": chain row holds no data");
    const JetRowAddress next = JetRowAddress::FromStored(Get32(r, 0));
    std::string_view data = r.substr(4);
    const size_t want = h.length - collected;
    if (data.size() > want) {
      // The declared length ends inside this chunk: it must be the last.
      if (next.Stored() != 0) source.Corrupt(Where(p) + ": long value chain runs past its declared length");
      data = data.substr(0, want);
    }
    chunk(p, data);
    collected += data.size();
    p = next;
  }
  if (p.Stored() != 0) source.Corrupt("long value chain runs past its declared length");
  return h;
}

JetLongValue ReadLongValue(JetPageSource& pages, std::string_view slot, bool wantBytes) {
  JetLongValue v;
  SourcePages source(pages, v, wantBytes);
  if (wantBytes && slot.size() >= kLongValueHeaderSize) {
    v.bytes.reserve(std::min<std::uint64_t>(Get32(slot, 0) & 0x3FFFFFFF,
                                            std::uint64_t{pages.PageCount()} * pages.Format().pageSize));
  }
  const JetLongValueHeader h = WalkLongValue(source, slot, [&](JetRowAddress row, std::string_view bytes) {
    v.rows.push_back(row);
    if (wantBytes) v.bytes.append(bytes);
  });
  if (h.kind == JetLongValueKind::Inline && wantBytes) v.bytes = std::string(slot.substr(kLongValueHeaderSize));
  return v;
}

}  // namespace data::jet
