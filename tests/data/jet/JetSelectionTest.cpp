// The jet provider's one-record lookups (a scan in storage order that stops
// at the position or at the second match) against its own snapshot, on real
// Access files: nwind's tables, and the overflow test files, whose table has
// rows moved to other pages (listed at their home slots) among deleted ones.
#include <gtest/gtest.h>

#include "../SelectionCheck.h"
#include "JetTestSupport.h"
#include "base/Exception.h"
#include "data/jet/JetProvider.h"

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

}  // namespace
