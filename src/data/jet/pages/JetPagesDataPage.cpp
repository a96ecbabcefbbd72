/*
 * Turns the image of a data page into row positions or an editable page object, and turns that
 * object back into an image. ReadPageLayout does the checking: Parse calls it first and then
 * copies each row out, so edits work on the copies and the kept image stays unchanged. FreeSpace
 * is computed from the rows at each call; the adding and growing methods test it, and Serialize
 * packs the rows afresh and writes it to the header. Two helpers build just the leading bytes of a
 * page in the same layout.
 */
#include "data/jet/pages/JetPagesDataPage.h"

#include <algorithm>

#include "data/jet/pages/JetPagesBytes.h"

namespace data::jet {
namespace {

std::string PageName(std::uint32_t n) { return "page " + std::to_string(n); }

}  // namespace

JetPageLayout ReadPageLayout(const JetFormat& format, std::string_view image, std::uint32_t pageNumber) {
  JetPageLayout l;
  ReadPageLayout(format, image, pageNumber, l);
  return l;
}

// Clearing the rows keeps the vector's capacity, so a caller reading many pages with one layout
// saves allocations. After a throw the layout may be half filled and must not be used.
void ReadPageLayout(const JetFormat& format, std::string_view image, std::uint32_t pageNumber, JetPageLayout& l) {
  l.rows.clear();
  const size_t ps = format.pageSize;
  if (image.size() != ps) ThrowCorrupt(PageName(pageNumber) + ": short page image");
  l.type = Get8(image, 0);
  if ((l.type != kPageData && l.type != kPageEmptiedLongValues) || Get8(image, 1) != 0x01) {
    ThrowCorrupt(PageName(pageNumber) + ": not a data page (type " + std::to_string(l.type) + ")");
  }
  l.owner = Get32(image, 4);
  const size_t count = Get16(image, format.RowCountPos());
  const size_t table = format.RowTablePos();
  // Checked before the loop so that reading each offset entry stays inside the image.
  if (table + 2 * count > ps) ThrowCorrupt(PageName(pageNumber) + ": row count past the page");
  size_t prev = ps;
  size_t used = 0;
  l.rows.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const std::uint16_t entry = Get16(image, table + 2 * i);
    const size_t start = entry & 0x1FFF;
    // Rows run downward, so each ends where the one before it starts: in a 4096-byte page, offsets
    // 4000 and 3900 give lengths 96 and 100. An equal offset is a zero-length row and is accepted.
    // The test also keeps the subtraction below from wrapping.
    if (start > prev || start < table + 2 * count) {
      ThrowCorrupt(PageName(pageNumber) + ": row " + std::to_string(i) + " offset out of order");
    }
    l.rows.push_back({static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(prev - start),
                      static_cast<std::uint16_t>(entry & 0xE000)});
    used += prev - start;
    prev = start;
  }
  const size_t stored = Get16(image, 2);
  if (stored != ps - table - 2 * count - used) {
    ThrowCorrupt(PageName(pageNumber) + ": free space " + std::to_string(stored) + " does not match its rows (" +
                 std::to_string(ps - table - 2 * count - used) + ")");
  }
}

std::string SingleRowPageHead(const JetFormat& format, std::uint32_t owner, std::string_view link, size_t bodySize) {
  const size_t ps = format.pageSize;
  const size_t length = link.size() + bodySize;
  const size_t table = format.RowTablePos();
  if (table + 2 + length > ps) ThrowCorrupt("row too long for one page");
  // Offsets are computed for the whole page although the body is left out. With 4096-byte pages, a
  // 4-byte link and a 4000-byte body, the row starts at 92 and the result is 96 bytes long, ending
  // with the link.
  std::string out(ps - bodySize, '\0');
  Put8(out, 0, kPageData);
  Put8(out, 1, 0x01);
  Put16(out, 2, static_cast<std::uint32_t>(ps - table - 2 - length));
  Put32(out, 4, owner);
  Put16(out, format.RowCountPos(), 1);
  Put16(out, table, static_cast<std::uint32_t>(ps - length));
  out.replace(ps - length, link.size(), link);
  return out;
}

std::string EmptiedPageHeader(const JetFormat& format, size_t rowCount) {
  const size_t ps = format.pageSize;
  const size_t table = format.RowTablePos();
  std::string out(table + 2 * rowCount, '\0');
  Put8(out, 0, kPageEmptiedLongValues);
  Put8(out, 1, 0x01);
  Put16(out, 2, static_cast<std::uint32_t>(ps - table - 2 * rowCount));
  Put32(out, 4, kLongValueOwner);
  Put16(out, format.RowCountPos(), static_cast<std::uint32_t>(rowCount));
  // An offset equal to the page size gives a zero-length row at the page end; for 4096 the entry
  // is 0xD000, which reads back as offset 4096 with flags 0xC000.
  for (size_t i = 0; i < rowCount; ++i) Put16(out, table + 2 * i, static_cast<std::uint32_t>(kRowDeleted | ps));
  return out;
}

