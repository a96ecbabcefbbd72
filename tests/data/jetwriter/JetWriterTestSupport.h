// Helpers for the long-value writer's tests: scratch copies of the shared
// Access files, an independent reader (mdb-export / mdb-tables from
// mdbtools, a program that did not write the file), and row look-up.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/jet/writer/LongValueWriter.h"
#include "tests/support/TestSupport.h"

namespace jetwriter_test {

// The shared test file `name` in the access test-data folder.
std::string AccessTestFile(const std::string& name);

// The shared scratch folder, able to take copies of the Access files.
class TempDir : public testsupport::ScratchDir {
 public:
  TempDir() : ScratchDir("varnook-jetwriter") {}
  // A writable copy of a shared Access file in this folder.
  std::string CopyIn(const std::string& accessFile, const std::string& as = {}) const;
};

inline std::string ReadFileBytes(const std::string& path) { return testsupport::ReadFile(path); }
inline void WriteFileBytes(const std::string& path, std::string_view bytes) { testsupport::WriteFile(path, bytes); }
using testsupport::FileExists;

using CommandResult = testsupport::ProgramResult;
inline CommandResult Run(const std::vector<std::string>& argv) { return testsupport::RunProgram(argv); }

using CsvRow = std::vector<std::string>;
std::vector<CsvRow> ParseCsv(std::string_view text);
using testsupport::HexDecode;

inline constexpr const char* kNullMark = "<<NULL>>";

// mdb-export -b hex of one table, nulls printed as kNullMark.
std::string ExportTable(const std::string& db, const std::string& table);
// Every table (system tables too) -> its export.
std::map<std::string, std::string> ExportAllTables(const std::string& db);

// The value of `column` in the row of `table` whose `keyColumn` reads
// `keyValue` (or the first row when keyColumn is empty), as mdb-export gives
// it: raw bytes for OLE (hex decoded), UTF-8 text otherwise; nullopt for null.
std::optional<std::string> ExportedValue(const std::string& db, const std::string& table, const std::string& column,
                                         const std::string& keyColumn = {}, const std::string& keyValue = {});

// The rows of a table's export except column `skip`, sorted (row order may
// change when a row moves to another page).
std::vector<CsvRow> RowsWithout(const std::string& exportText, const std::string& skipColumn);

// Home slots of a table's rows in scan order, read with the writer's own page
// reader.
std::vector<data::jet::JetRowAddress> RowAddresses(const std::string& db, const std::string& table);

// The stored bytes of a long value as the writer's own page reader sees
// them (for what mdb-export cannot show: it prints an empty Memo as null).
std::optional<std::string> StoredLongValue(const std::string& db, const std::string& table,
                                           data::jet::JetRowAddress row, const std::string& column);
// A table and column as the catalogue names them, for the writer's
// by-number entry (the one the data layer calls).
struct ColumnId {
  std::uint32_t tdefPage = 0;
  std::uint16_t number = 0;
};
ColumnId FindColumnId(const std::string& db, const std::string& table, const std::string& column);

// The pages that value's rows lie on (none for null or inline).
std::vector<std::uint32_t> LongValuePages(const std::string& db, const std::string& table,
                                          data::jet::JetRowAddress row, const std::string& column);

// Deterministic bytes of the given size (seeded), all 256 values present in
// any run of a few kilobytes.
std::string PatternBytes(size_t size, std::uint32_t seed);

// Byte surgery on a scratch copy: the page image, and one page written back.
std::string ReadPageBytes(const std::string& db, std::uint32_t page);
void WritePageBytes(const std::string& db, std::uint32_t page, const std::string& image);
// The offset of a row in a page image (its offset-table entry without flags).
size_t RowStart(const std::string& db, const std::string& image, size_t row);

// The pages the global usage map calls free, ascending.
std::vector<std::uint32_t> FreePages(const std::string& db);

// "" when the two files are the same size and hold the same bytes on every
// page but those in `mayDiffer`; else the first page that differs.
std::string DifferenceOutside(const std::string& db, const std::string& before, const std::string& after,
                              const std::vector<std::uint32_t>& mayDiffer);

// Runs the structure checker; returns its report text (empty when clean).
std::string CheckProblems(const std::string& db);

}  // namespace jetwriter_test
