/*
 * Checks the text of the hex dump: the offset, the byte digits and the glyph column.
 * BuildHexDumpLines hands its lines to a callback in order, and BuildHexDumpLine must give the
 * same text for a single index. HexDumpLineCount and HexDumpLineLength predict that output from
 * the size alone, so they are compared with lines really built. The last tests cover offsets that
 * outgrow six digits and sizes that reach past the content.
 */
#include "inspect/HexDump.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>
#include <vector>

#include "base/Exception.h"

using inspect::BuildHexDumpLine;
using inspect::BuildHexDumpLines;
using inspect::HexDumpLineCount;
using inspect::HexDumpLineLength;

namespace {

// Copies each line, so the result does not depend on how long the view given to the callback stays
// valid. If the size reaches past the content the exception leaves here and the collected lines
// are lost, so the range test collects its own.
std::vector<std::string> Dump(std::string_view content, std::uint64_t size) {
  std::vector<std::string> lines;
  BuildHexDumpLines(content, size, [&](std::string_view l) { lines.emplace_back(l); });
  return lines;
}

std::vector<std::string> Dump(std::string_view content) { return Dump(content, content.size()); }

// Letters only, so the glyph column repeats the content. They start again after 26: byte 32 is G,
// the first byte of the third line.
std::string Iota(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('A' + i % 26));
  return s;
}

// A read-only region of zero bytes that costs no memory until touched; lets
// the tests reach offsets past 0x1000000 without allocating 16 MiB.
class ZeroRegion {
 public:
  explicit ZeroRegion(size_t size) : size_(size) {
    ptr_ = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  }
  ~ZeroRegion() {
    // munmap needs the size of the mapping, which is why it is kept beside the pointer.
    if (ptr_ != MAP_FAILED) munmap(ptr_, size_);
  }
  std::string_view View() const { return {static_cast<const char*>(ptr_), size_}; }

 private:
  void* ptr_;
  size_t size_;
};

}  // namespace

// The glyphs start at column 55: six digits, a space and 16 cells of three characters. A missing
// byte leaves its cell blank, so 4 bytes are followed by 12 * 3 = 36 spaces. A size that is a
// multiple of 16, zero included, ends with a line that has an offset and no bytes.
TEST(HexDump, LineTable) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"size 0", "", {"000000" + std::string(49, ' ')}},
      {"4D 5A 90 00",
       std::string("\x4D\x5A\x90\x00", 4),
       {"000000 4D 5A 90 00 " + std::string(36, ' ') + "MZ.."}},
      {"size 16",
       Iota(16),
       {"000000 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 ABCDEFGHIJKLMNOP",
        "000010" + std::string(49, ' ')}},
      {"size 17",
       Iota(17),
       {"000000 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 ABCDEFGHIJKLMNOP",
        "000010 51 " + std::string(45, ' ') + "Q"}},
      {"size 40",
       Iota(40),
       {"000000 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 ABCDEFGHIJKLMNOP",
        "000010 51 52 53 54 55 56 57 58 59 5A 41 42 43 44 45 46 QRSTUVWXYZABCDEF",
        "000020 47 48 49 4A 4B 4C 4D 4E " + std::string(24, ' ') + "GHIJKLMN"}},
      {"printable boundaries",
       std::string("\x1F\x20\x7E\x7F\x80\xFF\x00", 7),
       {"000000 1F 20 7E 7F 80 FF 00 " + std::string(27, ' ') + ". ~...."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Dump(c.content), c.lines);
  }
}

TEST(HexDump, LineWidthsFollowTheSize) {
  for (size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 100u}) {
    SCOPED_TRACE(size);
    auto lines = Dump(Iota(size));
    ASSERT_EQ(lines.size(), size / 16 + 1);
    ASSERT_EQ(lines.size(), HexDumpLineCount(size));
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 71u);
    // The glyph column is not padded, so the last line grows with its bytes: 55 for size 16, 70
    // for size 31.
    EXPECT_EQ(lines.back().size(), 55 + size % 16);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(HexDumpLineLength(size, i), lines[i].size());
  }
}

