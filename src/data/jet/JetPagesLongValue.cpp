#include "data/jet/JetPagesLongValue.h"

#include <unordered_set>

#include "data/jet/JetPagesBytes.h"

namespace data::jet::writer {
namespace {

std::string Where(JetRowPointer p) { return "long value row " + std::to_string(p.page) + ":" + std::to_string(p.row); }

// The row a pointer names, on a long-value page, checked; `image` holds the
// page for the returned view.
std::string_view FetchRow(JetPageSource& pages, JetRowPointer p, std::string& image, JetLongValue& v,
                          std::unordered_set<std::uint32_t>& seenPages) {
  if (p.page < 3 || p.page >= pages.PageCount()) ThrowCorrupt(Where(p) + ": page out of the file");
  image = pages.ReadPage(p.page);
  const JetPageLayout layout = ReadPageLayout(pages.Format(), image, p.page);
  if (layout.type != kPageData || layout.owner != kLongValueOwner) ThrowCorrupt(Where(p) + ": not a long-value page");
  if (p.row >= layout.rows.size()) ThrowCorrupt(Where(p) + ": no such row");
  const JetRowExtent& r = layout.rows[p.row];
  if (r.flags != 0) ThrowCorrupt(Where(p) + ": row is deleted or flagged");
  if (seenPages.insert(p.page).second) {
    size_t live = 0;
    for (const auto& x : layout.rows) live += x.flags == 0 ? 1 : 0;
    v.pages.push_back({p.page, layout.rows.size(), live});
  }
  return std::string_view(image).substr(r.start, r.length);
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
  h.first = JetRowPointer::FromStored(Get32(slot, 4));
  h.extra = Get32(slot, 8);
  if (h.kind == JetLongValueKind::Inline) {
    if (slot.size() != kLongValueHeaderSize + h.length) ThrowCorrupt("inline long value does not fill its slot");
  } else if (slot.size() != kLongValueHeaderSize) {
    ThrowCorrupt("long value slot longer than its header");
  }
  return h;
}

std::string JetLongValueHeader::Serialize() const {
  std::string out(kLongValueHeaderSize, '\0');
  Put32(out, 0, (length & 0x3FFFFFFF) | (static_cast<std::uint32_t>(kind) << 24));
  Put32(out, 4, first.Stored());
  Put32(out, 8, extra);
  return out;
}

JetLongValue ReadLongValue(JetPageSource& pages, std::string_view slot, bool wantBytes) {
  const JetLongValueHeader h = JetLongValueHeader::Parse(slot);
  JetLongValue v;
  if (h.kind == JetLongValueKind::Inline) {
    if (wantBytes) v.bytes = std::string(slot.substr(kLongValueHeaderSize));
    return v;
  }
  std::string image;
  std::unordered_set<std::uint32_t> seenPages;
  if (h.kind == JetLongValueKind::SingleRow) {
    std::string_view r = FetchRow(pages, h.first, image, v, seenPages);
    if (r.size() < h.length) ThrowCorrupt(Where(h.first) + ": row shorter than the value");
    v.rows.push_back(h.first);
    if (wantBytes) v.bytes = std::string(r.substr(0, h.length));
    return v;
  }
  std::unordered_set<std::uint32_t> seen;
  JetRowPointer p = h.first;
  size_t collected = 0;
  if (wantBytes) v.bytes.reserve(h.length);
  while (collected < h.length) {
    if (p.page == 0) ThrowCorrupt("long value chain ends before its length");
    if (!seen.insert(p.Stored()).second) ThrowCorrupt(Where(p) + ": long value chain loops");
    std::string_view r = FetchRow(pages, p, image, v, seenPages);
    if (r.size() < 4) ThrowCorrupt(Where(p) + ": chain row shorter than its link");
    v.rows.push_back(p);
    const size_t take = std::min<size_t>(r.size() - 4, h.length - collected);
    if (take == 0) ThrowCorrupt(Where(p) + ": empty chain row");
    if (wantBytes) v.bytes.append(r.substr(4, take));
    collected += take;
    p = JetRowPointer::FromStored(Get32(r, 0));
  }
  return v;
}

}  // namespace data::jet::writer
