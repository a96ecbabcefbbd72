#include "data/jet/JetLongValue.h"

#include <unordered_set>

namespace data::jet {
namespace {

constexpr std::uint8_t kStoreInline = 0x80;
constexpr std::uint8_t kStoreOneRow = 0x40;
constexpr std::uint8_t kStoreChain = 0x00;

std::string Where(std::uint32_t pageRow) {
  return "page " + std::to_string(pageRow >> 8) + " row " + std::to_string(pageRow & 0xFF);
}

// Reads the LVAL row `pageRow` ({u24 page, u8 row} as the u32 stores it).
std::span<const std::uint8_t> LvalRow(const JetPageFile& file, std::uint32_t pageRow, JetPage& page) {
  const std::uint32_t number = pageRow >> 8;
  if (number == 0) file.Corrupt("long value points to page 0");
  file.ReadPage(number, page);
  if (page.Type() != kPageData || page.Owner() != kLongValueOwner) {
    file.Corrupt("long value at " + Where(pageRow) + " is not on a long-value page");
  }
  const RowSlot slot = page.Row(pageRow & 0xFF);
  if (slot.flags != 0) file.Corrupt("long value at " + Where(pageRow) + " is a deleted row");
  return page.RowBytes(slot);
}

}  // namespace

std::uint32_t LongValueLength(std::span<const std::uint8_t> field) {
  return GetU32(field, 0) & 0x3FFFFFFF;
}

std::string ReadLongValue(const JetPageFile& file, std::span<const std::uint8_t> field) {
  if (field.size() < kLongValueHeaderSize) {
    file.Corrupt("long value field of " + std::to_string(field.size()) + " bytes");
  }
  const std::uint32_t length = LongValueLength(field);
  const std::uint8_t storage = field[3] & 0xC0;
  const std::uint32_t first = GetU32(field, 4);

  if (storage == kStoreInline) {
    if (field.size() - kLongValueHeaderSize < length) {
      file.Corrupt("inline long value of " + std::to_string(length) + " bytes cut short");
    }
    auto bytes = field.subspan(kLongValueHeaderSize, length);
    return std::string(bytes.begin(), bytes.end());
  }
  // Every byte of a value stored outside the row is on some page of the file.
  if (std::uint64_t{length} > std::uint64_t{file.PageCount()} * file.PageSize()) {
    file.Corrupt("long value declares " + std::to_string(length) + " bytes, more than the file holds");
  }
  JetPage page;
  if (storage == kStoreOneRow) {
    auto row = LvalRow(file, first, page);
    if (row.size() < length) {
      file.Corrupt("long value at " + Where(first) + " holds " + std::to_string(row.size()) +
                   " bytes, not " + std::to_string(length));
    }
    return std::string(row.begin(), row.begin() + length);
  }
  if (storage != kStoreChain) file.Corrupt("unknown long-value storage type");

  std::string value;
  value.reserve(length);
  std::unordered_set<std::uint32_t> seen;
  std::uint32_t at = first;
  while (value.size() < length) {
    if (at == 0) {
      file.Corrupt("long value chain ends after " + std::to_string(value.size()) + " of " +
                   std::to_string(length) + " bytes");
    }
    if (!seen.insert(at).second) file.Corrupt("long value chain comes back to " + Where(at));
    auto row = LvalRow(file, at, page);
    if (row.size() <= 4) file.Corrupt("long value chunk at " + Where(at) + " holds no data");
    const std::uint32_t next = GetU32(row, 0);
    auto data = row.subspan(4);
    const size_t want = length - value.size();
    if (data.size() > want) {
      // The declared length ends inside this chunk: it must be the last.
      if (next != 0) file.Corrupt("long value chain runs past its declared length");
      data = data.first(want);
    }
    value.append(data.begin(), data.end());
    at = next;
  }
  if (at != 0) file.Corrupt("long value chain runs past its declared length");
  return value;
}

}  // namespace data::jet
