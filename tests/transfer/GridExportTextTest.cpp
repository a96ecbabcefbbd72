// Titles and cell texts as the grid export hands them to the spreadsheet.
#include "transfer/GridExportText.h"

#include <gtest/gtest.h>

#include <string>

#include "base/TextCodec.h"

namespace {

using transfer::SheetCellText;
using transfer::SheetTitleText;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SheetTitleText, CutsToFiftyBytesWithoutSplittingACharacter) {
  struct Case {
    std::string title;
    std::string expected;
  };
  const Case cases[] = {
      {"short", "short"},
      {std::string(50, 'x'), std::string(50, 'x')},
      {std::string(51, 'x'), std::string(50, 'x')},
      {Repeat("表", 25), Repeat("表", 25)},              // exactly 50 bytes
      {Repeat("表", 26), Repeat("表", 25)},              // 52 bytes
      {"a" + Repeat("表", 25), "a" + Repeat("表", 24)},  // 51: the 25th would be split
      {Repeat("ä", 12) + "xyz", Repeat("ä", 12) + "xy"},  // four-byte characters: 48 + 2
      {Repeat("x", 47) + "ä", Repeat("x", 47)},          // a four-byte one does not fit
      {std::string("ab\0cd", 5), "ab"},                  // ends at the first zero byte
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::string got = SheetTitleText(c.title);
    EXPECT_EQ(got, c.expected);
    EXPECT_LE(base::Utf8ToAnsi(got).size(), 50u);
  }
}

TEST(SheetCellText, EndsAtTheFirstZeroByteAndKeepsEveryText) {
  struct Case {
    std::string ansi;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {base::Utf8ToAnsi("图片一"), "图片一"},
      {base::Utf8ToAnsi("Umsätze €"), "Umsätze €"},
      {std::string("GIF89a\0\x01\x02", 9), "GIF89a"},
      {std::string("\0abc", 4), ""},
      // Bytes that are no GB18030 text become U+FFFD one by one.
      {"\xFF" "A\x81", "\xEF\xBF\xBD" "A\xEF\xBF\xBD"},
      {"\x80\xB1\xED", "\xEF\xBF\xBD表"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(SheetCellText(c.ansi), c.expected);
  }
}

}  // namespace
