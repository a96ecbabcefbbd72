// The worksheet model and its shared texts.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "automation/SheetModel.h"
#include "automation/StringPool.h"

namespace {

using automation::CellName;
using automation::SheetModel;
using automation::StringPool;

// Indexes are dense and follow the order of first use: the first new text gets 0, the next 1. The
// number of texts makes the pool grow many times, and earlier indexes must survive that.
TEST(StringPool, EqualTextsShareOneIndexAcrossGrowth) {
  StringPool pool;
  for (int i = 0; i < 100000; ++i) EXPECT_EQ(pool.Intern("t" + std::to_string(i)), static_cast<std::uint32_t>(i));
  // Steps of 997 sample 101 texts, from 0 to 99700. Interning them again must find the old index
  // and not add an entry, which the Size check below confirms.
  for (int i = 0; i < 100000; i += 997) {
    EXPECT_EQ(pool.Intern("t" + std::to_string(i)), static_cast<std::uint32_t>(i));
    EXPECT_EQ(pool.At(static_cast<std::uint32_t>(i)), "t" + std::to_string(i));
    EXPECT_STREQ(pool.CStr(static_cast<std::uint32_t>(i)), ("t" + std::to_string(i)).c_str());
  }
  EXPECT_EQ(pool.Size(), 100000u);
  // The empty text has no reserved index; it is stored like any other and gets the next free one.
  EXPECT_EQ(pool.Intern(""), 100000u);
  EXPECT_EQ(pool.At(100000), "");
}

// There is no zero digit, so multiples of 26 are the critical cases: 52 is 1*26+26, giving AZ and
// not B with a zero, and 702 is 26*26+26, giving ZZ, before 703 starts three letters.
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

// The arguments are row, then column, while the labels name the row by letter: "e3" goes to row 5,
// column 3, which CellName calls C5. The order of the calls forces insertions before, between and
// after existing rows and cells.
TEST(SheetModel, CellsInAnyOrderEndUpSortedAndSparse) {
  SheetModel sheet;
  sheet.SetText(5, 3, "e3");
  sheet.SetText(1, 2, "a2");
  sheet.SetText(5, 1, "e1");
  sheet.SetText(1000000, 20000, "far");
  sheet.SetText(3, 1, "c1");
  sheet.SetText(5, 2, "e2");
  // A second text for the same cell replaces the first, so B1 appears once in the list below.
  sheet.SetText(1, 2, "a2 again");
  // A height alone creates a stored row without cells, the fifth beside 1, 3, 5 and 1000000. The
  // width below creates no cell but still moves LastColumn to 30000.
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
  // Asking for a cell in a row that does not exist gives an empty text and adds no row, as the
  // count below shows.
  EXPECT_EQ(sheet.TextAt(4, 2), "");
  // Rows are stored only where something is: 5 rows, not a million.
  EXPECT_EQ(sheet.Rows().size(), 5u);
}

// Memory is measured before a text is read, because reading a row that was moved out would bring
// the sheet back into memory.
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

namespace {

using automation::CellFill;

// Every row as the cursor gives it, one line per cell.
std::vector<std::string> CursorLines(const SheetModel& sheet) {
  std::vector<std::string> lines;
  // The cursor starts before the first row, so Next must succeed before Row is used.
  SheetModel::RowCursor rows(sheet);
  while (rows.Next()) {
    const SheetModel::RowView& row = rows.Row();
    lines.push_back("row " + std::to_string(row.row) + " height " + std::to_string(row.heightTwips));
    for (const SheetModel::CellView& cell : row.cells) {
      // A cell holds only an index into the sheet's list of fills, not the fill itself.
      const CellFill fill = sheet.Fills()[cell.fill];
      lines.push_back(CellName(row.row, cell.column) + (cell.hasText ? "=" + std::string(cell.text) : " blank") +
                      " fill " + std::to_string(fill.colorIndex) + " len " + std::to_string(cell.text.size()));
      // Each text ends before a zero byte, as libxlsxwriter takes it.
      if (cell.hasText && cell.text.data()[cell.text.size()] != '\0') ADD_FAILURE() << lines.back();
    }
  }
  return lines;
}

// A sheet filled in row order as the grid export fills it, with a row of
// over 1 MiB (more than the cursor reads at once), blanks, fills and a row
// without cells.
void FillInRowOrder(SheetModel& sheet) {
  CellFill grey;
  grey.colorIndex = 15;
  grey.pattern = automation::kPatternSolid;
  sheet.SetRowHeight(1, 20);
  for (std::uint32_t c = 1; c <= 4; ++c) {
    sheet.SetText(1, c, "标题" + std::to_string(c));
    sheet.SetFill(1, c, grey);
  }
  for (std::uint32_t r = 2; r <= 300; ++r) {
    sheet.SetRowHeight(r, 16);
    for (std::uint32_t c = 1; c <= 4; ++c) {
      // An empty text, as for row 3, column 4, still leaves a cell, which the cursor reports as a
      // line of its own.
      sheet.SetText(r, c, (r + c) % 7 == 0 ? "" : "r" + std::to_string(r) + "c" + std::to_string(c));
    }
  }
  sheet.SetRowHeight(301, 30);
  std::string wide;
  for (int i = 0; i < 20000; ++i) wide += "表";  // 60,000 bytes in 20,000 characters
  // Each text has 60,001 bytes, so the 20 cells hold 1,200,020, more than 1 MiB. The last letter,
  // 'b' to 'u', makes them differ, otherwise they would share one stored text.
  for (std::uint32_t c = 1; c <= 20; ++c) sheet.SetText(302, c, wide + static_cast<char>('a' + c));
  sheet.SetText(303, 2, "after the long row");
}

}  // namespace

TEST(SheetModel, RowsFilledInOrderMoveToTheScratchFileAndReadBackTheSame) {
  SheetModel inMemory;
  FillInRowOrder(inMemory);
  // The argument lowers the limit for what stays in memory. The fill has 4 + 299*4 + 20 + 1 =
  // 1,221 cells, which the default limit still holds, so the other model never spills.
  SheetModel spilled(64);
  FillInRowOrder(spilled);
  EXPECT_EQ(inMemory.SpilledBytes(), 0u);
  EXPECT_GT(spilled.SpilledBytes(), 1000000u);
  // What stays in memory is the last rows, not the sheet: more rows do not
  // make it grow.
  const size_t held = spilled.MemoryUsed(), heldInMemory = inMemory.MemoryUsed();
  for (SheetModel* sheet : {&inMemory, &spilled}) {
    for (std::uint32_t r = 304; r <= 3303; ++r) sheet->SetText(r, 1, "more " + std::to_string(r));
  }
  EXPECT_LT(spilled.MemoryUsed(), held + 16 * 1024);
  EXPECT_GT(inMemory.MemoryUsed(), heldInMemory + 3000 * 20);
  EXPECT_EQ(spilled.LastRow(), 3303u);
  EXPECT_EQ(spilled.LastColumn(), 20u);
  const auto a = inMemory.Count(), b = spilled.Count();
  EXPECT_EQ(std::make_tuple(a.rows, a.cells, a.textBytes), std::make_tuple(b.rows, b.cells, b.textBytes));
  const std::vector<std::string> expected = CursorLines(inMemory);
  // Comparing the two dumps alone would miss an error common to both, so the number of lines is
  // fixed too: row 1 with 4 cells, 299 rows with 4 cells each, row 301 with none, row 302 with 20,
  // row 303 with one, and 3000 rows with one.
  ASSERT_EQ(expected.size(), 1 + 4 + 299 * 5 + 1 + 21 + 2 + 3000 * 2u);
  EXPECT_EQ(CursorLines(spilled), expected);
}

TEST(SheetModel, ReadingOrChangingAMovedRowBringsTheSheetBackIntoMemory) {
  SheetModel reader(16), writer(16), expectedSheet;
  for (SheetModel* sheet : {&reader, &writer, &expectedSheet}) {
    for (std::uint32_t r = 1; r <= 100; ++r) {
      for (std::uint32_t c = 1; c <= 3; ++c) sheet->SetText(r, c, std::to_string(r * 10 + c));
    }
  }
  // Without rows already moved out, the checks below would pass without testing anything.
  ASSERT_GT(reader.SpilledBytes(), 0u);
  EXPECT_EQ(reader.TextAt(3, 2), "32");
  EXPECT_EQ(reader.FillAt(3, 2), CellFill{});
  EXPECT_EQ(reader.SpilledBytes(), 0u);

  writer.SetText(2, 1, "changed");
  expectedSheet.SetText(2, 1, "changed");
  EXPECT_EQ(writer.SpilledBytes(), 0u);
  // The sheet stays in memory from then on, whatever comes next.
  for (SheetModel* sheet : {&reader, &writer, &expectedSheet}) {
    // These rows come in order and go well past the limit of 16, so a sheet that could still spill
    // would do so here.
    for (std::uint32_t r = 101; r <= 200; ++r) sheet->SetText(r, 1, "more " + std::to_string(r));
  }
  EXPECT_EQ(writer.SpilledBytes(), 0u);
  EXPECT_EQ(reader.SpilledBytes(), 0u);
  // Only the writer is compared with the expected sheet, since the reader never received the
  // changed text.
  EXPECT_EQ(CursorLines(writer), CursorLines(expectedSheet));
  EXPECT_EQ(writer.TextAt(2, 1), "changed");
  EXPECT_EQ(reader.TextAt(150, 1), "more 150");
  EXPECT_EQ(reader.Rows().size(), 200u);
}
