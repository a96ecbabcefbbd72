// The pages a usage map lists, for the reader.
//
// The map is read by the page layer's one usage-map reader (UsageMap.h):
// type 0x00 ("inline": a start page and a bitmap) or type 0x01
// ("reference": the numbers of bitmap pages of type 0x05, each covering a
// fixed run of pages). A set bit lists the page. PagesInUsageMap returns the
// listed pages in ascending order, each at most once, and only those inside
// the file; a reference to a bitmap page outside the file or of another
// type, or an unknown map type, is base::Exception(Corrupt) naming the file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "data/jet/pages/JetPageFile.h"

namespace data::jet {

std::vector<std::uint32_t> PagesInUsageMap(const JetPageFile& file,
                                           std::span<const std::uint8_t> map);

}  // namespace data::jet
