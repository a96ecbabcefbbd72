/*
 * Checks the arithmetic that places the lines of a dump in wrapped rows and in one running text,
 * in both directions: from a line to its first row and character, and from a row or character back
 * to its line. Small layouts and one that crosses into seven-digit offsets are compared with
 * BruteForce, which adds up one line after another. A 1 GiB layout is compared with sums worked
 * out per offset width instead.
 */
#include "inspect/HexDumpLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "inspect/HexDump.h"

using inspect::HexDumpLayout;
using inspect::HexDumpLineCount;
using inspect::HexDumpLineLength;

namespace {

// The same answers computed line by line, the slow way.
struct BruteForce {
  // Indexed by line; an entry holds the total of the lines before it, so it is pushed before the
  // line's own share is added.
  std::vector<std::uint64_t> firstRow, firstChar, rows;
  std::uint64_t rowCount = 0, textLength = 0;

  BruteForce(std::uint64_t size, std::uint64_t lineCount, std::uint64_t columns) {
    for (std::uint64_t i = 0; i < lineCount; ++i) {
      const std::uint64_t len = HexDumpLineLength(size, i);
      firstRow.push_back(rowCount);
      firstChar.push_back(textLength);
      // Rounds up, and needs at least one column. A line of 71 characters takes (71 + 69) / 70 = 2
      // rows at 70 columns and 141 / 71 = 1 row at 71.
      rows.push_back((len + columns - 1) / columns);
      rowCount += rows.back();
      textLength += len + 1;
    }
    // The loop counts a line break after each line, but the last line has none: 17 bytes give 72 +
    // 57 - 1 = 128. Without the guard an empty layout would wrap below zero.
    if (lineCount) textLength -= 1;
  }
};

}  // namespace

TEST(HexDumpLayout, EmptyLayoutHasNoRowsAndNoText) {
  // No lines at all differs from a dump of size 0, which still has one line holding only its
  // offset.
  HexDumpLayout layout(0, 0, 80);
  EXPECT_EQ(layout.LineCount(), 0u);
  EXPECT_EQ(layout.RowCount(), 0u);
  EXPECT_EQ(layout.TextLength(), 0u);
}

TEST(HexDumpLayout, AgreesWithLineByLineCounting) {
  struct Case {
    std::uint64_t size;
    std::uint64_t lineCount;  // 0: every line of the dump
  } cases[] = {
      {0, 0}, {4, 0}, {16, 0}, {17, 0}, {40, 0}, {300, 0},
      {300, 5},  // a view cut short before a missing byte: full lines only
  };
  for (const Case& c : cases) {
    const std::uint64_t lines = c.lineCount ? c.lineCount : HexDumpLineCount(c.size);
    // The widths sit around the lengths where wrapping changes: 55 for a line without bytes and 71
    // for a full one, each with its neighbours.
    for (int columns : {1, 7, 16, 54, 55, 56, 70, 71, 72, 200}) {
      SCOPED_TRACE("size " + std::to_string(c.size) + ", lines " + std::to_string(lines) +
                   ", columns " + std::to_string(columns));
      HexDumpLayout layout(c.size, lines, columns);
      BruteForce expect(c.size, lines, static_cast<std::uint64_t>(columns));
      ASSERT_EQ(layout.RowCount(), expect.rowCount);
      ASSERT_EQ(layout.TextLength(), expect.textLength);
      for (std::uint64_t i = 0; i < lines; ++i) {
        ASSERT_EQ(layout.FirstRowOfLine(i), expect.firstRow[i]) << "line " << i;
        ASSERT_EQ(layout.RowsOfLine(i), expect.rows[i]) << "line " << i;
        ASSERT_EQ(layout.FirstCharOfLine(i), expect.firstChar[i]) << "line " << i;
      }
      for (std::uint64_t row = 0; row < expect.rowCount; ++row) {
        const std::uint64_t line = layout.LineOfRow(row);
        ASSERT_LE(expect.firstRow[line], row);
        ASSERT_LT(row, expect.firstRow[line] + expect.rows[line]);
      }
      for (std::uint64_t pos = 0; pos <= expect.textLength && lines; ++pos) {
        const std::uint64_t line = layout.LineOfChar(pos);
        ASSERT_LE(expect.firstChar[line], pos);
        ASSERT_LE(pos, expect.firstChar[line] + HexDumpLineLength(c.size, line));
      }
    }
  }
}

