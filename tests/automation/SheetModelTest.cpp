// The worksheet model and its shared texts.
#include <gtest/gtest.h>

#include <string>

#include "automation/SheetModel.h"
#include "automation/StringPool.h"

namespace {

using automation::CellName;
using automation::SheetModel;
using automation::StringPool;

TEST(StringPool, EqualTextsShareOneIndexAcrossGrowth) {
  StringPool pool;
  for (int i = 0; i < 100000; ++i) EXPECT_EQ(pool.Intern("t" + std::to_string(i)), static_cast<std::uint32_t>(i));
  for (int i = 0; i < 100000; i += 997) {
    EXPECT_EQ(pool.Intern("t" + std::to_string(i)), static_cast<std::uint32_t>(i));
    EXPECT_EQ(pool.At(static_cast<std::uint32_t>(i)), "t" + std::to_string(i));
    EXPECT_STREQ(pool.CStr(static_cast<std::uint32_t>(i)), ("t" + std::to_string(i)).c_str());
  }
  EXPECT_EQ(pool.Size(), 100000u);
  EXPECT_EQ(pool.Intern(""), 100000u);
  EXPECT_EQ(pool.At(100000), "");
}

TEST(CellName, ColumnsAreLettersInBijectiveBase26) {
  struct Case {
    std::uint32_t row, column;
    const char* name;
  };
  const Case cases[] = {{1, 1, "A1"},     {2, 26, "Z2"},          {3, 27, "AA3"},
                        {1, 52, "AZ1"},   {1, 53, "BA1"},         {1, 256, "IV1"},
                        {1, 702, "ZZ1"},  {1, 703, "AAA1"},       {1048576, 16384, "XFD1048576"}};
  for (const Case& c : cases) EXPECT_EQ(CellName(c.row, c.column), c.name);
}

TEST(SheetModel, CellsInAnyOrderEndUpSortedAndSparse) {
  SheetModel sheet;
  sheet.SetText(5, 3, "e3");
  sheet.SetText(1, 2, "a2");
  sheet.SetText(5, 1, "e1");
  sheet.SetText(1000000, 20000, "far");
  sheet.SetText(3, 1, "c1");
  sheet.SetText(5, 2, "e2");
  sheet.SetText(1, 2, "a2 again");
  sheet.SetRowHeight(7, 16);
  sheet.SetColumnWidth(30000, 4);

  std::vector<std::string> seen;
  for (const auto& row : sheet.Rows()) {
    for (const auto& cell : row.cells) {
      seen.push_back(CellName(row.row, cell.column) + "=" +
                     std::string(sheet.Strings().At(cell.text)));
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"B1=a2 again", "A3=c1", "A5=e1", "B5=e2", "C5=e3",
                                            "ACOF1000000=far"}));
  EXPECT_EQ(sheet.LastRow(), 1000000u);
  EXPECT_EQ(sheet.LastColumn(), 30000u);
  EXPECT_EQ(sheet.TextAt(5, 2), "e2");
  EXPECT_EQ(sheet.TextAt(4, 2), "");
  // Rows are stored only where something is: 5 rows, not a million.
  EXPECT_EQ(sheet.Rows().size(), 5u);
}

TEST(SheetModel, LargeSheetStaysCompact) {
  SheetModel sheet;
  for (std::uint32_t r = 1; r <= 100000; ++r) {
    sheet.SetRowHeight(r, 16);
    for (std::uint32_t c = 1; c <= 10; ++c) sheet.SetText(r, c, "r" + std::to_string(r) + "c" + std::to_string(c));
  }
  // A million cells of about ten characters each: well under 100 bytes a
  // cell, texts included.
  EXPECT_LT(sheet.MemoryUsed(), 100u * 1000000u);
  EXPECT_EQ(sheet.TextAt(99999, 7), "r99999c7");
}

}  // namespace
