// Case folding of the ASCII letters only, for names the program compares
// without regard to case (keywords, field names, file extensions, provider
// names). Every other byte, the parts of a UTF-8 or GB18030 character
// included, stays as it is, so the result never depends on the locale.
// Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace base {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);

// No byte of `text` is 0x80 or above: the same bytes in UTF-8, GB18030 and
// every code page the program reads.
bool IsAscii(std::string_view text);

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);
bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix);

}  // namespace base
