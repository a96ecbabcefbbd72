// ASCII case folding touches the 52 letters and nothing else: not the bytes
// of a UTF-8 or GB18030 character, whatever the locale says.
#include "base/Ascii.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Ascii, FoldsTheLettersOnly) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool upper = b >= 'A' && b <= 'Z';
    const bool lower = b >= 'a' && b <= 'z';
    EXPECT_EQ(AsciiLower(c), upper ? static_cast<char>(b + 32) : c) << b;
    EXPECT_EQ(AsciiUpper(c), lower ? static_cast<char>(b - 32) : c) << b;
  }
  EXPECT_EQ(AsciiLower("Provider=SQLOLEDB.1;图片ÄÖ"), "provider=sqloledb.1;图片ÄÖ");
  EXPECT_EQ(AsciiUpper("blob_ä"), "BLOB_ä");
}

TEST(Ascii, ComparesWithoutRegardToCase) {
  EXPECT_TRUE(EqualsIgnoringAsciiCase("Data Source", "data source"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("Data Source", "data sourc"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("Ä", "ä"));  // not an ASCII letter
  EXPECT_TRUE(EqualsIgnoringAsciiCase("", ""));
  EXPECT_TRUE(StartsWithIgnoringAsciiCase("TCP:host,1433", "tcp:"));
  EXPECT_FALSE(StartsWithIgnoringAsciiCase("tc", "tcp:"));
  EXPECT_TRUE(EndsWithIgnoringAsciiCase("book.XLSX", ".xlsx"));
  EXPECT_FALSE(EndsWithIgnoringAsciiCase("xlsx", ".xlsx"));
  EXPECT_TRUE(EndsWithIgnoringAsciiCase("x", ""));
}

TEST(Ascii, TellsTextWithoutHighBytes) {
  EXPECT_TRUE(IsAscii(""));
  EXPECT_TRUE(IsAscii(std::string("a\0\x7f", 3)));
  EXPECT_FALSE(IsAscii("\x80"));
  EXPECT_FALSE(IsAscii("MS Sans Serif \xe5\xae\x8b"));  // a CJK font name
}

}  // namespace
}  // namespace base
