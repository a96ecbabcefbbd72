/*
 * Converts between lines, wrapped display rows and character positions of the dump text without
 * building any of it. The constructor groups consecutive lines of equal length into runs and
 * records the row and character at which each run starts. A query scans for the run that holds its
 * argument, then finishes with one multiplication or division.
 */
#include "inspect/HexDumpLayout.h"

#include <algorithm>
#include <limits>

#include "inspect/HexDump.h"

namespace inspect {
namespace {

// The first line whose offset needs more digits than line `line`'s.
std::uint64_t EndOfDigitBand(std::uint64_t line) {
  const int digits = HexDumpOffsetDigits(line);
  // The widest band has no end in 64 bits, so the caller's other limits decide.
  if (digits >= 16) return std::numeric_limits<std::uint64_t>::max();
  // Offset 16^digits is line 16^(digits - 1).
  return std::uint64_t{1} << (4 * (digits - 1));
}

}  // namespace

// Raising columns to at least 1 keeps the row division below from dividing by zero.
HexDumpLayout::HexDumpLayout(std::uint64_t size, std::uint64_t lineCount, int columns)
    : lineCount_(lineCount), columns_(std::max(columns, 1)) {
  const std::uint64_t full = size / 16;
  const auto cols = static_cast<std::uint64_t>(columns_);
  std::uint64_t line = 0;
  while (line < lineCount_) {
    // Full lines run to the end of their digit band; the last line is a run
    // of its own.
    const std::uint64_t end =
        line < full ? std::min({EndOfDigitBand(line), full, lineCount_}) : line + 1;
    Run run;
    run.firstLine = line;
    run.endLine = end;
    run.length = HexDumpLineLength(size, line);
    // Rounds up: 71 characters in 30 columns take (71 + 29) / 30 = 3 rows.
    run.rowsPerLine = (run.length + cols - 1) / cols;
    run.firstRow = rowCount_;
    run.firstChar = textLength_;
    rowCount_ += (end - line) * run.rowsPerLine;
    textLength_ += (end - line) * (run.length + 1);
    runs_.push_back(run);
    line = end;
  }
  // The guard keeps an empty layout's length at 0 instead of wrapping around.
  if (lineCount_ > 0) textLength_ -= 1;  // no separator after the last line
}

// Needs at least one run, so the layout must not be empty; a line past the end gets the last run.
const HexDumpLayout::Run& HexDumpLayout::RunOfLine(std::uint64_t line) const {
  for (const Run& run : runs_) {
    if (line < run.endLine) return run;
  }
  return runs_.back();
}

std::uint64_t HexDumpLayout::LineLength(std::uint64_t line) const {
  return RunOfLine(line).length;
}

std::uint64_t HexDumpLayout::RowsOfLine(std::uint64_t line) const {
  return RunOfLine(line).rowsPerLine;
}

std::uint64_t HexDumpLayout::FirstRowOfLine(std::uint64_t line) const {
  const Run& run = RunOfLine(line);
  return run.firstRow + (line - run.firstLine) * run.rowsPerLine;
}

std::uint64_t HexDumpLayout::FirstCharOfLine(std::uint64_t line) const {
  const Run& run = RunOfLine(line);
  return run.firstChar + (line - run.firstLine) * (run.length + 1);
}

std::uint64_t HexDumpLayout::LineOfRow(std::uint64_t row) const {
  for (const Run& run : runs_) {
    const std::uint64_t endRow = run.firstRow + (run.endLine - run.firstLine) * run.rowsPerLine;
    if (row < endRow) return run.firstLine + (row - run.firstRow) / run.rowsPerLine;
  }
  return lineCount_ == 0 ? 0 : lineCount_ - 1;
}

std::uint64_t HexDumpLayout::LineOfChar(std::uint64_t pos) const {
  for (const Run& run : runs_) {
    const std::uint64_t endChar =
        run.firstChar + (run.endLine - run.firstLine) * (run.length + 1);
    if (pos < endChar) return run.firstLine + (pos - run.firstChar) / (run.length + 1);
  }
  return lineCount_ == 0 ? 0 : lineCount_ - 1;
}

}  // namespace inspect
