// UTF-8 <-> UTF-16 over every code unit and every code point, and what each
// invalid UTF-8 form becomes. iconv (a conversion that is not ours) is the
// reference for the valid ones.
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>
#include <vector>

#include "base/TextCodec.h"

namespace base {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

// iconv's conversion of the bytes, or nullopt when it refuses them.
std::optional<std::string> Iconv(const char* to, const char* from, std::string in) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(in.size() * 4 + 8, '\0');
  char* inp = in.data();
  size_t inLeft = in.size();
  char* outp = out.data();
  size_t outLeft = out.size();
  const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

// iconv's UTF-8 form of UTF-16 text (little-endian units).
std::string IconvUtf8(const std::u16string& units) {
  std::string in;
  for (char16_t u : units) {
    in.push_back(static_cast<char>(u & 0xFF));
    in.push_back(static_cast<char>(u >> 8));
  }
  return Iconv("UTF-8", "UTF-16LE", in).value_or("<iconv refused>");
}

// Whether iconv takes the bytes as UTF-8.
bool IconvTakesUtf8(const std::string& bytes) { return Iconv("UTF-16LE", "UTF-8", bytes).has_value(); }

TEST(Utf16, EveryUnitOfTheBasicPlaneRoundTrips) {
  // All of them in one text, so the reference runs once.
  std::u16string all;
  for (char32_t u = 0; u <= 0xFFFF; ++u) {
    if (u < 0xD800 || u > 0xDFFF) all.push_back(static_cast<char16_t>(u));
  }
  const std::string utf8 = Utf16ToUtf8(all);
  EXPECT_TRUE(utf8 == IconvUtf8(all));
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_TRUE(Utf8ToUtf16(utf8) == all);
  EXPECT_EQ(Utf16Length(utf8), all.size());
}

TEST(Utf16, EverySurrogatePairRoundTrips) {
  std::u16string pairs;
  for (char16_t high = 0xD800; high <= 0xDBFF; ++high) {
    for (char16_t low = 0xDC00; low <= 0xDFFF; ++low) {
      pairs.push_back(high);
      pairs.push_back(low);
    }
  }
  const std::string utf8 = Utf16ToUtf8(pairs);
  ASSERT_EQ(utf8.size(), pairs.size() * 2);  // four bytes a pair
  EXPECT_TRUE(utf8 == IconvUtf8(pairs));
  EXPECT_TRUE(Utf8ToUtf16(utf8) == pairs);
  EXPECT_EQ(Utf16Length(utf8), pairs.size());
  // The first and the last code point past the basic plane.
  EXPECT_EQ(Utf16ToUtf8(u"\xD800\xDC00"), "\xF0\x90\x80\x80");
  EXPECT_EQ(Utf16ToUtf8(u"\xDBFF\xDFFF"), "\xF4\x8F\xBF\xBF");
}

TEST(Utf16, EveryLoneSurrogateBecomesTheReplacement) {
  for (char32_t u = 0xD800; u <= 0xDFFF; ++u) {
    SCOPED_TRACE(static_cast<unsigned>(u));
    const char16_t unit = static_cast<char16_t>(u);
    ASSERT_EQ(Utf16ToUtf8(std::u16string{unit}), kReplacement);
    // Before an ordinary unit, or in the wrong order, it is alone too.
    ASSERT_EQ(Utf16ToUtf8(std::u16string{unit, u'a'}), kReplacement + "a");
  }
  EXPECT_EQ(Utf16ToUtf8(u"\xDC00\xD800"), kReplacement + kReplacement);
}

TEST(Utf16, UnitsOfAnySixteenBitType) {
  const unsigned short wide[] = {0x4E2D, 0xD83D, 0xDE00, 'x'};
  EXPECT_EQ(Utf16ToUtf8(wide, 4), "中😀x");
  EXPECT_EQ(Utf16ToUtf8(wide, 2), "中" + kReplacement);  // a pair cut in half
}

TEST(Utf16, LengthCountsSurrogatePairsAsTwo) {
  EXPECT_EQ(Utf16Length(""), 0u);
  EXPECT_EQ(Utf16Length("abc"), 3u);
  EXPECT_EQ(Utf16Length("表格ä"), 3u);
  EXPECT_EQ(Utf16Length("😀x"), 3u);
  EXPECT_EQ(Utf8ToUtf16("a😀"), (std::u16string{u'a', 0xD83D, 0xDE00}));
}

TEST(Utf8, EveryCodePointEncodesAndDecodes) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    std::string one;
    AppendUtf8(one, cp);
    const Utf8Char back = DecodeUtf8(one, 0);
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      ASSERT_EQ(one, kReplacement) << static_cast<std::uint32_t>(cp);
      continue;
    }
    ASSERT_EQ(static_cast<std::uint32_t>(back.codePoint), static_cast<std::uint32_t>(cp));
    ASSERT_EQ(back.length, one.size()) << static_cast<std::uint32_t>(cp);
    ASSERT_TRUE(back.valid);
    ASSERT_EQ(one.size(), cp < 0x80 ? 1u : cp < 0x800 ? 2u : cp < 0x10000 ? 3u : 4u) << static_cast<std::uint32_t>(cp);
  }
  std::string past;
  AppendUtf8(past, 0x110000);
  EXPECT_EQ(past, kReplacement);
}

