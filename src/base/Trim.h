// Trimming as the operator's entries need it: leading and trailing
// characters whose byte value is 32 or less (blanks and control characters)
// are removed; an entry of blanks only becomes empty. Works on UTF-8 and on
// 8-bit text alike, since every such byte is a whole character in both.
#pragma once

#include <string>
#include <string_view>

namespace base {

std::string Trim(std::string_view text);

}  // namespace base
