#include "inspect/HexDump.h"

#include <array>
#include <bit>
#include <cstring>

#include "base/Exception.h"

namespace inspect {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Per byte value: its two hex digits followed by a space (the fourth byte is
// padding, so a column is one 4-byte store), and its glyph in the character
// column. Built once.
struct Tables {
  std::array<std::uint32_t, 256> column{};
  std::array<char, 512> hex{};
  std::array<char, 256> glyph{};
  constexpr Tables() {
    for (int b = 0; b < 256; ++b) {
      hex[2 * b] = kDigits[b >> 4];
      hex[2 * b + 1] = kDigits[b & 15];
      // Little-endian: the first character is the lowest byte.
      column[b] = static_cast<std::uint32_t>(static_cast<unsigned char>(kDigits[b >> 4])) |
                  static_cast<std::uint32_t>(static_cast<unsigned char>(kDigits[b & 15])) << 8 |
                  static_cast<std::uint32_t>(' ') << 16;
      glyph[b] = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
    }
  }
};
constexpr Tables kTables;
static_assert(std::endian::native == std::endian::little, "the column table assumes little-endian");

// The longest line: 16 offset digits, a space, 48 byte-column characters and
// 16 characters.
constexpr size_t kMaxLine = 16 + 1 + 48 + 16;
// Room for the padding byte of the last 4-byte column store.
constexpr size_t kLineBuffer = kMaxLine + 8;

int OffsetDigits(std::uint64_t offset) {
  int digits = 6;
  while (digits < 16 && (offset >> (4 * digits)) != 0) ++digits;
  return digits;
}

[[noreturn]] void ThrowMissingByte(std::uint64_t index, std::size_t length) {
  throw base::Exception(
      "数据大小超出内容长度：第 " + std::to_string(index) + " 字节不存在（内容只有 " +
          std::to_string(length) + " 字节）",
      base::ErrorKind::Range);
}

// Writes the line at `offset` covering `count` (0..16) bytes into buf (at
// least kLineBuffer bytes) and returns its length. The bytes must exist.
size_t FormatLine(const unsigned char* bytes, std::uint64_t offset, unsigned count, char* buf) {
  char* p = buf;
  int digits = OffsetDigits(offset);
  if (digits & 1) *p++ = kDigits[(offset >> (4 * --digits)) & 15];
  while (digits > 0) {
    digits -= 2;
    std::memcpy(p, &kTables.hex[2 * ((offset >> (4 * digits)) & 0xFF)], 2);
    p += 2;
  }
  *p++ = ' ';
  if (count == 16) {
    // The common case, unrolled by the compiler: one store per column, and
    // the character column assembled eight glyphs at a time.
    for (unsigned i = 0; i < 16; ++i) std::memcpy(p + 3 * i, &kTables.column[bytes[i]], 4);
    p += 48;
    for (unsigned half = 0; half < 2; ++half) {
      std::uint64_t glyphs = 0;
      for (unsigned i = 0; i < 8; ++i)
        glyphs |= static_cast<std::uint64_t>(static_cast<unsigned char>(
                      kTables.glyph[bytes[8 * half + i]]))
                  << (8 * i);
      std::memcpy(p, &glyphs, 8);
      p += 8;
    }
    return static_cast<size_t>(p - buf);
  }
  for (unsigned i = 0; i < count; ++i) std::memcpy(p + 3 * i, &kTables.column[bytes[i]], 4);
  p += 3 * count;
  std::memset(p, ' ', 3 * (16 - count));
  p += 3 * (16 - count);
  for (unsigned i = 0; i < count; ++i) *p++ = kTables.glyph[bytes[i]];
  return static_cast<size_t>(p - buf);
}

}  // namespace

std::uint64_t HexDumpLineCount(std::uint64_t size) { return size / 16 + 1; }

int HexDumpOffsetDigits(std::uint64_t line) { return OffsetDigits(line * 16); }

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
  char buf[kLineBuffer];
  const size_t n = FormatLine(reinterpret_cast<const unsigned char*>(content.data()) + offset,
                              offset, count, buf);
  out.assign(buf, n);
}

void BuildHexDumpLines(std::string_view content, std::uint64_t size,
                       const HexLineConsumer& consumer) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
  const std::uint64_t full = size / 16;
  const unsigned rest = static_cast<unsigned>(size % 16);
  const std::uint64_t length = content.size();
  char buf[kLineBuffer];
  std::uint64_t offset = 0;
  for (std::uint64_t i = 0; i < full; ++i, offset += 16) {
    if (offset + 16 > length) ThrowMissingByte(length, length);
    consumer(std::string_view(buf, FormatLine(bytes + offset, offset, 16, buf)));
  }
  if (offset + rest > length) ThrowMissingByte(length, length);
  consumer(std::string_view(buf, FormatLine(bytes + offset, offset, rest, buf)));
}

}  // namespace inspect
