// The structure checker: clean on every file Access wrote, and it finds the
// faults it is there to find, each planted at a named place in a copy.
#include <gtest/gtest.h>

#include "JetWriterTestSupport.h"
#include "data/jet/JetCheck.h"
#include "data/jet/JetPagesCatalog.h"
#include "data/jet/JetPagesFile.h"
#include "data/jet/LongValueWriter.h"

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
       using namespace data::jet::writer;
       auto file = JetPagesFile::Open(db, JetPagesFile::Mode::Read);
       const JetRowPointer owned = ReadTableDef(*file, 15).ownedMap;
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
