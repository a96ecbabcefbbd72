// The default colour palette of a workbook: Excel's ColorIndex 1..56.
//
// ColorIndex k is palette entry k (BIFF colour index k + 7); entry 15 is
// C0C0C0, the grey of the title fill. A workbook that writes no palette of
// its own shows these colours. Pure data, thread-safe.
#pragma once

#include <cstdint>

namespace automation {

// RGB as 0xRRGGBB. REQUIRES: 1 <= colorIndex <= 56.
std::uint32_t DefaultPaletteRgb(int colorIndex);

// The BIFF colour index (icv) of a ColorIndex: k + 7.
inline int BiffColorIndex(int colorIndex) { return colorIndex + 7; }

}  // namespace automation
