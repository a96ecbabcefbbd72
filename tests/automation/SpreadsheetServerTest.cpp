// The in-process spreadsheet server: what its members do to the workbook,
// and what it refuses.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "automation/Registry.h"
#include "automation/SpreadsheetServer.h"
#include "base/Exception.h"

namespace {

using automation::CreateOleObject;
using automation::Variant;
using base::ErrorKind;

// Each test gets a server of its own with one workbook, whose first sheet is sheet_. Tests mostly
// reach cells through Cell and check refusals through KindOf, which leaves the message in last_.
class Server : public ::testing::Test {
 protected:
  Server() : app_(CreateOleObject("Excel.Application")) {
    app_.Get("Workbooks").Call("Add", {1});
    sheet_ = app_.Get("ActiveWorkbook").Get("Sheets", {1});
  }

  // Every call asks the server for the range anew, so a value written through one Cell and read
  // through another must be kept by the sheet.
  Variant Cell(int r, int c) const { return sheet_.Get("Cells", {r, c}); }

  // last_ keeps the message of the latest error only and is not cleared by a call that raises
  // none, so read it before the next KindOf.
  base::ErrorKind KindOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const base::Exception& e) {
      last_ = e.Message();
      return e.Kind();
    }
    ADD_FAILURE() << "no error";
    return ErrorKind::Generic;
  }

  Variant app_;
  Variant sheet_;
  std::string last_;
};

TEST_F(Server, FontIsTheSheetsAndSetThroughTheWholeSheet) {
  sheet_.Procedure("Select");
  // Cells without indexes is the whole sheet; the font of that selection is the sheet's font,
  // which can be set.
  sheet_.Get("Cells").Procedure("Select");
  Variant font = app_.Get("Selection").Get("Font");
  font.Set("Size", 9);
  font.Set("Name", "宋体");
  font.Set("FontStyle", "常规");
  // This object is fetched once and read again after later changes made through font, so it must
  // show the sheet's current font and not a copy.
  Variant cellFont = Cell(5, 5).Get("Font");
  EXPECT_EQ(cellFont.Get("Size").AsInteger(), 9);
  EXPECT_EQ(cellFont.Get("Name").AsString(), "宋体");
  EXPECT_EQ(cellFont.Get("FontStyle").AsString(), "常规");
  // Style names are accepted in English and lower case too, but are read back in the Chinese form.
  font.Set("FontStyle", "bold italic");
  EXPECT_EQ(cellFont.Get("FontStyle").AsString(), "加粗 倾斜");

  // A cell's own font is not something this server keeps.
  EXPECT_EQ(KindOf([&] { cellFont.Set("Size", 12); }), ErrorKind::Unsupported);
  EXPECT_EQ(last_, "此电子表格服务器不支持在单元格 E5上使用成员“Size”");
  struct Bad {
    const char* name;
    std::function<void()> call;
  };
  // The values lie just outside what Excel accepts: sizes run from 1 to 409 and font names have at
  // most 31 characters.
  const Bad bad[] = {
      {"size 0", [&] { font.Set("Size", 0); }},
      {"size 410", [&] { font.Set("Size", 410); }},
      {"empty name", [&] { font.Set("Name", ""); }},
      {"name of 32 characters", [&] { font.Set("Name", std::string(32, 'n')); }},
      {"unknown style", [&] { font.Set("FontStyle", "Fett"); }},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(KindOf(b.call), ErrorKind::Range);
  }
  EXPECT_EQ(cellFont.Get("Size").AsInteger(), 9);
  EXPECT_EQ(cellFont.Get("Name").AsString(), "宋体");
}

TEST_F(Server, SelectFollowsTheActiveSheet) {
  Cell(3, 2).Procedure("Select");
  EXPECT_EQ(app_.Get("Selection").Get("Value").Type(), automation::VarType::Empty);
  Cell(3, 2).Set("Value", "here");
  // The selection refers to the cell and not to its value at the time of Select, so a text set
  // afterwards is visible through it.
  EXPECT_EQ(app_.Get("Selection").Get("Value").AsString(), "here");
  // A second workbook becomes the active one: the first sheet's ranges can
  // no longer be selected until that sheet is selected again.
  app_.Get("Workbooks").Call("Add");
  EXPECT_EQ(KindOf([&] { Cell(1, 1).Procedure("Select"); }), ErrorKind::InvalidArgument);
  // Selecting the sheet makes its workbook active again. The Select below is not wrapped in
  // KindOf, so a refusal would end the test with an exception.
  sheet_.Procedure("Select");
  Cell(1, 1).Procedure("Select");
}

