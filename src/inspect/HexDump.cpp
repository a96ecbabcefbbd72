/*
 * Splits the dump into two concerns: a line's shape, worked out from the size and line number
 * alone, and its text, which needs the content. Both builders check that the bytes exist and leave
 * the characters to the same formatter, so a line built alone matches that line of a full run.
 * Line numbers and sizes are 64-bit, and the last line takes the 0 to 15 bytes left over.
 */
#include "inspect/HexDump.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/Exception.h"
#include "inspect/HexDumpFormat.h"

namespace inspect {
namespace {

// Lines go out in blocks of this many, built in one buffer.
constexpr size_t kBlockLines = 256;
// Sized for the stricter caller: the single-line formatter needs 8 spare bytes, the full-line one
// only room for its line break.
constexpr size_t kLineBuffer = kHexDumpMaxLineLength + 8;

[[noreturn]] void ThrowMissingByte(std::uint64_t index, std::size_t length) {
  throw base::Exception(
      "数据大小超出内容长度：第 " + std::to_string(index) + " 字节不存在（内容只有 " +
          std::to_string(length) + " 字节）",
      base::ErrorKind::Range);
}

}  // namespace

std::uint64_t HexDumpLineCount(std::uint64_t size) { return size / 16 + 1; }

int HexDumpOffsetDigits(std::uint64_t line) {
  const std::uint64_t offset = line * 16;
  int digits = 6;
  while (digits < 16 && (offset >> (4 * digits)) != 0) ++digits;
  return digits;
}

std::size_t HexDumpLineLength(std::uint64_t size, std::uint64_t line) {
  const std::uint64_t full = size / 16;
  const unsigned count = line < full ? 16u : static_cast<unsigned>(size % 16);
  return static_cast<size_t>(HexDumpOffsetDigits(line)) + 1 + 48 + count;
}

void BuildHexDumpLine(std::string_view content, std::uint64_t size, std::uint64_t line,
                      std::string& out) {
  const std::uint64_t full = size / 16;
  const unsigned count = line < full ? 16u : static_cast<unsigned>(size % 16);
  const std::uint64_t offset = line * 16;
  if (offset + count > content.size()) {
    ThrowMissingByte(content.size() > offset ? content.size() : offset, content.size());
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(content.data()) + offset;
  char buf[kLineBuffer];
  if (count == 16) {
    // The same code as the dump of a whole content; less its line break.
    out.assign(buf, static_cast<size_t>(FormatHexDumpFullLines(bytes, 1, offset, buf) - buf) - 1);
    return;
  }
  out.assign(buf, FormatHexDumpLine(bytes, offset, count, buf));
}

void BuildHexDumpLines(std::string_view content, std::uint64_t size,
                       const HexLineConsumer& consumer) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
  const std::uint64_t full = size / 16;
  const unsigned rest = static_cast<unsigned>(size % 16);
  const std::uint64_t length = content.size();
  std::uint64_t offset = 0;
  // The lines whose bytes all exist go out before a missing byte is reported.
  const std::uint64_t whole = std::min<std::uint64_t>(full, length / 16);
  std::array<char, kBlockLines*(kHexDumpMaxLineLength + 1)> block;
  for (std::uint64_t done = 0; done < whole;) {
    const size_t n = static_cast<size_t>(std::min<std::uint64_t>(kBlockLines, whole - done));
    const char* end = FormatHexDumpFullLines(bytes + offset, n, offset, block.data());
    for (const char* line = block.data(); line < end;) {
      const char* eol = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
      consumer(std::string_view(line, static_cast<size_t>(eol - line)));
      line = eol + 1;
    }
    done += n;
    offset += 16 * n;
  }
  // With size 64 and 40 bytes of content, two lines have gone out by now and byte 40 is reported.
  if (whole < full) ThrowMissingByte(length, length);
  if (offset + rest > length) ThrowMissingByte(length, length);
  char buf[kLineBuffer];
  consumer(std::string_view(buf, FormatHexDumpLine(bytes + offset, offset, rest, buf)));
}

}  // namespace inspect
