#include "base/TextCodec.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "base/Exception.h"

namespace base {
namespace {

// Runs one whole conversion with a fresh descriptor; nothing is shared, so
// callers on any thread are safe.
std::optional<std::string> Convert(const char* to, const char* from, std::string_view in) {
  if (in.empty()) return std::string();
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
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
  iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

// ASCII is the same bytes in UTF-8 and GB18030; most values (numbers, dates,
// plain names) are ASCII, so they skip iconv altogether.
bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::optional<std::string> TryUtf8ToAnsi(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  if (!IsValidUtf8(utf8)) return std::nullopt;
  return Convert("GB18030", "UTF-8", utf8);
}

std::optional<std::string> TryAnsiToUtf8(std::string_view ansi) {
  if (IsAscii(ansi)) return std::string(ansi);
  return Convert("UTF-8", "GB18030", ansi);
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

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::string SanitizeUtf8(std::string_view s) {
  if (IsValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) {
    // Find the longest valid sequence starting at i (1 to 4 bytes).
    size_t good = 0;
    for (size_t len = 1; len <= 4 && i + len <= s.size(); ++len) {
      if (IsValidUtf8(s.substr(i, len))) {
        good = len;
        break;
      }
    }
    if (good) {
      out.append(s.substr(i, good));
      i += good;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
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

}  // namespace base