// Each invalid form: every byte that starts no valid sequence is one U+FFFD,
// in UTF-16 as in the sanitised text; what follows is read afresh.
TEST(Utf8, EveryInvalidFormBecomesOneReplacementAByte) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string sanitised;
  };
  const std::string r = kReplacement;
  std::vector<Case> cases = {
      {"lone continuation bytes", "a\x80" "b\xBF", "a" + r + "b" + r},
      {"overlong two-byte leads", "\xC0\xAF\xC1\xBF", r + r + r + r},
      {"overlong three bytes", "\xE0\x80\xAF", r + r + r},
      {"overlong four bytes", "\xF0\x80\x80\xAF", r + r + r + r},
      {"surrogate encoded", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"lead bytes never valid", "\xF5\xF8\xFC\xFE\xFF", r + r + r + r + r},
      {"two-byte cut", "\xC3", r},
      {"three-byte cut after one", "\xE4", r},
      {"three-byte cut after two", "\xE4\xB8", r + r},
      {"four-byte cut after three", "\xF0\x9F\x98", r + r + r},
      {"lead before ASCII", "\xE4" "a", r + "a"},
      {"lead before another lead", "\xE4\xE4\xB8\xAD", r + "中"},
  };
  // Every byte from 0x80 on alone, and every lead byte with a continuation
  // byte that breaks its rules where it has one.
  for (int b = 0x80; b <= 0xFF; ++b) {
    cases.push_back({"byte alone", std::string(1, static_cast<char>(b)), r});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.bytes);
    EXPECT_FALSE(IsValidUtf8(c.bytes));
    EXPECT_EQ(SanitizeUtf8(c.bytes), c.sanitised);
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(c.bytes)), c.sanitised);
    EXPECT_EQ(Utf16Length(c.bytes), Utf8ToUtf16(c.sanitised).size());
  }
  // Every lead byte with every second byte, the rest continuation bytes of
  // the lowest and highest value: valid exactly where iconv takes it.
  for (int lead = 0xC0; lead <= 0xFF; ++lead) {
    for (int second = 0; second <= 0xFF; ++second) {
      for (char fill : {'\x80', '\xBF'}) {
        const size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::string bytes{static_cast<char>(lead), static_cast<char>(second)};
        bytes.resize(length, fill);
        ASSERT_EQ(IsValidUtf8(bytes), IconvTakesUtf8(bytes)) << lead << " " << second;
        ASSERT_EQ(DecodeUtf8(bytes, 0).valid, IsValidUtf8(bytes));
        if (!IsValidUtf8(bytes)) {
          ASSERT_EQ(DecodeUtf8(bytes, 0).length, 1u);
          ASSERT_EQ(Utf8ToUtf16(bytes).front(), u'\xFFFD');
        }
      }
    }
  }
  // A U+FFFD written in the text is text, not an error.
  EXPECT_TRUE(IsValidUtf8(r));
  EXPECT_EQ(DecodeUtf8(r, 0).length, 3u);
  EXPECT_TRUE(DecodeUtf8(r, 0).valid);
}

}  // namespace
}  // namespace base
