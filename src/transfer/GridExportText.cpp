/*
 * Cuts texts at their first zero byte and makes them valid UTF-8 for the sheet.
 */
#include "transfer/GridExportText.h"

#include "base/Ascii.h"
#include "base/TextCodec.h"

namespace transfer {
std::string SheetCellText(std::string_view ansi) {
  return base::AnsiToUtf8Lenient(base::UpToFirstZero(ansi));
}

std::string SheetTitleText(std::string_view caption) {
  std::string utf8 = base::SanitizeUtf8(base::UpToFirstZero(caption));
  if (utf8.size() <= kTitleMaxBytes && base::IsAscii(utf8)) return utf8;
  // The limit counts GB18030 bytes: 20 common Chinese characters take 60 bytes in UTF-8 but 40
  // here, so they stay whole.
  std::string ansi = base::Utf8ToAnsi(utf8);
  return base::AnsiToUtf8Lenient(base::CutAnsi(ansi, kTitleMaxBytes));
}

std::string InterfaceText(std::string_view utf8) {
  return base::SanitizeUtf8(base::UpToFirstZero(utf8));
}

}  // namespace transfer
