// The one place where text changes encoding.
//
// Inside the program text is UTF-8. Where the tool needs the 8-bit form of a
// text (a Memo value's AsString, a title cut to 50 bytes, a text that ends at
// its first zero byte) it uses GB18030: the same bytes as code page 936 for
// ASCII and Chinese text, and able to hold every other character instead of
// losing it. Bytes are counted in that encoding and a character is never
// split.
//
// UTF-16 is what the ODBC wide calls and the workbook formats speak. A byte
// of UTF-8 that starts no valid sequence becomes U+FFFD on the way (one for
// each such byte, as SanitizeUtf8 does), and so does a lone surrogate on the
// way back, so that nothing from outside can make an invalid text.
//
// All functions are pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// UTF-8 -> GB18030. Throws Exception(InvalidArgument) on input that is not
// valid UTF-8.
std::string Utf8ToAnsi(std::string_view utf8);

// GB18030 -> UTF-8. Throws Exception(InvalidArgument) on bytes that are not
// valid GB18030 text.
std::string AnsiToUtf8(std::string_view ansi);

// GB18030 -> UTF-8 where a byte that starts no valid character becomes
// U+FFFD.
std::string AnsiToUtf8Lenient(std::string_view ansi);

// The same conversions that report failure as an empty optional.
std::optional<std::string> TryUtf8ToAnsi(std::string_view utf8);
std::optional<std::string> TryAnsiToUtf8(std::string_view ansi);

// One whole conversion between two encodings iconv names, with a fresh
// descriptor (so callers on any thread are safe); empty when any of the
// input is not valid text in `from` or cannot be held in `to`.
std::optional<std::string> ConvertText(const char* to, const char* from, std::string_view in);

// UTF-8 -> UTF-8 where invalid sequences are replaced by U+FFFD, for text
// shown to the operator that came from outside (a file name, a stored text).
std::string SanitizeUtf8(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);
// Valid UTF-8 that holds at least one character beyond ASCII: a file that
// most likely was written as UTF-8 text (pure ASCII reads the same in
// either encoding).
bool IsNonAsciiUtf8(std::string_view bytes);

// How the text of a text column is written to and read from a file.
enum class TextEncoding { Gb18030, Utf8 };

// Length in bytes of the GB18030 character that starts at text[pos]
// (1, 2 or 4); 1 for a byte that starts no valid character.
size_t AnsiCharLength(std::string_view text, size_t pos);

// The longest prefix of an 8-bit GB18030 text that holds at most maxBytes
// bytes and ends on a character boundary.
std::string_view CutAnsi(std::string_view ansi, size_t maxBytes);

// The text up to (not including) its first zero byte.
std::string_view UpToFirstZero(std::string_view text);

// One character of UTF-8 at text[pos] (pos < text.size()): its code point
// and length, or, not valid, U+FFFD and length 1 when the byte there starts
// no valid sequence (a stray continuation byte, a lead byte that is never
// valid, a cut or overlong sequence, a surrogate, a value past U+10FFFF).
struct Utf8Char {
  char32_t codePoint;
  size_t length;
  bool valid;
};
Utf8Char DecodeUtf8(std::string_view text, size_t pos);

// Appends the UTF-8 form of a code point (a surrogate or a value past
// U+10FFFF is appended as U+FFFD).
void AppendUtf8(std::string& out, char32_t codePoint);

// Calls sink(unit) for each UTF-16 code unit of the text, in order.
template <class Sink>
void ForEachUtf16Unit(std::string_view utf8, Sink&& sink) {
  size_t pos = 0;
  while (pos < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[pos]);
    if (b < 0x80) {  // most text: one unit, no call
      sink(static_cast<char16_t>(b));
      ++pos;
      continue;
    }
    const Utf8Char c = DecodeUtf8(utf8, pos);
    pos += c.length;
    if (c.codePoint >= 0x10000) {
      const char32_t v = c.codePoint - 0x10000;
      sink(static_cast<char16_t>(0xD800 + (v >> 10)));
      sink(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      sink(static_cast<char16_t>(c.codePoint));
    }
  }
}

std::u16string Utf8ToUtf16(std::string_view utf8);
// The number of UTF-16 code units of Utf8ToUtf16(utf8).
size_t Utf16Length(std::string_view utf8);

// UTF-16 -> UTF-8 for units of any 16-bit type (char16_t, the ODBC wide
// character).
template <class Unit>
std::string Utf16ToUtf8(const Unit* units, size_t count) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    char32_t c = static_cast<std::uint16_t>(units[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
      const char32_t low = static_cast<std::uint16_t>(units[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(out, c);  // a surrogate still alone here becomes U+FFFD
  }
  return out;
}
inline std::string Utf16ToUtf8(std::u16string_view utf16) { return Utf16ToUtf8(utf16.data(), utf16.size()); }

}  // namespace base