TEST_F(Server, ValuesWidthsAndHeightsAreCheckedAndRefusedWithoutChange) {
  Cell(1, 1).Set("Value", "old");
  const std::string tooLong(32768, 'x');
  EXPECT_EQ(KindOf([&] { Cell(1, 1).Set("Value", tooLong); }), ErrorKind::Range);
  EXPECT_EQ(last_, "单元格 A1 的文本有 32768 个字符，超过了单元格最多 32767 个字符的上限");
  EXPECT_EQ(Cell(1, 1).Get("Value").AsString(), "old");
  // Characters are counted in UTF-16 units: 16,384 emoji are 32,768.
  std::string emoji;
  // Each emoji is one code point, two UTF-16 units and four UTF-8 bytes. Counting code points
  // would give 16,384 and let the text through.
  for (int i = 0; i < 16384; ++i) emoji += "😀";
  EXPECT_EQ(KindOf([&] { Cell(2, 28).Set("Value", emoji); }), ErrorKind::Range);
  EXPECT_NE(last_.find("单元格 AB2 "), std::string::npos);
  // Exactly 32767 characters is still allowed. Column 28 is 26 + 2, hence the AB in the message
  // checked above.
  Cell(2, 28).Set("Value", std::string(32767, 'y'));

  // Texts end at their first zero byte; invalid UTF-8 is repaired.
  Cell(3, 1).Set("Value", std::string("ab\0cd", 5));
  EXPECT_EQ(Cell(3, 1).Get("Value").AsString(), "ab");
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  // The byte FF never occurs in UTF-8 and is replaced by U+FFFD, which is EF BF BD.
  Cell(3, 2).Set("Value", "a\xFF" "b");
  EXPECT_EQ(Cell(3, 2).Get("Value").AsString(), "a\xEF\xBF\xBD" "b");
  // An empty text empties the cell.
  Cell(1, 1).Set("Value", "");
  EXPECT_TRUE(Cell(1, 1).Get("Value").IsEmpty());

  // The limits are 255 characters for a width and 409 points for a height, so 256 and 410 are the
  // first whole numbers refused.
  EXPECT_EQ(KindOf([&] { app_.Get("Columns", {1}).Set("ColumnWidth", 256); }), ErrorKind::Range);
  EXPECT_EQ(KindOf([&] { app_.Get("Columns", {1}).Set("ColumnWidth", -1); }), ErrorKind::Range);
  EXPECT_EQ(KindOf([&] { app_.Get("Rows", {1}).Set("RowHeight", 410); }), ErrorKind::Range);
  // The number would be valid for a row. Members that do not suit the kind of range, here a column
  // and below a row and the whole sheet, give Unsupported and not Range.
  EXPECT_EQ(KindOf([&] { app_.Get("Columns", {1}).Set("RowHeight", 20); }),
            ErrorKind::Unsupported);
  EXPECT_EQ(KindOf([&] { app_.Get("Rows", {1}).Set("Value", "x"); }), ErrorKind::Unsupported);
  EXPECT_EQ(KindOf([&] { sheet_.Get("Cells").Get("Interior").Set("ColorIndex", 15); }),
            ErrorKind::Unsupported);
}

// A range still held is its own, however many ranges are asked for and let
// go of meanwhile (the server reuses only objects nobody holds).
TEST_F(Server, ARangeHeldStaysItsOwnWhileOthersComeAndGo) {
  // Both ranges stay held while the loop's temporaries are released at the end of each statement
  // and become free for reuse. If a held one were reused too, the writes to a1 and b2 below would
  // land in another cell.
  Variant a1 = Cell(1, 1);
  Variant b2 = Cell(2, 2);
  for (int c = 1; c <= 3; ++c) Cell(3, c).Set("Value", "row 3");
  Variant font = Cell(4, 4).Get("Font");  // holds its range's sheet, not the range
  Cell(4, 4).Set("Value", "d4");
  a1.Set("Value", "a1");
  b2.Set("Value", "b2");
  const std::pair<int, const char*> expected[] = {{1, "a1"}, {2, "b2"}, {4, "d4"}};
  for (const auto& [n, text] : expected) EXPECT_EQ(Cell(n, n).Get("Value").AsString(), text);
  EXPECT_EQ(Cell(3, 3).Get("Value").AsString(), "row 3");
  // The cell in a1's row and b2's column must be untouched, which would show a mix-up of the two
  // positions.
  EXPECT_TRUE(Cell(1, 2).Get("Value").IsEmpty());
  EXPECT_EQ(a1.Get("Value").AsString(), "a1");
}

