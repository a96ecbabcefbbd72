// JSON text for the --json output: strings and numbers, written by hand so
// that a long list can be streamed out element by element.
//
// JsonString quotes a text as a JSON string. Bytes that are not UTF-8 (a
// path or a stored name may hold any bytes) are shown as U+FFFD, so the
// document is always valid JSON. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

std::string JsonString(std::string_view text);

}  // namespace cli
