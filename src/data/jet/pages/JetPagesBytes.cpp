/*
 * Fills numbered placeholders in message texts and raises the page layer's failures as
 * base::Exception values whose kind tells callers them apart.
 */
#include "data/jet/pages/JetPagesBytes.h"

#include "base/Exception.h"

namespace data::jet {

std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Just one digit is read, so "%12" is the first argument followed by "2". A "%" without a
    // matching argument is copied as it stands, and inserted text is not scanned again.
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
      size_t index = static_cast<size_t>(pattern[i + 1] - '1');
      if (index < args.size()) {
        out.append(*(args.begin() + index));
        ++i;
        continue;
      }
    }
    out.push_back(pattern[i]);
  }
  return out;
}

void ThrowCorrupt(const std::string& detail) {
  throw base::Exception("数据库文件的内部结构与预期不符，未作任何修改", base::ErrorKind::Corrupt, detail);
}

void ThrowRefused(const std::string& message, const std::string& detail) {
  throw base::Exception(message, base::ErrorKind::Refused, detail);
}

void ThrowUnsupported(const std::string& message, const std::string& detail) {
  throw base::Exception(message, base::ErrorKind::Unsupported, detail);
}

}  // namespace data::jet
