// Little-endian field access on page images, and the writer's error texts.
//
// Every integer in an Access file is little-endian. These helpers read and
// write fixed-size fields in a byte string; callers check bounds first (the
// accessors assert them in debug builds only). The error helpers build the
// base::Exception values the page-level code throws: Chinese text for the
// operator, a technical detail (page, offset, what was found) for tests.
// Pure functions, thread-safe.
#pragma once

#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace data::jet {

inline std::uint8_t Get8(std::string_view s, size_t pos) {
  assert(pos < s.size());
  return static_cast<std::uint8_t>(s[pos]);
}
inline std::uint16_t Get16(std::string_view s, size_t pos) {
  assert(pos + 2 <= s.size());
  return static_cast<std::uint16_t>(Get8(s, pos) | (Get8(s, pos + 1) << 8));
}
inline std::uint32_t Get24(std::string_view s, size_t pos) {
  assert(pos + 3 <= s.size());
  return Get8(s, pos) | (Get8(s, pos + 1) << 8) | (static_cast<std::uint32_t>(Get8(s, pos + 2)) << 16);
}
inline std::uint32_t Get32(std::string_view s, size_t pos) {
  assert(pos + 4 <= s.size());
  return Get16(s, pos) | (static_cast<std::uint32_t>(Get16(s, pos + 2)) << 16);
}

inline void Put8(std::string& s, size_t pos, std::uint32_t v) {
  assert(pos < s.size());
  s[pos] = static_cast<char>(v & 0xFF);
}
inline void Put16(std::string& s, size_t pos, std::uint32_t v) {
  Put8(s, pos, v);
  Put8(s, pos + 1, v >> 8);
}
inline void Put24(std::string& s, size_t pos, std::uint32_t v) {
  Put16(s, pos, v);
  Put8(s, pos + 2, v >> 16);
}
inline void Put32(std::string& s, size_t pos, std::uint32_t v) {
  Put16(s, pos, v);
  Put16(s, pos + 2, v >> 16);
}

inline void Append16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Append32(std::string& s, std::uint32_t v) {
  Append16(s, v);
  Append16(s, v >> 16);
}

// "%1", "%2"... in `pattern` replaced by the arguments, in one pass.
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args);

// Pages that are not as the format says. The operator sees one fixed text
// (nothing was changed); `detail` names the page and the fault.
[[noreturn]] void ThrowCorrupt(const std::string& detail);

// A condition the writer refuses; `message` is the operator's text.
[[noreturn]] void ThrowRefused(const std::string& message, const std::string& detail = {});

// A format or layout this writer does not handle.
[[noreturn]] void ThrowUnsupported(const std::string& message, const std::string& detail = {});

}  // namespace data::jet