// Offsets from 0x1000000 on take seven digits: the full lines there are 72
// characters and wrap differently; the counts must change exactly at line
// 0x100000.
TEST(HexDumpLayout, SevenDigitBandStartsAtLine0x100000) {
  const std::uint64_t size = 0x1000000 + 16 * 3 + 5;
  const std::uint64_t lines = HexDumpLineCount(size);
  // At 71 columns a six-digit line fills one row and a seven-digit line needs two; at 72 both fit
  // in one.
  for (int columns : {1, 36, 71, 72}) {
    SCOPED_TRACE("columns " + std::to_string(columns));
    HexDumpLayout layout(size, lines, columns);
    BruteForce expect(size, lines, static_cast<std::uint64_t>(columns));
    EXPECT_EQ(layout.RowCount(), expect.rowCount);
    EXPECT_EQ(layout.TextLength(), expect.textLength);
    for (std::uint64_t i : {std::uint64_t{0}, std::uint64_t{0xFFFFF}, std::uint64_t{0x100000},
                            std::uint64_t{0x100001}, lines - 1}) {
      EXPECT_EQ(layout.FirstRowOfLine(i), expect.firstRow[i]) << "line " << i;
      EXPECT_EQ(layout.FirstCharOfLine(i), expect.firstChar[i]) << "line " << i;
      EXPECT_EQ(layout.LineOfRow(expect.firstRow[i]), i);
      // The first and the last row of a line must both lead back to it, which catches a boundary
      // that is off by one.
      EXPECT_EQ(layout.LineOfRow(expect.firstRow[i] + expect.rows[i] - 1), i);
      EXPECT_EQ(layout.LineOfChar(expect.firstChar[i]), i);
    }
    EXPECT_EQ(layout.LineLength(0xFFFFF), 71u);
    EXPECT_EQ(layout.LineLength(0x100000), 72u);
    EXPECT_EQ(layout.LineLength(lines - 1), 56u + 5u);
  }
}

// A 1 GiB dump has 8-digit offsets from 256 MiB on; one column per row gives
// more rows than an int holds, and the arithmetic must still be exact.
TEST(HexDumpLayout, OneGibibyteInOneCharacterColumns) {
  const std::uint64_t size = std::uint64_t{1} << 30;
  const std::uint64_t lines = HexDumpLineCount(size);
  HexDumpLayout layout(size, lines, 1);
  const std::uint64_t six = 0x100000, seven = 0x1000000 - six, eight = size / 16 - six - seven;
  // A full line has its offset digits, 49 separating or padding characters' worth of hex columns
  // and 16 glyphs, so 71, 72 or 73. The size is a multiple of 16, so the last line has no bytes
  // and is 8 + 49 long. The sum is 4881121337, past 32 unsigned bits too.
  const std::uint64_t rows = six * 71 + seven * 72 + eight * 73 + (8 + 49);
  EXPECT_EQ(layout.RowCount(), rows);
  EXPECT_GT(layout.RowCount(), std::uint64_t{INT32_MAX});
  // With one column the rows equal the characters, so only the line breaks come on top.
  EXPECT_EQ(layout.TextLength(), rows + lines - 1);
  EXPECT_EQ(layout.FirstRowOfLine(0x1000000), six * 71 + seven * 72);
  EXPECT_EQ(layout.LineOfRow(rows - 1), lines - 1);
  EXPECT_EQ(layout.LineOfChar(layout.TextLength()), lines - 1);
}
