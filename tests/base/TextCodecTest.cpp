#include "base/TextCodec.h"

#include <gtest/gtest.h>

#include "base/Exception.h"

using base::AnsiToUtf8;
using base::CutAnsi;
using base::Utf8ToAnsi;

TEST(TextCodec, ChineseTextHasItsCodePage936Bytes) {
  // "表" is B1 ED in code page 936.
  EXPECT_EQ(Utf8ToAnsi("表A"), "\xB1\xED" "A");
  EXPECT_EQ(AnsiToUtf8("\xB1\xED" "A"), "表A");
}

TEST(TextCodec, CharactersOutsideCodePage936AreKept) {
  std::string ansi = Utf8ToAnsi("Umsätze");
  EXPECT_NE(ansi.find("Ums"), std::string::npos);
  EXPECT_EQ(AnsiToUtf8(ansi), "Umsätze");
}

TEST(TextCodec, InvalidInputIsRefusedNotReplaced) {
  EXPECT_THROW(Utf8ToAnsi("\xFF\xFE"), base::Exception);
  EXPECT_FALSE(base::TryAnsiToUtf8("\x81").has_value());  // a lone lead byte
  EXPECT_EQ(base::SanitizeUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(TextCodec, LenientDecodingReplacesOnlyWhatIsNotGb18030) {
  EXPECT_EQ(base::AnsiToUtf8Lenient("plain"), "plain");
  EXPECT_EQ(base::AnsiToUtf8Lenient("\xB1\xED" "A"), "表A");
  // A lone lead byte at the end, a lead byte before a byte that cannot
  // follow it, and a byte that starts nothing: each one U+FFFD; the valid
  // characters around them convert.
  EXPECT_EQ(base::AnsiToUtf8Lenient("\xB1\xED\x81"), "表\xEF\xBF\xBD");
  EXPECT_EQ(base::AnsiToUtf8Lenient("\x81\x20" "b"), "\xEF\xBF\xBD b");
  EXPECT_EQ(base::AnsiToUtf8Lenient("\xFF" "\xB1\xED"), "\xEF\xBF\xBD表");
  // A four-byte character, and one of that form that GB18030 leaves
  // unassigned: its bytes decode one by one.
  EXPECT_EQ(base::AnsiToUtf8Lenient(Utf8ToAnsi("😀")), "😀");
  EXPECT_EQ(base::AnsiToUtf8Lenient("\x84\x31\xA5\x30"), "\xEF\xBF\xBD" "1\xEF\xBF\xBD" "0");
  // Every two-byte pair, alone and among invalid bytes, twice over (the
  // second time from what the first remembered): what the whole-text
  // converter gives it.
  const std::string bad = "\xEF\xBF\xBD";
  for (int round = 0; round < 2; ++round) {
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
        const auto whole = base::TryAnsiToUtf8(pair);
        const std::string expected = whole ? *whole : bad + base::AnsiToUtf8Lenient(pair.substr(1));
        ASSERT_EQ(base::AnsiToUtf8Lenient(pair), expected) << lead << " " << trail;
        ASSERT_EQ(base::AnsiToUtf8Lenient("\xFF" + pair + "\x80"), bad + expected + bad) << lead;
      }
    }
  }
}

TEST(TextCodec, CutNeverSplitsACharacter) {
  std::string ansi = Utf8ToAnsi("ab表格");  // 2 + 2 + 2 bytes
  EXPECT_EQ(CutAnsi(ansi, 6), ansi);
  EXPECT_EQ(CutAnsi(ansi, 5), ansi.substr(0, 4));
  EXPECT_EQ(CutAnsi(ansi, 3), "ab");
  EXPECT_EQ(CutAnsi(ansi, 0), "");
  std::string four = Utf8ToAnsi("ä");  // a four-byte GB18030 sequence
  ASSERT_EQ(four.size(), 4u);
  EXPECT_EQ(CutAnsi("x" + four, 4), "x");
  EXPECT_EQ(CutAnsi("x" + four, 5), "x" + four);
}

TEST(TextCodec, UpToFirstZero) {
  EXPECT_EQ(base::UpToFirstZero(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(base::UpToFirstZero("abc"), "abc");
}
