// Content formats: the sixteen names and the signature test over the first
// five bytes of a field's content.
//
// DetectContentFormat takes the whole content and builds the head itself:
// the first five bytes (all of them when shorter) followed by one zero byte.
// The tests run in a fixed order and the first match decides; nothing past
// byte 4 is ever read, so nothing after the first five bytes influences the
// result. It never fails. Pure and thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace inspect {

// The format index, 0..15. Indexes 11 ("IFF") and 14 ("FileError") have
// names but are never produced.
using ContentFormat = std::uint8_t;

inline constexpr int kFormatCount = 16;

// Names by index, spelled exactly as the status bar and file extensions use
// them. Two indexes share "GIF" (2: GIF87a, 3: GIF89a) and two "TGA" (5, 6).
inline constexpr std::array<std::string_view, kFormatCount> FormatNames{
    "BMP", "JPEG", "GIF", "GIF", "PNG", "TGA", "TGA", "PCX",
    "TIFF", "ICO", "CUR", "IFF", "ANI", "Other", "FileError", "Wave",
};

ContentFormat DetectContentFormat(std::string_view content);

// Whether content of this format is shown as a picture (BMP, JPEG, both GIF
// variants and PCX); every other format is shown as a hex dump.
bool TakesPicturePath(ContentFormat format);

}  // namespace inspect
