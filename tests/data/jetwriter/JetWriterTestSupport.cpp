/*
 * Reads and alters scratch copies of Access files so that tests can compare a database before and
 * after a write. It has two separate ways to look at a file: the mdbtools programs, whose CSV
 * output goes through ParseCsv, and the project's own page reader, which gives row addresses,
 * stored bytes and page numbers. Addresses from RowAddresses are what the long-value look-ups
 * expect as their row. Nothing is cached between calls: helpers that take a database path go back
 * to the file, so they see what the last write left on disk. Look-ups that find no such column or
 * row throw instead of returning null.
 */
#include "JetWriterTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "data/jet/check/JetCheck.h"
#include "data/jet/pages/JetPagesCatalog.h"
#include "data/jet/pages/JetPageFile.h"
#include "data/jet/pages/JetPagesLongValue.h"
#include "data/jet/pages/JetPagesRow.h"
#include "data/jet/pages/JetPagesSource.h"
#include "data/jet/pages/UsageMap.h"

namespace jetwriter_test {

namespace fs = std::filesystem;

std::string AccessTestFile(const std::string& name) { return std::string(VARNOOK_TESTDATA) + "/access/" + name; }

std::string TempDir::CopyIn(const std::string& accessFile, const std::string& as) const {
  const std::string target = File(as.empty() ? accessFile : as);
  WriteFileBytes(target, ReadFileBytes(AccessTestFile(accessFile)));
  // Replaces the whole permission set, so the copy can be written whatever mode it was created
  // with.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  return target;
}

// Walks the text one character at a time, with `quoted` deciding whether commas and line ends are
// data or separators. Memo text may contain line breaks, so splitting on lines first would cut
// such values apart. A carriage return is dropped outside quotes and kept inside them.
std::vector<CsvRow> ParseCsv(std::string_view t) {
  std::vector<CsvRow> rows;
  CsvRow row;
  std::string field;
  bool quoted = false;
  bool any = false;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (quoted) {
      if (c == '"') {
        // A doubled quote stands for one: "a""b" in the text yields a"b. The second quote is
        // skipped here so that it does not end the field.
        if (i + 1 < t.size() && t[i + 1] == '"') {
          field.push_back('"');
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field.push_back(c);
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      field.clear();
      any = true;
    } else if (c == '\n') {
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
      any = false;
    } else if (c != '\r') {
      field.push_back(c);
      any = true;
    }
  }
  // Keeps a last line that has no line end: "a," gives the two fields "a" and "". After a final
  // line end `any` is false, so no empty row is added.
  if (any) {
    row.push_back(std::move(field));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string ExportTable(const std::string& db, const std::string& table) {
  CommandResult r = Run({"mdb-export", "-b", "hex", "-0", kNullMark, db, table});
  if (r.status != 0) throw std::runtime_error("mdb-export failed on " + table + ": " + r.err);
  return r.out;
}

std::map<std::string, std::string> ExportAllTables(const std::string& db) {
  CommandResult r = Run({"mdb-tables", "-S", "-1", db});
  if (r.status != 0) throw std::runtime_error("mdb-tables failed: " + r.err);
  std::map<std::string, std::string> out;
  std::istringstream in(r.out);
  std::string name;
  while (std::getline(in, name)) {
    if (!name.empty()) out[name] = ExportTable(db, name);
  }
  return out;
}

// Row 0 is the header, so the search starts at 1, and the first matching row wins if the key
// repeats. The cell is returned as exported; OLE data is still hex digits here, which the tests
// decode themselves.
std::optional<std::string> ExportedValue(const std::string& db, const std::string& table, const std::string& column,
                                         const std::string& keyColumn, const std::string& keyValue) {
  std::vector<CsvRow> rows = ParseCsv(ExportTable(db, table));
  if (rows.empty()) throw std::runtime_error("no header");
  const CsvRow& h = rows[0];
  auto col = std::find(h.begin(), h.end(), column);
  if (col == h.end()) throw std::runtime_error("no column " + column);
  const size_t ci = static_cast<size_t>(col - h.begin());
  size_t ki = 0;
  if (!keyColumn.empty()) {
    auto k = std::find(h.begin(), h.end(), keyColumn);
    if (k == h.end()) throw std::runtime_error("no column " + keyColumn);
    ki = static_cast<size_t>(k - h.begin());
  }
  for (size_t i = 1; i < rows.size(); ++i) {
    if (!keyColumn.empty() && rows[i].at(ki) != keyValue) continue;
    const std::string& v = rows[i].at(ci);
    if (v == kNullMark) return std::nullopt;
    return v;
  }
  throw std::runtime_error("no row with " + keyColumn + " = " + keyValue);
}

std::vector<CsvRow> RowsWithout(const std::string& exportText, const std::string& skipColumn) {
  std::vector<CsvRow> rows = ParseCsv(exportText);
  if (rows.empty()) return rows;
  auto col = std::find(rows[0].begin(), rows[0].end(), skipColumn);
  // SIZE_MAX marks an absent column: it is below no row's size, so nothing is erased.
  const size_t ci = col == rows[0].end() ? SIZE_MAX : static_cast<size_t>(col - rows[0].begin());
  for (auto& r : rows) {
    if (ci < r.size()) r.erase(r.begin() + static_cast<std::ptrdiff_t>(ci));
  }
  // The header stays in front. Sorting comes after the erase so that the skipped column cannot
  // influence the order.
  std::sort(rows.begin() + 1, rows.end());
  return rows;
}

std::vector<data::jet::JetRowAddress> RowAddresses(const std::string& db, const std::string& table) {
  using namespace data::jet;
  auto file = JetPageFile::Open(db, JetPageFile::Mode::Read);
  JetFilePageSource pages(*file);
  JetCatalogTable entry = FindCatalogTable(pages, table);
  JetTableDef def = ReadTableDef(*file, entry.tdefPage);
  std::vector<data::jet::JetRowAddress> out;
  ForEachTableRow(pages, def, [&](const JetTableRow& r) { out.push_back({r.address.page, r.address.row}); });
  return out;
}

namespace {

// The long value of `column` in `row` as the page reader walks it (whole,
// or only its rows and pages); nullopt for null.
std::optional<data::jet::JetLongValue> WalkStoredValue(const std::string& db, const std::string& table,
                                                       data::jet::JetRowAddress row, const std::string& column,
                                                       bool wantBytes) {
  using namespace data::jet;
  auto file = JetPageFile::Open(db, JetPageFile::Mode::Read);
  JetFilePageSource pages(*file);
  JetTableDef def = ReadTableDef(*file, FindCatalogTable(pages, table).tdefPage);
  const JetColumn* col = def.FindColumn(column);
  if (!col) throw std::runtime_error("no column " + column);
  std::optional<JetLongValue> out;
  // Kept apart from `out`, because a null column also leaves `out` empty; only a missing row may
  // throw.
  bool found = false;
  ForEachTableRow(pages, def, [&](const JetTableRow& r) {
    // Returns from the callback only, so the scan goes on to the next row.
    if (r.address.page != row.page || r.address.row != row.row) return;
    found = true;
    auto slot = ColumnBytes(CrackRow(file->Format(), r.bytes), *col);
    if (slot) out = ReadLongValue(pages, *slot, wantBytes);
  });
  if (!found) throw std::runtime_error("no such row");
  return out;
}

}  // namespace

std::optional<std::string> StoredLongValue(const std::string& db, const std::string& table,
                                           data::jet::JetRowAddress row, const std::string& column) {
  auto v = WalkStoredValue(db, table, row, column, true);
  if (!v) return std::nullopt;
  return std::move(v->bytes);
}

ColumnId FindColumnId(const std::string& db, const std::string& table, const std::string& column) {
  using namespace data::jet;
  auto file = JetPageFile::Open(db, JetPageFile::Mode::Read);
  JetFilePageSource pages(*file);
  ColumnId id;
  id.tdefPage = FindCatalogTable(pages, table).tdefPage;
  const JetTableDef def = ReadTableDef(*file, id.tdefPage);
  const JetColumn* col = def.FindColumn(column);
  if (!col) throw std::runtime_error("no column " + column);
  id.number = col->number;
  return id;
}

// Asks the walk for rows and pages without the bytes. A page is listed once per use reported, with
// no removal of duplicates.
std::vector<std::uint32_t> LongValuePages(const std::string& db, const std::string& table,
                                          data::jet::JetRowAddress row, const std::string& column) {
  std::vector<std::uint32_t> out;
  if (auto v = WalkStoredValue(db, table, row, column, false)) {
    for (const auto& use : v->pages) out.push_back(use.page);
  }
  return out;
}

// A linear congruential generator on 32-bit unsigned arithmetic, which wraps by definition. The
// same seed gives the same bytes, and a shorter size gives a prefix of a longer one. Seed 0 starts
// at 12345, and the first step gives 87628868, whose top byte is 5.
std::string PatternBytes(size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a generator repeat quickly; the lowest byte
    // has a period of at most 256.
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

namespace {
size_t PageSizeOf(const std::string& db) {
  auto file = data::jet::JetPageFile::Open(db, data::jet::JetPageFile::Mode::Read);
  return file->PageSize();
}
}  // namespace

std::string ReadPageBytes(const std::string& db, std::uint32_t page) {
  const size_t ps = PageSizeOf(db);
  return ReadFileBytes(db).substr(page * ps, ps);
}

void WritePageBytes(const std::string& db, std::uint32_t page, const std::string& image) {
  const size_t ps = PageSizeOf(db);
  std::string all = ReadFileBytes(db);
  // `image` must be exactly one page long, otherwise every later page would shift. With 4096-byte
  // pages, page 3 covers offsets 12288 to 16383.
  all.replace(page * ps, ps, image);
  WriteFileBytes(db, all);
}

// `db` serves only to tell the page size; the entry is read from `image`, and `row` is not checked
// against the page's row count. On a 4096-byte page row 2 has its entry at 14 + 4 = 18; bytes F0
// 4F there read as 0x4FF0, and masking off the three flag bits leaves 0x0FF0, offset 4080.
size_t RowStart(const std::string& db, const std::string& image, size_t row) {
  const bool jet3 = PageSizeOf(db) == 2048;
  const size_t pos = (jet3 ? 10 : 14) + 2 * row;
  return (static_cast<std::uint8_t>(image[pos]) | (static_cast<std::uint8_t>(image[pos + 1]) << 8)) & 0x1FFF;
}

std::vector<std::uint32_t> FreePages(const std::string& db) {
  using namespace data::jet;
  auto file = JetPageFile::Open(db, JetPageFile::Mode::Read);
  JetFilePageSource pages(*file);
  return UsageMap::Read(pages, kGlobalUsageMap, UsageMap::Role::Global, pages.PageCount()).Pages();
}

std::string DifferenceOutside(const std::string& db, const std::string& before, const std::string& after,
                              const std::vector<std::uint32_t>& mayDiffer) {
  if (before.size() != after.size()) {
    return "sizes " + std::to_string(before.size()) + " / " + std::to_string(after.size());
  }
  const size_t ps = PageSizeOf(db);
  for (size_t p = 0; p * ps < before.size(); ++p) {
    // The binary search needs `mayDiffer` in ascending order, as FreePages returns it.
    if (std::binary_search(mayDiffer.begin(), mayDiffer.end(), p)) continue;
    if (before.compare(p * ps, ps, after, p * ps, ps) != 0) return "page " + std::to_string(p) + " differs";
  }
  return {};
}

std::string CheckProblems(const std::string& db) {
  data::jet::JetCheckReport r = data::jet::CheckJetFile(db);
  if (r.Clean()) return {};
  return r.Text();
}

}  // namespace jetwriter_test
