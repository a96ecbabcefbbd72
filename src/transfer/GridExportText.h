// The texts the grid export hands to the spreadsheet: titles and cell
// values in the form the automation interface takes them (UTF-8 for its
// wide strings).
//
// The rules are those of the 8-bit strings the export works with (GB18030,
// the superset of code page 936 the tool uses for them):
//  - a title is cut to its first 50 bytes, but never inside a character (a
//    plain byte cut could leave half a Chinese character behind);
//  - every text ends at its first zero byte (binary content stops there);
//  - bytes that are not GB18030 text (raw binary values) become U+FFFD,
//    one per byte, instead of failing the export.
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace transfer {

inline constexpr size_t kTitleMaxBytes = 50;

// A title caption (UTF-8) as the title cell receives it.
std::string SheetTitleText(std::string_view caption);

// A field's AsString bytes as its cell receives them.
std::string SheetCellText(std::string_view ansi);

// Any other text handed to the interface (the font name): up to its first
// zero byte, made valid UTF-8.
std::string InterfaceText(std::string_view utf8);

}  // namespace transfer