TEST(HexDump, EveryByteValueShowsItsDigitsAndGlyph) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  auto lines = Dump(all);
  // 256 bytes fill 16 lines, and the line without bytes follows.
  ASSERT_EQ(lines.size(), 17u);
  for (int b = 0; b < 256; ++b) {
    const std::string& line = lines[b / 16];
    const int col = b % 16;
    char hex[3];
    snprintf(hex, sizeof hex, "%02X", b);
    EXPECT_EQ(line.substr(7 + 3 * col, 2), hex) << b;
    const char glyph = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
    EXPECT_EQ(line[55 + col], glyph) << b;
  }
}

TEST(HexDump, SingleLineBuilderMatchesTheWholeDump) {
  const std::string content = Iota(1000);
  for (std::uint64_t size : {0ull, 5ull, 16ull, 999ull, 1000ull}) {
    auto lines = Dump(content, size);
    std::string line;
    for (std::uint64_t i = 0; i < lines.size(); ++i) {
      // The same string is passed again for each line, so nothing of a longer previous line may
      // remain. For sizes below 1000 the content goes on after the dump, and the size alone must
      // end the last line.
      BuildHexDumpLine(content, size, i, line);
      EXPECT_EQ(line, lines[i]) << size << " line " << i;
    }
  }
}

TEST(HexDump, SevenDigitOffsetsFrom0x1000000) {
  // 20 bytes past the boundary give one full seven-digit line and a last line of 4 bytes.
  const std::uint64_t size = 0x1000000 + 20;
  ZeroRegion zeros(size);
  std::string line;
  BuildHexDumpLine(zeros.View(), size, 0xFFFFF, line);
  EXPECT_EQ(line.substr(0, 7), "FFFFF0 ");
  EXPECT_EQ(line.size(), 71u);
  BuildHexDumpLine(zeros.View(), size, 0x100000, line);
  EXPECT_EQ(line.substr(0, 8), "1000000 ");
  EXPECT_EQ(line.size(), 72u);
  EXPECT_EQ(HexDumpLineLength(size, 0x100000), 72u);
  BuildHexDumpLine(zeros.View(), size, 0x100001, line);  // the last line, 4 bytes
  EXPECT_EQ(line, "1000010 00 00 00 00 " + std::string(36, ' ') + "....");
  EXPECT_EQ(HexDumpLineLength(size, 0x100001), 60u);

  // The whole dump widens exactly at that line.
  std::uint64_t n = 0;
  // Counts the lines instead of collecting them, since there are more than a million, and reports
  // only those of a wrong length.
  BuildHexDumpLines(zeros.View(), size, [&](std::string_view l) {
    const size_t expected = n < 0x100000 ? 71 : (n == 0x100000 ? 72 : 60);
    if (l.size() != expected) ADD_FAILURE() << "line " << n << " is " << l.size();
    ++n;
  });
  EXPECT_EQ(n, 0x100002u);
}

TEST(HexDump, SizePastTheContentStopsAtTheFirstMissingByte) {
  struct Case {
    size_t length;
    std::uint64_t size;
    size_t linesBefore;
  } cases[] = {{20, 21, 1}, {20, 32, 1}, {20, 33, 1}, {20, 100, 1}, {40, 41, 2}, {32, 48, 2},
               {0, 1, 0}, {0, 16, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string content = Iota(c.length);
    // Declared outside the try block so that the lines delivered before the exception can still be
    // checked.
    std::vector<std::string> lines;
    try {
      BuildHexDumpLines(content, c.size, [&](std::string_view l) { lines.emplace_back(l); });
      ADD_FAILURE() << "no range error";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::Range);
    }
    ASSERT_EQ(lines.size(), c.linesBefore);
    auto whole = Dump(content, c.length);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], whole[i]);
  }
  const std::string content = Iota(20);
  std::string line;
  EXPECT_THROW(BuildHexDumpLine(content, 40, 1, line), base::Exception);
  EXPECT_NO_THROW(BuildHexDumpLine(content, 40, 0, line));
}
