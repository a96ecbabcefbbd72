#include "data/jet/JetPagesDataPage.h"

#include <algorithm>

#include "data/jet/JetPagesBytes.h"

namespace data::jet::writer {
namespace {

std::string PageName(std::uint32_t n) { return "page " + std::to_string(n); }

}  // namespace

JetDataPage JetDataPage::Parse(const JetFormat& format, std::string image, std::uint32_t pageNumber) {
  JetDataPage p(format, pageNumber);
  const size_t ps = format.pageSize;
  if (image.size() != ps) ThrowCorrupt(PageName(pageNumber) + ": short page image");
  p.type_ = Get8(image, 0);
  if ((p.type_ != kPageData && p.type_ != kPageEmptiedLongValues) || Get8(image, 1) != 0x01) {
    ThrowCorrupt(PageName(pageNumber) + ": not a data page (type " + std::to_string(p.type_) + ")");
  }
  p.owner_ = Get32(image, 4);
  if (!format.jet3) p.unknown8_ = Get32(image, 8);
  const size_t count = Get16(image, format.RowCountPos());
  const size_t table = format.RowTablePos();
  if (table + 2 * count > ps) ThrowCorrupt(PageName(pageNumber) + ": row count past the page");
  size_t prev = ps;
  size_t used = 0;
  p.rows_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const std::uint16_t entry = Get16(image, table + 2 * i);
    const size_t start = entry & 0x1FFF;
    const std::uint16_t flags = entry & 0xE000;
    if (start > prev || start < table + 2 * count) {
      ThrowCorrupt(PageName(pageNumber) + ": row " + std::to_string(i) + " offset out of order");
    }
    JetDataRow row;
    row.flags = flags;
    row.bytes = image.substr(start, prev - start);
    used += row.bytes.size();
    prev = start;
    p.rows_.push_back(std::move(row));
  }
  const size_t stored = Get16(image, 2);
  if (stored != ps - table - 2 * count - used) {
    ThrowCorrupt(PageName(pageNumber) + ": free space " + std::to_string(stored) + " does not match its rows (" +
                 std::to_string(ps - table - 2 * count - used) + ")");
  }
  p.image_ = std::move(image);
  return p;
}

JetDataPage JetDataPage::Create(const JetFormat& format, std::uint32_t owner, std::uint32_t pageNumber,
                                std::string image) {
  JetDataPage p(format, pageNumber);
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
  return rows_.size() < kMaxRowsPerPage && FreeSpace() >= length + 2;
}

size_t JetDataPage::AddRow(std::string bytes, std::uint16_t flags) {
  if (!CanAddRow(bytes.size())) ThrowCorrupt(PageName(number_) + ": no room for a new row");
  rows_.push_back(JetDataRow{flags, std::move(bytes)});
  return rows_.size() - 1;
}

void JetDataPage::ReplaceRow(size_t i, std::string bytes, std::uint16_t flags) {
  JetDataRow& r = rows_.at(i);
  if (bytes.size() > r.bytes.size() && FreeSpace() < bytes.size() - r.bytes.size()) {
    ThrowCorrupt(PageName(number_) + ": no room to grow row " + std::to_string(i));
  }
  r.bytes = std::move(bytes);
  r.flags = flags;
}

void JetDataPage::DeleteRow(size_t i) {
  JetDataRow& r = rows_.at(i);
  r.flags = kRowDeleted;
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
    Put16(out, table + 2 * i, static_cast<std::uint32_t>(pos | r.flags));
  }
  return out;
}

}  // namespace data::jet::writer