TEST_F(Server, InteriorKeepsExcelsFillRules) {
  Variant interior = Cell(1, 1).Get("Interior");
  // A cell without a fill reads -4142. Setting Pattern to the same number further down removes the
  // fill, so the colour 15 is gone and ColorIndex reads -4142 again.
  EXPECT_EQ(interior.Get("ColorIndex").AsInteger(), -4142);
  interior.Set("ColorIndex", 15);
  EXPECT_EQ(interior.Get("Pattern").AsInteger(), 1);  // a colour fills solid
  interior.Set("Pattern", 1);
  interior.Set("PatternColorIndex", -4105);
  EXPECT_EQ(interior.Get("ColorIndex").AsInteger(), 15);
  EXPECT_EQ(interior.Get("PatternColorIndex").AsInteger(), -4105);
  // Excel's palette has 56 colours, so 57 is the first index past it. Neither this nor the refused
  // pattern may disturb the colour already set.
  EXPECT_EQ(KindOf([&] { interior.Set("ColorIndex", 57); }), ErrorKind::Range);
  EXPECT_EQ(KindOf([&] { interior.Set("Pattern", -4125); }), ErrorKind::Range);  // gray 50%
  EXPECT_EQ(interior.Get("ColorIndex").AsInteger(), 15);
  interior.Set("Pattern", -4142);
  EXPECT_EQ(interior.Get("ColorIndex").AsInteger(), -4142);
  // Another cell's fill is its own.
  EXPECT_EQ(Cell(1, 2).Get("Interior").Get("ColorIndex").AsInteger(), -4142);
}

TEST_F(Server, ColumnsAndRowsNeedAnActiveWorkbook) {
  // The fixture's app_ already has a workbook, so a new application is needed. Without one,
  // Selection is merely Empty, while Columns and Rows raise an error.
  Variant fresh = CreateOleObject("Excel.Application");
  EXPECT_TRUE(fresh.Get("Selection").IsEmpty());
  EXPECT_EQ(KindOf([&] { fresh.Get("Columns", {1}); }), ErrorKind::InvalidArgument);
  EXPECT_EQ(KindOf([&] { fresh.Get("Rows", {1}); }), ErrorKind::InvalidArgument);
}

TEST_F(Server, QuitEndsTheServerAndReleaseFreesIt) {
  // A weak pointer watches the application without keeping it alive.
  std::weak_ptr<automation::Object> held;
  {
    // The spy takes over the identifier for this block only. app_ was created earlier by the usual
    // registration, so it has no part in what held observes.
    automation::ScopedServerRegistration spy("Excel.Application", [&] {
      auto app = automation::CreateSpreadsheetApplication();
      held = app;
      return app;
    });
    Variant app = CreateOleObject("Excel.Application");
    app.Get("Workbooks").Call("Add", {1});
    Variant cell = app.Get("ActiveWorkbook").Get("Sheets", {1}).Get("Cells", {1, 1});
    app.Call("Quit");
    // Quit does not destroy anything: the range is still a valid object, but it and the
    // application refuse further use with Closed.
    EXPECT_EQ(KindOf([&] { cell.Set("Value", "x"); }), ErrorKind::Closed);
    EXPECT_EQ(last_, "电子表格服务器已退出");
    EXPECT_EQ(KindOf([&] { app.Get("Workbooks"); }), ErrorKind::Closed);
    EXPECT_FALSE(held.expired());
  }
  // Releasing the last Variants must free the application. A cycle of owning pointers between it
  // and its workbook or sheets would keep it alive and fail here.
  EXPECT_TRUE(held.expired());
}

}  // namespace
