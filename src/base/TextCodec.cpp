#include "base/TextCodec.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/Ascii.h"
#include "base/Exception.h"

namespace base {

namespace {

// One conversion descriptor per direction and thread, opened at its first
// use and reset before each conversion: opening one costs far more than a
// short text's conversion (a grid export converts every cell), and a
// descriptor of its own keeps every thread safe.
class Descriptor {
 public:
  Descriptor(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Descriptor() {
    if (Valid()) iconv_close(cd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Reset() {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // to the initial state
    return cd_;
  }

 private:
  iconv_t cd_;
};

// Runs one whole conversion with this thread's descriptor for the direction.
std::optional<std::string> Convert(Descriptor& descriptor, std::string_view in) {
  if (in.empty()) return std::string();
  if (!descriptor.Valid()) return std::nullopt;
  iconv_t cd = descriptor.Reset();
  std::string out;
  out.resize(in.size() * 2 + 16);
  char* inp = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* outp = out.data();
  size_t outLeft = out.size();
  bool ok = true;
  while (inLeft > 0) {
    size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) {
      size_t used = out.size() - outLeft;
      out.resize(out.size() * 2);
      outp = out.data() + used;
      outLeft = out.size() - used;
      continue;
    }
    ok = false;  // EILSEQ or EINVAL: not valid text in the source encoding
    break;
  }
  if (ok) {
    // Flush any shift state (none for these encodings, but cheap).
    size_t used = out.size() - outLeft;
    out.resize(used + 16);
    outp = out.data() + used;
    outLeft = 16;
    iconv(cd, nullptr, nullptr, &outp, &outLeft);
    out.resize(out.size() - outLeft);
  }
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> ConvertText(const char* to, const char* from, std::string_view in) {
  if (in.empty()) return std::string();
  Descriptor descriptor(to, from);
  return Convert(descriptor, in);
}

// ASCII is the same bytes in UTF-8 and GB18030; most values (numbers, dates,
// plain names) are ASCII, so they skip iconv altogether (IsAscii).

std::optional<std::string> TryUtf8ToAnsi(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  if (!IsValidUtf8(utf8)) return std::nullopt;
  thread_local Descriptor toAnsi("GB18030", "UTF-8");
  return Convert(toAnsi, utf8);
}

std::optional<std::string> TryAnsiToUtf8(std::string_view ansi) {
  if (IsAscii(ansi)) return std::string(ansi);
  thread_local Descriptor fromAnsi("UTF-8", "GB18030");
  return Convert(fromAnsi, ansi);
}

std::string Utf8ToAnsi(std::string_view utf8) {
  auto r = TryUtf8ToAnsi(utf8);
  if (!r) throw Exception::InvalidArgument("文本不是有效的 UTF-8 编码");
  return *r;
}

std::string AnsiToUtf8(std::string_view ansi) {
  auto r = TryAnsiToUtf8(ansi);
  if (!r) throw Exception::InvalidArgument("文本不是有效的 GB18030 编码");
  return *r;
}

bool IsNonAsciiUtf8(std::string_view bytes) { return !IsAscii(bytes) && IsValidUtf8(bytes); }

bool IsValidUtf8(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Utf8Char c = DecodeUtf8(s, pos);
    if (!c.valid) return false;
    pos += c.length;
  }
  return true;
}

std::string SanitizeUtf8(std::string_view s) {
  if (IsValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t pos = 0; pos < s.size();) {
    const Utf8Char c = DecodeUtf8(s, pos);
    if (!c.valid) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(s.substr(pos, c.length));
    }
    pos += c.length;
  }
  return out;
}

size_t AnsiCharLength(std::string_view t, size_t pos) {
  auto at = [&](size_t k) -> int {
    return pos + k < t.size() ? static_cast<unsigned char>(t[pos + k]) : -1;
  };
  int b0 = at(0);
  if (b0 < 0x81 || b0 > 0xFE) return 1;
  int b1 = at(1);
  if ((b1 >= 0x40 && b1 <= 0x7E) || (b1 >= 0x80 && b1 <= 0xFE)) return 2;
  if (b1 >= 0x30 && b1 <= 0x39) {
    int b2 = at(2);
    int b3 = at(3);
    if (b2 >= 0x81 && b2 <= 0xFE && b3 >= 0x30 && b3 <= 0x39) return 4;
  }
  return 1;
}

std::string_view CutAnsi(std::string_view ansi, size_t maxBytes) {
  if (ansi.size() <= maxBytes) return ansi;
  size_t pos = 0;
  while (pos < ansi.size()) {
    size_t len = AnsiCharLength(ansi, pos);
    if (pos + len > maxBytes) break;
    pos += len;
  }
  return ansi.substr(0, pos);
}

std::string_view UpToFirstZero(std::string_view text) {
  size_t z = text.find('\0');
  return z == std::string_view::npos ? text : text.substr(0, z);
}

namespace {

// Whether every byte from 0x80 up begins a character of the form GB18030
// gives its two- and four-byte characters. A text that is not cannot
// convert whole (raw binary values seldom are), and the attempt is spared.
bool AnsiWellFormed(std::string_view ansi) {
  for (size_t pos = 0; pos < ansi.size();) {
    const size_t len = AnsiCharLength(ansi, pos);
    if (len == 1 && static_cast<unsigned char>(ansi[pos]) >= 0x80) return false;
    pos += len;
  }
  return true;
}

// Appends the UTF-8 form of one two-byte character, false when it has none.
// Each pair's form is asked of the converter once per thread and kept
// (5 bytes for each lead and trail byte, 126 x 191): raw values meet the same pairs
// again and again, and a conversion costs far more than the lookup.
bool AppendAnsiPair(std::string& out, std::string_view pair) {
  constexpr size_t kTrails = 0xFE - 0x40 + 1;
  constexpr unsigned char kNone = 0xFF;
  thread_local std::vector<std::array<unsigned char, 5>> forms((0xFE - 0x81 + 1) * kTrails);
  auto& form = forms[(static_cast<unsigned char>(pair[0]) - 0x81) * kTrails +
                     (static_cast<unsigned char>(pair[1]) - 0x40)];
  if (form[0] == 0) {
    const auto converted = TryAnsiToUtf8(pair);
    form[0] = kNone;
    if (converted && !converted->empty() && converted->size() < form.size()) {
      form[0] = static_cast<unsigned char>(converted->size());
      std::memcpy(&form[1], converted->data(), converted->size());
    }
  }
  if (form[0] == kNone) return false;
  out.append(reinterpret_cast<const char*>(&form[1]), form[0]);
  return true;
}

}  // namespace

std::string AnsiToUtf8Lenient(std::string_view ansi) {
  if (IsAscii(ansi)) return std::string(ansi);  // the same bytes in both encodings
  if (AnsiWellFormed(ansi)) {
    if (auto whole = TryAnsiToUtf8(ansi)) return std::move(*whole);
  }
  // Character by character: a valid one converts, anything else is U+FFFD.
  std::string out;
  size_t pos = 0;
  while (pos < ansi.size()) {
    size_t len = AnsiCharLength(ansi, pos);
    std::string_view one = ansi.substr(pos, len);
    bool converted = static_cast<unsigned char>(one[0]) < 0x80;
    if (converted) {
      out.push_back(one[0]);
    } else if (len == 2) {
      converted = AppendAnsiPair(out, one);
    } else if (len == 4) {
      if (auto four = TryAnsiToUtf8(one)) {
        out += *four;
        converted = true;
      }
    }
    if (!converted) {
      out += "\xEF\xBF\xBD";
      len = 1;
    }
    pos += len;
  }
  return out;
}

Utf8Char DecodeUtf8(std::string_view s, size_t pos) {
  constexpr Utf8Char kInvalid{0xFFFD, 1, false};
  const auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) return {b, 1, true};
  size_t need;
  char32_t v;
  char32_t minimum;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 2, v = b & 0x1F, minimum = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 3, v = b & 0x0F, minimum = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 4, v = b & 0x07, minimum = 0x10000;
  } else {
    return kInvalid;
  }
  if (pos + need > s.size()) return kInvalid;
  for (size_t k = 1; k < need; ++k) {
    const auto cb = static_cast<unsigned char>(s[pos + k]);
    if ((cb & 0xC0) != 0x80) return kInvalid;
    v = (v << 6) | (cb & 0x3F);
  }
  if (v < minimum || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return kInvalid;
  return {v, need, true};
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  ForEachUtf16Unit(utf8, [&](char16_t unit) { out.push_back(unit); });
  return out;
}

size_t Utf16Length(std::string_view utf8) {
  size_t units = 0;
  ForEachUtf16Unit(utf8, [&](char16_t) { ++units; });
  return units;
}

}  // namespace base
