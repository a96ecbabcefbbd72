/*
 * Moves two indexes inward past bytes up to 32, compared unsigned so that bytes from 0x80 stay.
 */
#include "base/Trim.h"

namespace base {

std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace base
