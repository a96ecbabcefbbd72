// The one place where text changes encoding.
//
// Inside the program text is UTF-8. Where the tool needs the 8-bit form of a
// text (a Memo value's AsString, a title cut to 50 bytes, a text that ends at
// its first zero byte) it uses GB18030: the same bytes as code page 936 for
// ASCII and Chinese text, and able to hold every other character instead of
// losing it. Bytes are counted in that encoding and a character is never
// split.
//
// All functions are pure and thread-safe.
#pragma once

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

// Length in bytes of the GB18030 character that starts at text[pos]
// (1, 2 or 4); 1 for a byte that starts no valid character.
size_t AnsiCharLength(std::string_view text, size_t pos);

// The longest prefix of an 8-bit GB18030 text that holds at most maxBytes
// bytes and ends on a character boundary.
std::string_view CutAnsi(std::string_view ansi, size_t maxBytes);

// The text up to (not including) its first zero byte.
std::string_view UpToFirstZero(std::string_view text);

}  // namespace base
