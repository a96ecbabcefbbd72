#include "transfer/GridExportText.h"

#include <algorithm>

#include "base/TextCodec.h"

namespace transfer {
namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string AnsiToUtf8Lenient(std::string_view ansi) {
  if (IsAscii(ansi)) return std::string(ansi);  // the same bytes in both encodings
  if (auto whole = base::TryAnsiToUtf8(ansi)) return std::move(*whole);
  // Character by character: a valid one converts, anything else is U+FFFD.
  std::string out;
  size_t pos = 0;
  while (pos < ansi.size()) {
    size_t len = base::AnsiCharLength(ansi, pos);
    std::string_view one = ansi.substr(pos, len);
    auto c = static_cast<unsigned char>(one[0]);
    if (c < 0x80) {
      out.push_back(one[0]);
    } else if (auto converted = len > 1 ? base::TryAnsiToUtf8(one) : std::nullopt) {
      out += *converted;
    } else {
      out += "\xEF\xBF\xBD";
      len = 1;
    }
    pos += len;
  }
  return out;
}

std::string SheetCellText(std::string_view ansi) {
  return AnsiToUtf8Lenient(base::UpToFirstZero(ansi));
}

std::string SheetTitleText(std::string_view caption) {
  std::string utf8 = base::SanitizeUtf8(base::UpToFirstZero(caption));
  if (utf8.size() <= kTitleMaxBytes && IsAscii(utf8)) return utf8;
  std::string ansi = base::Utf8ToAnsi(utf8);
  return AnsiToUtf8Lenient(base::CutAnsi(ansi, kTitleMaxBytes));
}

std::string InterfaceText(std::string_view utf8) {
  return base::SanitizeUtf8(base::UpToFirstZero(utf8));
}

}  // namespace transfer
