/*
 * Builds a quoted JSON string in one pass over text already made valid UTF-8, escaping what may
 * not stand bare.
 */
#include "cli/Json.h"

#include <cstdio>

#include "base/TextCodec.h"

namespace cli {

std::string JsonString(std::string_view text) {
  const std::string utf8 = base::SanitizeUtf8(text);
  std::string out;
  out.reserve(utf8.size() + 2);
  out.push_back('"');
  for (const char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
          out += buf;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace cli