JetDataPage JetDataPage::Parse(const JetFormat& format, std::string image, std::uint32_t pageNumber) {
  JetPageLayout layout = ReadPageLayout(format, image, pageNumber);
  JetDataPage p(format, pageNumber);
  p.type_ = layout.type;
  p.owner_ = layout.owner;
  if (!format.jet3) p.unknown8_ = Get32(image, 8);
  p.rows_.reserve(layout.rows.size());
  for (const auto& r : layout.rows) p.rows_.push_back(JetDataRow{r.flags, image.substr(r.start, r.length)});
  // Moved last, since the row copies above are taken from this image.
  p.image_ = std::move(image);
  return p;
}

JetDataPage JetDataPage::Create(const JetFormat& format, std::uint32_t owner, std::uint32_t pageNumber,
                                std::string image) {
  JetDataPage p(format, pageNumber);
  // Any image that is not exactly one page long is replaced by zeros, not only an empty one.
  if (image.size() != format.pageSize) image.assign(format.pageSize, '\0');
  p.image_ = std::move(image);
  p.owner_ = owner;
  p.type_ = kPageData;
  return p;
}

bool JetDataPage::AllRowsDeleted() const {
  return std::all_of(rows_.begin(), rows_.end(), [](const JetDataRow& r) { return r.IsDeleted(); });
}

size_t JetDataPage::FreeSpace() const {
  size_t used = format_.RowTablePos() + 2 * rows_.size();
  for (const auto& r : rows_) used += r.bytes.size();
  return used <= format_.pageSize ? format_.pageSize - used : 0;
}

bool JetDataPage::CanAddRow(size_t length) const {
  // The extra 2 bytes are the row's offset entry.
  return rows_.size() < kMaxRowsPerPage && FreeSpace() >= length + 2;
}

size_t JetDataPage::AddRow(std::string bytes, std::uint16_t flags) {
  if (!CanAddRow(bytes.size())) ThrowCorrupt(PageName(number_) + ": no room for a new row");
  rows_.push_back(JetDataRow{flags, std::move(bytes)});
  return rows_.size() - 1;
}

void JetDataPage::ReplaceRow(size_t i, std::string bytes, std::uint16_t flags) {
  JetDataRow& r = rows_.at(i);
  // The sizes are compared first because the unsigned difference would wrap for a shrinking row.
  if (bytes.size() > r.bytes.size() && FreeSpace() < bytes.size() - r.bytes.size()) {
    ThrowCorrupt(PageName(number_) + ": no room to grow row " + std::to_string(i));
  }
  r.bytes = std::move(bytes);
  r.flags = flags;
}

void JetDataPage::DeleteRow(size_t i) {
  JetDataRow& r = rows_.at(i);
  r.flags = kRowDeleted;
  // The row's bytes count as free at once, but its 2-byte offset entry stays in use.
  r.bytes.clear();
}

std::string JetDataPage::Serialize() const {
  std::string out = image_;
  const size_t ps = format_.pageSize;
  Put8(out, 0, type_);
  Put8(out, 1, 0x01);
  Put16(out, 2, static_cast<std::uint32_t>(FreeSpace()));
  Put32(out, 4, owner_);
  if (!format_.jet3) Put32(out, 8, unknown8_);
  Put16(out, format_.RowCountPos(), static_cast<std::uint32_t>(rows_.size()));
  size_t pos = ps;
  const size_t table = format_.RowTablePos();
  for (size_t i = 0; i < rows_.size(); ++i) {
    const JetDataRow& r = rows_[i];
    pos -= r.bytes.size();
    if (!r.bytes.empty()) out.replace(pos, r.bytes.size(), r.bytes);
    // An empty row repeats the previous offset, which ReadPageLayout accepts. Offset and flags
    // share the entry, so flags must stay within the top three bits.
    Put16(out, table + 2 * i, static_cast<std::uint32_t>(pos | r.flags));
  }
  return out;
}

std::optional<JetRowAddress> MovedRowPointer(std::string_view lookupRow) {
  if (lookupRow.size() < 4) return std::nullopt;
  return JetRowAddress::FromStored(Get32(lookupRow, 0));
}

const char* MovedRowFault(const JetPageLayout& target, std::uint32_t tdefPage, std::uint16_t row) {
  if (target.type != kPageData || target.owner != tdefPage) return "points outside the table";
  if (row >= target.rows.size()) return "points at no row";
  // The mask covers both bits, so a deleted row (0xC000) is refused too.
  if ((target.rows[row].flags & kRowDeleted) != kRowOverflow) return "points at a row that is not a moved row";
  return nullptr;
}

}  // namespace data::jet
