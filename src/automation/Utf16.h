// UTF-8 to UTF-16 for the workbook writers and the cell-length rule.
//
// Worksheet limits count UTF-16 code units (a character outside the Basic
// Multilingual Plane counts two), so lengths are measured in those units.
// REQUIRES: valid UTF-8 (the server sanitises texts before storing them).
// Pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace automation {

// Number of UTF-16 code units of a UTF-8 text.
size_t Utf16Length(std::string_view utf8);

// Calls sink(unit) for each UTF-16 code unit of the text, in order.
template <class Sink>
void ForEachUtf16Unit(std::string_view utf8, Sink&& sink) {
  size_t i = 0;
  const size_t n = utf8.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(utf8[i]);
    std::uint32_t cp;
    if (c < 0x80) {
      cp = c;
      i += 1;
    } else if (c < 0xE0) {
      cp = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      i += 2;
    } else if (c < 0xF0) {
      cp = (c & 0x0Fu) << 12 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6 |
           (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
      i += 3;
    } else {
      cp = (c & 0x07u) << 18 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 12 |
           (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu) << 6 |
           (static_cast<unsigned char>(utf8[i + 3]) & 0x3Fu);
      i += 4;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      sink(static_cast<char16_t>(0xD800 + (cp >> 10)));
      sink(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      sink(static_cast<char16_t>(cp));
    }
  }
}

std::u16string ToUtf16(std::string_view utf8);

}  // namespace automation
