// Screen arithmetic of the hex dump view: how the dump's lines wrap into
// screen rows of a fixed number of characters, without building a line.
//
// A dump line's length follows from its index alone (inspect::HexDump.h: a
// full line is 65 characters plus the offset's digits, the last line 49 plus
// the digits plus the bytes left over), so the lines fall into at most a
// dozen runs of equal length. Every query walks those runs: O(runs), never
// O(lines), which keeps a 1 GiB dump (67 million lines) as cheap as a short
// one.
//
// The laid-out text is the shown lines joined by one separator character
// each ('\n', none after the last line); character positions count in that
// text. A layout of zero lines is empty: no rows, text length 0.
//
// Queries with an argument out of range are REQUIRES-checked by the caller
// (the view clamps before asking). A value type; thread-safe as any const
// object.
#pragma once

#include <cstdint>
#include <vector>

namespace inspect {

class HexDumpLayout {
 public:
  HexDumpLayout() = default;
  // The first `lineCount` lines of the dump of `size` bytes, wrapped at
  // `columns` characters per row. REQUIRES: lineCount <=
  // HexDumpLineCount(size); columns >= 1.
  HexDumpLayout(std::uint64_t size, std::uint64_t lineCount, int columns);

  std::uint64_t LineCount() const { return lineCount_; }
  int Columns() const { return columns_; }
  std::uint64_t RowCount() const { return rowCount_; }
  std::uint64_t TextLength() const { return textLength_; }

  // REQUIRES: line < LineCount().
  std::uint64_t LineLength(std::uint64_t line) const;
  std::uint64_t RowsOfLine(std::uint64_t line) const;
  std::uint64_t FirstRowOfLine(std::uint64_t line) const;
  std::uint64_t FirstCharOfLine(std::uint64_t line) const;

  // The line that screen row `row` belongs to. REQUIRES: row < RowCount().
  std::uint64_t LineOfRow(std::uint64_t row) const;
  // The line holding text position `pos` (a line's separator and, for the
  // last line, the end of the text belong to it). REQUIRES: LineCount() > 0,
  // pos <= TextLength().
  std::uint64_t LineOfChar(std::uint64_t pos) const;

 private:
  // Lines [firstLine, endLine) all of `length` characters.
  struct Run {
    std::uint64_t firstLine, endLine, length, rowsPerLine;
    std::uint64_t firstRow, firstChar;
  };
  const Run& RunOfLine(std::uint64_t line) const;

  std::uint64_t lineCount_ = 0;
  int columns_ = 1;
  std::uint64_t rowCount_ = 0;
  std::uint64_t textLength_ = 0;
  std::vector<Run> runs_;
};

}  // namespace inspect
