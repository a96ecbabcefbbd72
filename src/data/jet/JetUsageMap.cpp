#include "data/jet/JetUsageMap.h"

#include <string>

namespace data::jet {

std::vector<std::uint32_t> PagesInUsageMap(const JetPageFile& file,
                                           std::span<const std::uint8_t> map) {
  std::vector<std::uint32_t> pages;
  if (map.empty()) return pages;
  const std::uint64_t count = file.PageCount();
  if (map[0] == 0x00) {
    if (map.size() < 5) return pages;
    const std::uint64_t start = GetU32(map, 1);
    for (size_t i = 5; i < map.size(); ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        if (!(map[i] & (1u << bit))) continue;
        const std::uint64_t page = start + (i - 5) * 8 + bit;
        if (page < count) pages.push_back(static_cast<std::uint32_t>(page));
      }
    }
    return pages;
  }
  if (map[0] == 0x01) {
    const std::uint64_t perBitmap = (std::uint64_t{file.PageSize()} - 4) * 8;
    JetPage bitmap;
    for (size_t k = 0; 1 + 4 * k + 4 <= map.size(); ++k) {
      const std::uint32_t bitmapPage = GetU32(map, 1 + 4 * k);
      if (IsNoBitmapPage(bitmapPage)) continue;
      file.ReadPage(bitmapPage, bitmap);
      auto bits = bitmap.Bytes();
      for (size_t i = 4; i < bits.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
          if (!(bits[i] & (1u << bit))) continue;
          const std::uint64_t page = k * perBitmap + (i - 4) * 8 + bit;
          if (page < count) pages.push_back(static_cast<std::uint32_t>(page));
        }
      }
    }
    return pages;
  }
  file.Corrupt("unknown usage map type " + std::to_string(map[0]));
}

}  // namespace data::jet
