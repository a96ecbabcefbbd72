// The structure checker: clean on every file Access wrote, and it finds the
// faults it is there to find, each planted at a named place in a copy.
#include <gtest/gtest.h>

#include <set>

#include "JetWriterTestSupport.h"
#include "data/jet/check/JetCheck.h"
#include "data/jet/pages/JetPagesCatalog.h"
#include "data/jet/pages/JetPagesDataPage.h"
#include "data/jet/pages/JetPageFile.h"
#include "data/jet/pages/JetPagesRow.h"
#include "data/jet/pages/JetPagesSource.h"
#include "data/jet/pages/JetPagesTableDef.h"
#include "data/jet/writer/LongValueWriter.h"

namespace jetwriter_test {
namespace {

class CleanOriginals : public ::testing::TestWithParam<const char*> {};

TEST_P(CleanOriginals, AccessWrittenFileIsClean) {
  data::jet::JetCheckReport r = data::jet::CheckJetFile(AccessTestFile(GetParam()));
  EXPECT_TRUE(r.Clean()) << r.Text();
  EXPECT_GT(r.tables, 3u);
  EXPECT_GT(r.longValues, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    AccessFiles, CleanOriginals,
    ::testing::Values("nwind.mdb", "test2V1997.mdb", "test2V2000.mdb", "test2V2003.mdb", "test2V2007.accdb",
                      "test2V2010.accdb", "testV1997.mdb", "testV2000.mdb", "DateTestDatabase.mdb",
                      "delColTestV2000.mdb", "overflowTestV2000.mdb", "overflowTestV2007.accdb",
                      "fixedNumericTestV2000.mdb", "complexDataTestV2007.accdb", "ASampleDatabase.accdb"),
    [](const auto& info) {
      std::string n = info.param;
      for (char& c : n) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return n;
    });

// test2V2000.mdb: RESERVED_BINARY_DATA is a chain on pages 53..58, each
// page's row 0; MSP_PROJECTS (definition on page 15) keeps its maps on page 16.
struct Fault {
  const char* name;
  const char* expected;  // a fragment of the problem text
  void (*plant)(const std::string& db);
};

void SetBit(std::string& image, size_t bitmapStart, std::uint32_t page) {
  image[bitmapStart + page / 8] = static_cast<char>(image[bitmapStart + page / 8] | (1 << (page % 8)));
}

const Fault kFaults[] = {
    {"FreeSpaceFieldOff", "free space",
     [](const std::string& db) {
       std::string p = ReadPageBytes(db, 55);
       p[2] = static_cast<char>(p[2] + 1);
       WritePageBytes(db, 55, p);
     }},
    {"OwnedPageFreeInGlobalMap", "free in the global map",
     [](const std::string& db) {
       std::string p = ReadPageBytes(db, 1);
       SetBit(p, RowStart(db, p, 0) + 5, 53);
       WritePageBytes(db, 1, p);
     }},
    {"ChainLinkToMissingRow", "no such row",
     [](const std::string& db) {
       std::string p = ReadPageBytes(db, 54);
       p[RowStart(db, p, 0)] = 9;  // link's row byte: page 55 has one row
       WritePageBytes(db, 54, p);
     }},
    {"PageUsedTwice", "used twice",
     [](const std::string& db) {
       using namespace data::jet;
       auto file = JetPageFile::Open(db, JetPageFile::Mode::Read);
       const data::jet::JetRowAddress owned = ReadTableDef(*file, 15).ownedMap;
       file.reset();
       std::string p = ReadPageBytes(db, owned.page);
       SetBit(p, RowStart(db, p, owned.row) + 5, 53);
       WritePageBytes(db, owned.page, p);
     }},
    {"JournalLeftBehind", "journal",
     [](const std::string& db) { WriteFileBytes(data::jet::JournalPathFor(db), "VNJETJ01"); }},
};

class PlantedFault : public ::testing::TestWithParam<Fault> {};

TEST_P(PlantedFault, IsReported) {
  TempDir dir;
  const std::string db = dir.CopyIn("test2V2000.mdb");
  ASSERT_EQ(CheckProblems(db), "");
  GetParam().plant(db);
  const std::string problems = CheckProblems(db);
  EXPECT_NE(problems.find(GetParam().expected), std::string::npos) << problems;
}

INSTANTIATE_TEST_SUITE_P(Faults, PlantedFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Two things Access writes that are not damage, each made from a test file:
// a reference usage map whose bitmap-page entry reads 0xFFFFFF80 ("no
// page"), and a calculated column (Access 2010) that keeps usage maps
// without holding long values. Beside each, the same file with a real fault
// in that place, which is still reported.
using namespace data::jet;
using namespace data::jet;

// test2V2000.mdb with MSP_PROJECTS' owned-pages map turned into a reference
// map: entry 0 a new bitmap page (appended, used in the global map) listing
// the same pages, entry 1 `secondEntry`, the rest zero.
std::string ReferenceMapFixture(const TempDir& dir, std::uint32_t secondEntry) {
  const std::string db = dir.CopyIn("test2V2000.mdb");
  auto file = JetPageFile::Open(db, JetPageFile::Mode::Read);
  const JetRowAddress owned = ReadTableDef(*file, 15).ownedMap;
  const std::uint32_t pageSize = file->PageSize();
  const std::uint32_t bitmapPage = file->PageCount();
  file.reset();

  std::string mapPage = ReadPageBytes(db, owned.page);
  const JetFormat format = JetPageFile::Open(db, JetPageFile::Mode::Read)->Format();
  JetDataPage parsed = JetDataPage::Parse(format, mapPage, owned.page);
  const std::string row = parsed.Row(owned.row).bytes;
  EXPECT_EQ(row[0], 0);  // inline
  const std::uint32_t start = Get32(row, 1);
  std::string bitmap(pageSize, '\0');
  bitmap[0] = 0x05;
  bitmap[1] = 0x01;
  for (size_t bit = 0; bit < (row.size() - 5) * 8; ++bit) {
    if ((Get8(row, 5 + bit / 8) >> (bit % 8)) & 1) SetBit(bitmap, 4, static_cast<std::uint32_t>(start + bit));
  }
  std::string reference(row.size(), '\0');
  reference[0] = 0x01;
  Put32(reference, 1, bitmapPage);
  Put32(reference, 5, secondEntry);
  mapPage.replace(RowStart(db, mapPage, owned.row), reference.size(), reference);
  WritePageBytes(db, owned.page, mapPage);
  WriteFileBytes(db, ReadFileBytes(db) + bitmap);

  std::string global = ReadPageBytes(db, 1);
  const size_t globalRow = RowStart(db, global, 0);
  const std::uint32_t globalStart = Get32(global, globalRow + 1);
  const size_t byte = globalRow + 5 + (bitmapPage - globalStart) / 8;
  global[byte] = static_cast<char>(global[byte] & ~(1 << ((bitmapPage - globalStart) % 8)));
  WritePageBytes(db, 1, global);
  return db;
}

TEST(AccessWrittenOddities, ReferenceMapEntryOfNoPageIsClean) {
  TempDir dir;
  const std::string db = ReferenceMapFixture(dir, 0xFFFFFF80u);
  EXPECT_EQ(CheckProblems(db), "");
  // The table still reads whole through the map. (mdb-export is no witness
  // here: it lists the rows of a table with a reference map several times.)
  EXPECT_EQ(RowAddresses(db, "MSP_PROJECTS"), RowAddresses(AccessTestFile("test2V2000.mdb"), "MSP_PROJECTS"));

  TempDir other;
  const std::string damaged = ReferenceMapFixture(other, 0xFFFFFF7Fu);
  EXPECT_NE(CheckProblems(damaged).find("bitmap page out of the file"), std::string::npos) << CheckProblems(damaged);
}

// test2V2010.accdb with one Memo column of MSP_PROJECTS that is null in every
// row made a Text column, with the calculated flags when `calculated`.
std::string CalculatedColumnFixture(const TempDir& dir, bool calculated) {
  const std::string db = dir.CopyIn("test2V2010.accdb");
  auto file = JetPageFile::Open(db, JetPageFile::Mode::Read);
  JetFilePageSource source(*file);
  const JetCatalogTable entry = FindCatalogTable(source, "MSP_PROJECTS");
  const JetTableDef t = ReadTableDef(*file, entry.tdefPage);
  std::set<std::uint16_t> holdValues;
  ForEachTableRow(source, t, [&](const JetTableRow& r) {
    const JetRowView parts = CrackRow(file->Format(), r.bytes);
    for (const auto& c : t.columns) {
      if (ColumnBytes(parts, c)) holdValues.insert(c.number);
    }
  });
  file.reset();
  std::string tdef = ReadPageBytes(db, entry.tdefPage);
  const size_t columnCount = Get16(tdef, 0x2D);
  for (size_t i = 0, pos = 0x3F + 12 * t.realIndexCount; i < columnCount && pos + 25 <= tdef.size(); ++i, pos += 25) {
    const JetColumn* c = t.ColumnNumbered(Get16(tdef, pos + 5));
    if (!c || c->type != kColumnMemo || holdValues.count(c->number) || !t.MapsFor(c->number)) continue;
    tdef[pos] = static_cast<char>(kColumnText);
    if (calculated) tdef[pos + 16] = static_cast<char>(tdef[pos + 16] | kColumnCalculatedFlags);
    WritePageBytes(db, entry.tdefPage, tdef);
    return db;
  }
  ADD_FAILURE() << "no Memo column without values";
  return db;
}

TEST(AccessWrittenOddities, CalculatedColumnWithUsageMapsIsClean) {
  TempDir dir;
  EXPECT_EQ(CheckProblems(CalculatedColumnFixture(dir, true)), "");
  TempDir other;
  const std::string plain = CheckProblems(CalculatedColumnFixture(other, false));
  EXPECT_NE(plain.find("usage maps for a column that holds no long values"), std::string::npos) << plain;
}

// The command prints the report and says by its exit status whether the file
// is clean.
TEST(JetCheckCommand, ExitStatusFollowsTheReport) {
  const std::string tool = std::string(VARNOOK_BINARY_DIR) + "/tools/jet-check";
  CommandResult clean = jetwriter_test::Run({tool, AccessTestFile("nwind.mdb")});
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  EXPECT_NE(clean.out.find("clean"), std::string::npos);
  TempDir dir;
  const std::string db = dir.CopyIn("test2V2000.mdb");
  kFaults[0].plant(db);
  CommandResult faulty = jetwriter_test::Run({tool, db});
  EXPECT_EQ(faulty.status, 1);
  EXPECT_NE(faulty.out.find("problem:"), std::string::npos);
  EXPECT_EQ(jetwriter_test::Run({tool, dir.Path() + "/missing.mdb"}).status, 2);
}

}  // namespace
}  // namespace jetwriter_test
