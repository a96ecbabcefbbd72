// The hex dump: byte content as text lines of an offset column, sixteen byte
// columns and a column of printable characters.
//
// A dump of `size` bytes has size / 16 full lines and one last line over the
// remaining 0..15 bytes (always present, also when nothing remains). A line
// is the offset in uppercase hex of at least six digits and a space, then per
// column either two hex digits and a space or three spaces, then one
// character per byte: the byte itself from 0x20 to 0x7E, else '.'. A full
// line is 71 characters while its offset has six digits and one more per
// further digit; the last line is 55 + rest characters (six-digit offset).
//
// Byte k of the dump is byte k of the content. When `size` exceeds the
// content's length, the first missing byte raises base::Exception(Range):
// the lines already handed over stay handed over, the line being built is
// dropped.
//
// Lines are built a block at a time into one buffer of fixed size (the
// formatting itself is HexDumpFormat.h, which writes straight into a
// caller's buffer); nothing else is held. Pure and thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace inspect {

// Receives one line (without terminator); the view is valid only during the
// call.
using HexLineConsumer = std::function<void(std::string_view line)>;

// Hands every line of the dump of the first `size` bytes of `content` to
// `consumer`, first line first.
void BuildHexDumpLines(std::string_view content, std::uint64_t size,
                       const HexLineConsumer& consumer);

// Number of lines of the dump of `size` bytes: size / 16 + 1.
std::uint64_t HexDumpLineCount(std::uint64_t size);

// Number of hex digits of the offset of line `line` (0-based): at least 6.
int HexDumpOffsetDigits(std::uint64_t line);

// Length in characters of line `line` of the dump of `size` bytes, without
// building it. REQUIRES: line < HexDumpLineCount(size).
std::size_t HexDumpLineLength(std::uint64_t size, std::uint64_t line);

// Builds line `line` (0-based) of the dump of `size` bytes into `out`
// (replacing its text) without building the lines before it: the same
// formatting as BuildHexDumpLines. Throws base::Exception(Range) when the
// line needs a byte past the end of `content`.
// REQUIRES: line < HexDumpLineCount(size).
void BuildHexDumpLine(std::string_view content, std::uint64_t size, std::uint64_t line,
                      std::string& out);

}  // namespace inspect
