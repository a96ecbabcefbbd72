#include "transfer/SafeFileName.h"

#include "base/Ascii.h"
#include "base/Trim.h"

namespace transfer {
namespace {

// Length of the well-formed UTF-8 character at text[pos] (1 to 4), or 0 when
// the bytes there are not one (overlong forms and surrogates included).
size_t Utf8CharLength(std::string_view text, size_t pos, char32_t& cp) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t n;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (pos + n > text.size()) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool RefusedAscii(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

using base::AsciiLower;

}  // namespace

std::string SafeFileStem(std::string_view name) {
  const std::string trimmed = base::Trim(name);
  std::string out;
  out.reserve(trimmed.size());
  size_t pos = 0;
  while (pos < trimmed.size()) {
    char32_t cp = 0;
    const size_t n = Utf8CharLength(trimmed, pos, cp);
    if (n == 0) {
      out.push_back('_');
      ++pos;
      continue;
    }
    const bool refused = (n == 1 && RefusedAscii(static_cast<unsigned char>(cp))) ||
                         (cp >= 0x80 && cp <= 0x9F);  // C1 controls
    if (refused) {
      out.push_back('_');
    } else {
      out.append(trimmed, pos, n);
    }
    pos += n;
  }
  if (!out.empty() && out[0] == '.') out[0] = '_';
  return out;
}

std::string_view CutUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string UniqueFileNames::Claim(std::string_view stem, std::string_view extension) {
  if (stem.empty()) stem = "_";
  const size_t tail = extension.empty() ? 0 : extension.size() + 1;
  const auto compose = [&](std::string_view suffix) {
    const size_t room = kMaxFileNameBytes - tail - suffix.size();
    std::string name(CutUtf8(stem, room));
    name += suffix;
    if (!extension.empty()) {
      name += '.';
      name += extension;
    }
    return name;
  };
  std::string name = compose({});
  for (unsigned long n = 2; !used_.insert(AsciiLower(name)).second; ++n) {
    std::string suffix(1, '~');
    suffix += std::to_string(n);
    name = compose(suffix);
  }
  return name;
}

}  // namespace transfer
