// The jet provider's one-record lookups (a scan in storage order that stops
// at the position or at the second match) against its own snapshot, on real
// Access files: nwind's tables, and the overflow test files, whose table has
// rows moved to other pages (listed at their home slots) among deleted ones.
#include <gtest/gtest.h>

#include <set>

#include "../SelectionCheck.h"
#include "JetTestSupport.h"
#include "base/Exception.h"
#include "base/MemoryLimit.h"
#include "data/jet/reader/JetProvider.h"

namespace {

using jettest::ScratchDir;

TEST(JetSelection, LookupsAgreeWithTheSnapshot) {
  ScratchDir dir;
  {
    auto db = data::jet::OpenJetDatabase(dir.Copy("nwind.mdb"));
    EXPECT_EQ(data::testing::ExpectSelectionsAgreeWithSnapshot(*db, "Employees",
                                                               {"EmployeeID", "LastName", "Title", "City"}),
              9u);
    EXPECT_EQ(data::testing::ExpectSelectionsAgreeWithSnapshot(*db, "Categories", {"CategoryName"}), 8u);
    EXPECT_EQ(data::testing::ExpectSelectionsAgreeWithSnapshot(*db, "Shippers", {"ShipperID"}), 3u);
    EXPECT_EQ(data::testing::ExpectSelectionsAgreeWithSnapshot(*db, "Suppliers", {"Country"}), 29u);
  }
  for (const char* file : {"overflowTestV2000.mdb", "overflowTestV2007.accdb"}) {
    SCOPED_TRACE(file);
    auto db = data::jet::OpenJetDatabase(dir.Copy(file));
    EXPECT_EQ(data::testing::ExpectSelectionsAgreeWithSnapshot(*db, "Table1", {"data1", "data3"}), 7u);
  }
}

TEST(JetSelection, AMatchOnALongFieldOrAMissingOneIsRefused) {
  ScratchDir dir;
  auto db = data::jet::OpenJetDatabase(dir.Copy("nwind.mdb"));
  const std::pair<const char*, base::ErrorKind> cases[] = {
      {"Notes", base::ErrorKind::Unsupported},  // Memo
      {"Photo", base::ErrorKind::Unsupported},  // OLE Object
      {"NoSuchField", base::ErrorKind::NotFound},
  };
  for (const auto& [field, kind] : cases) {
    SCOPED_TRACE(field);
    try {
      db->OpenRows("Employees", data::RowSelection::Matching(field, "x"));
      ADD_FAILURE() << "accepted";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), kind);
    }
  }
  // Field names in any case, as the dataset finds them.
  EXPECT_EQ(db->OpenRows("Employees", data::RowSelection::Matching("lastname", "Davolio"))->RowCount(), 1u);
}

// The snapshot keeps the row locators alone: its cells are read from the
// rows' pages when asked, in every block, also after a write has moved a row
// (its locator follows the row); a limit on the snapshot's memory refuses
// the open, not a one-record lookup.
TEST(JetSelection, TheSnapshotReadsCellsFromThePagesAndHasAMemoryLimit) {
  ScratchDir dir;
  const std::string path = dir.Copy("nwind.mdb");
  auto db = data::jet::OpenJetDatabase(path);
  const auto exported = jettest::MdbExport(path, "Orders");
  auto orders = db->OpenTable("Orders");
  ASSERT_EQ(orders->RowCount(), exported.rows.size());
  const size_t id = data::testing::ColumnNamed(*orders, "OrderID");
  std::set<std::string> ours, theirs;
  for (size_t r = orders->RowCount(); r-- > 0;) ours.insert(*orders->Cell(r, id));  // backwards
  for (const auto& row : exported.rows) theirs.insert(*row[0]);
  EXPECT_EQ(ours, theirs);

  auto employees = db->OpenTable("Employees");
  const size_t photo = data::testing::ColumnNamed(*employees, "Photo");
  const auto before = data::testing::ImagesOf(*employees);
  const std::string picture(50000, 'p');  // larger than the old one: the row may move
  employees->Update(3, {{photo, picture}});
  auto after = data::testing::ImagesOf(*employees);
  EXPECT_EQ(after[3][photo], picture);
  after[3][photo] = before[3][photo];
  EXPECT_EQ(after, before);

  struct Restore {
    ~Restore() { base::SetSnapshotMemoryLimit(std::nullopt); }
  } restore;
  base::SetSnapshotMemoryLimit(1024);
  try {
    db->OpenTable("Orders");
    ADD_FAILURE() << "opened";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Kind(), base::ErrorKind::Range);
    EXPECT_NE(e.Message().find("表“Orders”的记录太多，无法打开"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(db->OpenRows("Orders", data::RowSelection::At(829))->RowCount(), 1u);
}

}  // namespace
