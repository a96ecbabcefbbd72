// Replacing long values on copies of real Access files, read back with
// mdb-export (a program that did not write them), every other value of the
// file compared before and after, and the structure checker run after every
// write.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "JetWriterTestSupport.h"
#include "base/Exception.h"
#include "data/jet/writer/LongValueWriter.h"

namespace jetwriter_test {
namespace {

using data::jet::JetRowAddress;
using data::jet::ReplaceLongValue;

constexpr const char* kProjects = "MSP_PROJECTS";
constexpr const char* kBinary = "RESERVED_BINARY_DATA";

// "" when equal; otherwise where the two first differ (large values are not
// printed whole).
std::string Difference(const std::string& want, const std::string& got) {
  if (want == got) return {};
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  return "sizes " + std::to_string(want.size()) + " / " + std::to_string(got.size()) + ", first difference at " +
         std::to_string(i);
}

// Every table but `table` exports exactly as before; `table` does, except
// for `column`.
void ExpectOnlyColumnChanged(const std::map<std::string, std::string>& before,
                             const std::map<std::string, std::string>& after, const std::string& table,
                             const std::string& column) {
  ASSERT_EQ(before.size(), after.size());
  for (const auto& [name, text] : before) {
    SCOPED_TRACE("table " + name);
    auto it = after.find(name);
    ASSERT_NE(it, after.end());
    if (name == table) {
      EXPECT_TRUE(RowsWithout(text, column) == RowsWithout(it->second, column));
    } else {
      EXPECT_EQ(Difference(text, it->second), "");
    }
  }
}

std::optional<std::string> ExportedBinary(const std::string& db, const std::string& table, const std::string& column,
                                          const std::string& key = {}, const std::string& keyValue = {}) {
  auto v = ExportedValue(db, table, column, key, keyValue);
  if (!v) return v;
  return HexDecode(*v);
}

class ReplaceSizes : public ::testing::TestWithParam<const char*> {};

TEST_P(ReplaceSizes, EachSizeReadsBackExactlyAndNothingElseChanges) {
  TempDir dir;
  const std::string db = dir.CopyIn(GetParam());
  const std::vector<JetRowAddress> rows = RowAddresses(db, kProjects);
  ASSERT_EQ(rows.size(), 1u);
  // Growing through every storage form, then shrinking back, so that each
  // form also gets deleted once.
  const size_t sizes[] = {0, 1, 64, 4000, 4100, 1u << 20, 20u << 20, 22970, 2100, 1, 0};
  std::uint32_t seed = 1;
  for (size_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const auto before = ExportAllTables(db);
    const std::string value = PatternBytes(size, seed++);
    EXPECT_EQ(ReplaceLongValue(db, kProjects, rows[0], kBinary, value), rows[0]);
    auto got = ExportedBinary(db, kProjects, kBinary);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(Difference(value, *got), "");
    ExpectOnlyColumnChanged(before, ExportAllTables(db), kProjects, kBinary);
    EXPECT_EQ(CheckProblems(db), "");
    EXPECT_FALSE(FileExists(data::jet::JournalPathFor(db)));
  }
}

INSTANTIATE_TEST_SUITE_P(AccessFiles, ReplaceSizes,
                         ::testing::Values("test2V2000.mdb", "test2V2003.mdb", "test2V2007.accdb", "test2V2010.accdb",
                                           "test2V1997.mdb"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

}  // namespace
}  // namespace jetwriter_test

namespace jetwriter_test {
namespace {

using data::jet::InsertRowWithLongValues;
using data::jet::LongValueChange;
using data::jet::ReplaceLongValues;

std::string FileName(const std::string& f) {
  std::string n = f;
  for (char& c : n) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
}

// Memo text goes in as UTF-8 and comes back through mdb-export as UTF-8: Jet 4
// / ACE hold any character, Jet 3 the Western code page of these files.
struct MemoCase {
  const char* file;
  bool jet3;
};

class MemoText : public ::testing::TestWithParam<MemoCase> {};

TEST_P(MemoText, TextReadsBackAndEveryStorageFormIsReplaced) {
  TempDir dir;
  const std::string db = dir.CopyIn(GetParam().file);
  const JetRowAddress row = RowAddresses(db, kProjects).at(0);
  std::string longText;
  for (int i = 0; longText.size() < 9000; ++i) longText += (GetParam().jet3 ? "Zeile Grüße " : "第行文本 Grüße ") + std::to_string(i) + "\n";
  const std::string shortText = GetParam().jet3 ? "Café, Grüße, naïve" : "项目负责人：张三 — Grüße";
  // AUTHOR is stored in a long-value row, COMPANY inline, CATEGORY is null:
  // each is replaced by short text, long text, empty text and null.
  for (const char* column : {"PROJ_PROP_AUTHOR", "PROJ_PROP_COMPANY", "PROJ_PROP_CATEGORY"}) {
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(shortText), std::optional<std::string>(longText), std::optional<std::string>(""),
          std::optional<std::string>()}) {
      SCOPED_TRACE(std::string(column) + " <- " + (value ? std::to_string(value->size()) + " bytes" : "null"));
      const auto before = ExportAllTables(db);
      ReplaceLongValue(db, kProjects, row, column, value);
      auto got = ExportedValue(db, kProjects, column);
      if (value && value->empty()) {
        // mdb-export prints an empty Memo as null; the page says empty.
        EXPECT_TRUE(!got || got->empty());
        EXPECT_EQ(StoredLongValue(db, kProjects, row, column), std::optional<std::string>(""));
      } else {
        ASSERT_EQ(got.has_value(), value.has_value());
        if (value) {
          EXPECT_EQ(Difference(*value, *got), "");
        }
      }
      ExpectOnlyColumnChanged(before, ExportAllTables(db), kProjects, column);
      EXPECT_EQ(CheckProblems(db), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AccessFiles, MemoText,
                         ::testing::Values(MemoCase{"test2V2000.mdb", false}, MemoCase{"test2V2007.accdb", false},
                                           MemoCase{"test2V2010.accdb", false}, MemoCase{"test2V1997.mdb", true}),
                         [](const auto& info) { return FileName(info.param.file); });

// A null OLE value becomes a value again: the row regains its 12-byte header.
TEST(ReplaceLongValue, NullThenValueAgain) {
  for (const char* file : {"test2V2000.mdb", "test2V1997.mdb"}) {
    SCOPED_TRACE(file);
    TempDir dir;
    const std::string db = dir.CopyIn(file);
    const JetRowAddress row = RowAddresses(db, kProjects).at(0);
    ReplaceLongValue(db, kProjects, row, kBinary, std::nullopt);
    EXPECT_FALSE(ExportedValue(db, kProjects, kBinary).has_value());
    EXPECT_EQ(CheckProblems(db), "");
    const std::string value = PatternBytes(5000, 7);
    ReplaceLongValue(db, kProjects, row, kBinary, value);
    EXPECT_EQ(Difference(value, ExportedBinary(db, kProjects, kBinary).value()), "");
    EXPECT_EQ(CheckProblems(db), "");
  }
}

// Several long values of one row change in one write.
TEST(ReplaceLongValue, SeveralColumnsOfOneRowInOneWrite) {
  TempDir dir;
  const std::string db = dir.CopyIn("test2V2007.accdb");
  const JetRowAddress row = RowAddresses(db, kProjects).at(0);
  const std::string bin = PatternBytes(9000, 3);
  ReplaceLongValues(db, kProjects, row,
                    {{kBinary, bin}, {"PROJ_PROP_KEYWORDS", std::string("关键字")}, {"PROJ_PROP_AUTHOR", std::nullopt}});
  EXPECT_EQ(Difference(bin, ExportedBinary(db, kProjects, kBinary).value()), "");
  EXPECT_EQ(ExportedValue(db, kProjects, "PROJ_PROP_KEYWORDS").value(), "关键字");
  EXPECT_FALSE(ExportedValue(db, kProjects, "PROJ_PROP_AUTHOR").has_value());
  EXPECT_EQ(CheckProblems(db), "");
}

// The Northwind photos, replaced one after another with each other's
// pictures (sizes differ slightly), then all read back from the file.
TEST(ReplaceLongValue, NorthwindPhotosOneAfterAnother) {
  TempDir dir;
  const std::string db = dir.CopyIn("nwind.mdb");
  const std::vector<JetRowAddress> rows = RowAddresses(db, "Employees");
  ASSERT_EQ(rows.size(), 9u);
  std::vector<CsvRow> table = ParseCsv(ExportTable(db, "Employees"));
  const CsvRow& header = table.at(0);
  const size_t photo = static_cast<size_t>(std::find(header.begin(), header.end(), "Photo") - header.begin());
  const size_t id = static_cast<size_t>(std::find(header.begin(), header.end(), "EmployeeID") - header.begin());
  ASSERT_LT(photo, header.size());
  const auto before = ExportAllTables(db);
  std::map<std::string, std::string> expected;  // EmployeeID -> new photo
  for (size_t i = 0; i < rows.size(); ++i) {
    // Scan order and export order are the same (no row of this table moved).
    const CsvRow& r = table.at(i + 1);
    const std::string next = HexDecode(table.at((i + 1) % rows.size() + 1).at(photo)) + PatternBytes(i * 700, 50 + i);
    ReplaceLongValue(db, "Employees", rows[i], "Photo", next);
    expected[r.at(id)] = next;
  }
  EXPECT_EQ(CheckProblems(db), "");
  for (const auto& [key, value] : expected) {
    SCOPED_TRACE("EmployeeID " + key);
    EXPECT_EQ(Difference(value, ExportedBinary(db, "Employees", "Photo", "EmployeeID", key).value()), "");
  }
  ExpectOnlyColumnChanged(before, ExportAllTables(db), "Employees", "Photo");
}

// Rows on a full page that gain a long value move to another page of the
// table and leave a lookup row behind; libmdb finds them there.
TEST(ReplaceLongValue, RowsThatOutgrowTheirPageMove) {
  TempDir dir;
  const std::string db = dir.CopyIn("nwind.mdb");
  const std::vector<JetRowAddress> rows = RowAddresses(db, "Suppliers");
  ASSERT_EQ(rows.size(), 29u);
  std::vector<CsvRow> table = ParseCsv(ExportTable(db, "Suppliers"));
  const CsvRow& header = table.at(0);
  const size_t id = static_cast<size_t>(std::find(header.begin(), header.end(), "SupplierID") - header.begin());
  const auto before = ExportAllTables(db);
  std::map<std::string, std::string> expected;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string text = "http://example.com/lieferant/" + std::to_string(i) + "#Grüße " + std::string(i * 37, 'x');
    EXPECT_EQ(ReplaceLongValue(db, "Suppliers", rows[i], "HomePage", text), rows[i]);
    expected[table.at(i + 1).at(id)] = text;
  }
  EXPECT_EQ(CheckProblems(db), "");
  for (const auto& [key, value] : expected) {
    SCOPED_TRACE("SupplierID " + key);
    EXPECT_EQ(ExportedValue(db, "Suppliers", "HomePage", "SupplierID", key).value(), value);
  }
  ExpectOnlyColumnChanged(before, ExportAllTables(db), "Suppliers", "HomePage");
  // The rows keep their home slots: writing through them again still works.
  for (size_t i = 0; i < rows.size(); ++i) ReplaceLongValue(db, "Suppliers", rows[i], "HomePage", std::nullopt);
  for (const auto& [key, value] : expected) {
    EXPECT_FALSE(ExportedValue(db, "Suppliers", "HomePage", "SupplierID", key).has_value());
  }
  EXPECT_EQ(CheckProblems(db), "");
}

// A moved row that grows again on a full page moves once more: its lookup
// row is repointed and the old copy deleted. Rows are inserted empty into a
// table with two long columns, then filled one column at a time.
TEST(ReplaceLongValue, MovedRowsMoveAgain) {
  TempDir dir;
  const std::string db = dir.CopyIn("ASampleDatabase.accdb");
  const std::string table = "MSysComplexType_Attachment";
  std::vector<JetRowAddress> rows;
  for (int i = 0; i < 120; ++i) rows.push_back(InsertRowWithLongValues(db, table, {}));
  EXPECT_EQ(CheckProblems(db), "");
  std::vector<std::string> data;
  for (size_t i = 0; i < rows.size(); ++i) {
    data.push_back(PatternBytes(20 + i, static_cast<std::uint32_t>(i)));
    EXPECT_EQ(ReplaceLongValue(db, table, rows[i], "FileData", data.back()), rows[i]);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(ReplaceLongValue(db, table, rows[i], "FileURL", "链接 " + std::to_string(i)), rows[i]);
  }
  EXPECT_EQ(CheckProblems(db), "");
  std::vector<CsvRow> out = ParseCsv(ExportTable(db, table));
  ASSERT_EQ(out.size(), rows.size() + 1);
  const CsvRow& h = out[0];
  const size_t fd = static_cast<size_t>(std::find(h.begin(), h.end(), "FileData") - h.begin());
  const size_t fu = static_cast<size_t>(std::find(h.begin(), h.end(), "FileURL") - h.begin());
  std::set<std::pair<std::string, std::string>> want;
  std::set<std::pair<std::string, std::string>> got;
  for (size_t i = 0; i < rows.size(); ++i) want.insert({data[i], "链接 " + std::to_string(i)});
  for (size_t i = 1; i < out.size(); ++i) got.insert({HexDecode(out[i].at(fd)), out[i].at(fu)});
  EXPECT_TRUE(want == got);
}

// Replacing again and again reuses the space the old values leave.
TEST(ReplaceLongValue, FileDoesNotGrowWithEveryReplace) {
  TempDir dir;
  const std::string db = dir.CopyIn("test2V2010.accdb");
  const JetRowAddress row = RowAddresses(db, kProjects).at(0);
  ReplaceLongValue(db, kProjects, row, kBinary, PatternBytes(1u << 20, 1));
  const size_t first = ReadFileBytes(db).size();
  for (std::uint32_t i = 2; i < 8; ++i) {
    ReplaceLongValue(db, kProjects, row, kBinary, PatternBytes(1u << 20, i));
    EXPECT_LE(ReadFileBytes(db).size(), first + (1u << 20) + 64 * 4096) << "after replace " << i;
  }
  EXPECT_EQ(Difference(PatternBytes(1u << 20, 7), ExportedBinary(db, kProjects, kBinary).value()), "");
  EXPECT_EQ(CheckProblems(db), "");
}

// A value whose pages the column's and the file's inline maps cannot record
// on their pages (a Jet 3 file's global map holds about 15,000 pages in page
// 1): the maps take the reference form, and the value, then another of the
// same size, is stored and read back by mdb-export, the checker clean.
TEST(ReplaceLongValue, ValuesPastWhatAnInlineMapRecords) {
  TempDir dir;
  const std::string db = dir.CopyIn("test2V1997.mdb");
  const JetRowAddress row = RowAddresses(db, kProjects).at(0);
  for (std::uint32_t seed : {41u, 42u}) {
    SCOPED_TRACE("value " + std::to_string(seed));
    const std::string value = PatternBytes(34u << 20, seed);
    ReplaceLongValue(db, kProjects, row, kBinary, value);
    EXPECT_EQ(Difference(value, ExportedBinary(db, kProjects, kBinary).value()), "");
    EXPECT_EQ(CheckProblems(db), "");
  }
}

// New rows hold the given long values, defaults that are plain literals, and
// null elsewhere; the table's row count follows.
TEST(InsertRowWithLongValues, NewRowHoldsTheValueAndTheDefaults) {
  struct Case {
    const char* file;
    const char* table;
    const char* column;
    const char* defaultColumn;  // a column with a literal default, or ""
    const char* defaultText;
  };
  for (const Case& c : {Case{"fixedNumericTestV2000.mdb", "test", "col1", "", ""},
                        Case{"DateTestDatabase.mdb", "DateTest", "LongTextCol", "IDCol", "0"}}) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    const std::string db = dir.CopyIn(c.file);
    const auto before = ParseCsv(ExportTable(db, c.table));
    const std::string text = std::string("新记录 ") + std::string(6000, 'm');
    InsertRowWithLongValues(db, c.table, {{c.column, text}});
    const auto after = ParseCsv(ExportTable(db, c.table));
    ASSERT_EQ(after.size(), before.size() + 1);
    // The old rows are unchanged and in front.
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i], after[i]);
    const CsvRow& h = after[0];
    const CsvRow& added = after.back();
    for (size_t k = 0; k < h.size(); ++k) {
      SCOPED_TRACE(h[k]);
      if (h[k] == c.column) {
        EXPECT_EQ(added[k], text);
      } else if (h[k] == c.defaultColumn) {
        EXPECT_EQ(added[k], c.defaultText);
      } else {
        EXPECT_EQ(added[k], kNullMark);
      }
    }
    EXPECT_EQ(CheckProblems(db), "");
  }
}

}  // namespace
}  // namespace jetwriter_test
