// The pieces of the Access format that the test files do not fully exercise:
// compressed text with switches, dates at the edges, exact decimals, and
// Jet 3 rows whose variable data passes 255 bytes (the jump table), and
// usage maps of both kinds.
#include <gtest/gtest.h>

#include <cstring>

#include "JetTestSupport.h"
#include "base/Exception.h"
#include "data/jet/pages/JetPageFile.h"
#include "data/jet/reader/JetRow.h"
#include "data/jet/pages/JetText.h"
#include "data/jet/reader/JetTypes.h"
#include "data/jet/reader/JetUsageMap.h"

namespace {

using namespace data::jet;

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(JetText, UnicodeForms) {
  struct Case {
    const char* what;
    std::string stored;
    std::string utf8;
  } cases[] = {
      {"plain UTF-16", std::string("S\0t\0d\0", 6), "Std"},
      {"compressed", "\xFF\xFEStandard", "Standard"},
      {"compressed, empty", "\xFF\xFE", ""},
      {"compressed, switch to UTF-16 and back",
       std::string("\xFF\xFE" "a\0\x2D\x4E\x87\x65\0b", 10), "a\xE4\xB8\xAD\xE6\x96\x87" "b"},
      {"compressed, ends in UTF-16", std::string("\xFF\xFE" "x\0\x2D\x4E", 6), "x\xE4\xB8\xAD"},
      {"compressed Latin-1 range", "\xFF\xFE" "\xE4", "\xC3\xA4"},
      {"surrogate pair", std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},
      {"lone surrogate", std::string("\x3D\xD8", 2), "\xEF\xBF\xBD"},
      {"odd byte left over", std::string("A\0B", 3), "A\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JetUnicodeToUtf8(Bytes(c.stored)), c.utf8);
  }
}

TEST(JetText, CodePageText) {
  JetCodePage western(1252);
  EXPECT_EQ(western.ToUtf8(Bytes("Ums\xE4tze")), "Ums\xC3\xA4tze");
  EXPECT_EQ(western.ToUtf8(Bytes("\x80")), "\xE2\x82\xAC");  // the euro sign
  // A byte code page 1252 leaves undefined is shown, not dropped.
  EXPECT_EQ(western.ToUtf8(Bytes("a\x81" "b")), "a\xEF\xBF\xBD" "b");
  JetCodePage chinese(936);
  EXPECT_EQ(chinese.ToUtf8(Bytes("\xD6\xD0\xCE\xC4")), "\xE4\xB8\xAD\xE6\x96\x87");
  // A code page iconv does not know reads as 1252.
  JetCodePage unknown(65001 - 1);
  EXPECT_EQ(unknown.ToUtf8(Bytes("\xE4")), "\xC3\xA4");
}

TEST(JetTypes, DateTexts) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "1899-12-30"},
      {1.0, "1899-12-31"},
      {2.0, "1900-01-01"},
      {0.5, "12:00:00"},
      {36526.75, "2000-01-01 18:00:00"},
      {-1.25, "1899-12-29 06:00:00"},
      {2958465.0, "9999-12-31"},
      {-657434.0, "0100-01-01"},
      {40000.99999999, "2009-07-07"},  // rounds up to the next midnight
      {44532.65, "2021-12-02 15:36:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(JetDateText(c.value), c.text);
  }
}

TEST(JetTypes, SmallValueTexts) {
  JetCodePage cp(1252);
  auto text = [&](std::uint8_t type, std::string stored, std::uint8_t scale = 0, bool jet3 = false) {
    JetColumnDef c;
    c.type = type;
    c.scale = scale;
    return JetValueText(c, Bytes(stored), jet3, cp);
  };
  auto le = [](auto v) {
    std::string s(sizeof v, '\0');
    std::memcpy(s.data(), &v, sizeof v);
    return s;
  };
  EXPECT_EQ(text(0x02, "\xFF"), "255");
  EXPECT_EQ(text(0x03, le(std::int16_t{-2})), "-2");
  EXPECT_EQ(text(0x04, le(std::int32_t{-2147483647 - 1})), "-2147483648");
  EXPECT_EQ(text(0x05, le(std::int64_t{125000})), "12.5");
  EXPECT_EQ(text(0x05, le(std::int64_t{-15000})), "-1.5");
  EXPECT_EQ(text(0x05, le(std::int64_t{0})), "0");
  EXPECT_EQ(text(0x05, le(std::int64_t{INT64_MIN})), "-922337203685477.5808");
  EXPECT_EQ(text(0x06, le(0.1f)), "0.1");
  EXPECT_EQ(text(0x07, le(444.555)), "444.555");
  EXPECT_EQ(text(0x07, le(1.0 / 3)), "0.333333333333333");
  EXPECT_EQ(text(0x09, std::string("\0\x01", 2)), std::string("\0\x01", 2));
  EXPECT_EQ(text(0x0A, "\xE4", 0, true), "\xC3\xA4");
  EXPECT_EQ(text(0x0A, "\xFF\xFE" "abc"), "abc");
  EXPECT_EQ(text(0x0F, std::string("\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16)),
            "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  // Decimal: a sign byte, then four 32-bit words, most significant first.
  std::string numeric(17, '\0');
  numeric[0] = '\x80';
  numeric[13] = '\x39';  // 12345 in the last word
  numeric[14] = '\x30';
  EXPECT_EQ(text(0x10, numeric, 2), "-123.45");
  numeric[0] = 0;
  numeric[1] = 1;  // 2^96 + 12345
  EXPECT_EQ(text(0x10, numeric, 0), "79228162514264337593543962681");
  EXPECT_EQ(text(0x10, numeric, 28), "7.9228162514264337593543962681");
  // What a type cannot hold, and types we do not know, are shown in hex.
  EXPECT_EQ(text(0x04, "\x01"), "01");
  EXPECT_EQ(text(0x77, "\xAB\xCD"), "ABCD");
}

// A Jet 3 row of three columns: a fixed Long Integer (number 0) and two
// Text columns (numbers 1 and 2), laid out as Access writes it:
// [count][fixed][var data][offsets, last first][jumps][var count][null mask].
class Jet3Row : public ::testing::Test {
 protected:
  Jet3Row() : file_(dir_.Copy("test2V1997.mdb")) {
    def_.name = "t";
    def_.rowsHaveVarTable = true;
    JetColumnDef id;
    id.name = "id";
    id.type = 0x04;
    id.fixed = true;
    id.size = 4;
    JetColumnDef a;
    a.name = "a";
    a.type = 0x0A;
    a.number = 1;
    a.varIndex = 0;
    JetColumnDef b = a;
    b.name = "b";
    b.number = 2;
    b.varIndex = 1;
    def_.columns = {id, a, b};
  }

  // Offsets below 256 are stored as their low byte; each jump entry names
  // the first offset entry at or past the next 256.
  static std::string Row(size_t lenA, size_t lenB) {
    std::string r;
    r += '\x03';
    r += std::string("\x2A\x00\x00\x00", 4);
    r += std::string(lenA, 'A');
    r += std::string(lenB, 'B');
    const size_t offA = 5, offB = 5 + lenA, eod = 5 + lenA + lenB;
    std::vector<size_t> offsets{offA, offB, eod};
    std::string table;
    for (size_t i = offsets.size(); i-- > 0;) table += static_cast<char>(offsets[i] & 0xFF);
    r += table;
    // Jumps: one entry per 256 bytes of the final row; the last may be a
    // filler (0xFF) when the offsets do not reach it.
    const size_t len = r.size() + 2;  // + var count + null mask
    size_t jumps = (len - 1) / 256;
    const size_t withJumps = r.size() + jumps + 2;
    jumps = (withJumps - 1) / 256;
    std::string jumpBytes(jumps, '\xFF');
    for (size_t j = 0; j < jumps; ++j) {
      for (size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i] >= 256 * (j + 1)) {
          jumpBytes[jumps - 1 - j] = static_cast<char>(i);  // nearest the count first
          break;
        }
      }
    }
    r += jumpBytes;
    r += '\x02';    // two variable columns
    r += '\x07';    // columns 0, 1, 2 not null
    return r;
  }

  jettest::ScratchDir dir_;
  JetPageFile file_;
  JetTableLayout def_;
};

TEST_F(Jet3Row, OffsetsPastTheFirst256BytesUseTheJumpTable) {
  struct Case {
    size_t lenA, lenB;
  } cases[] = {{10, 20}, {240, 10}, {250, 0}, {300, 10}, {600, 5}, {255, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lenA) + "+" + std::to_string(c.lenB));
    const std::string row = Row(c.lenA, c.lenB);
    const auto slices = SliceRow(file_, def_, Bytes(row));
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_EQ(slices[0].start, 1u);
    EXPECT_EQ(slices[0].length, 4u);
    EXPECT_EQ(slices[1].start, 5u);
    EXPECT_EQ(slices[1].length, c.lenA);
    EXPECT_EQ(slices[2].start, 5u + c.lenA);
    EXPECT_EQ(slices[2].length, c.lenB);
  }
}

TEST_F(Jet3Row, DamagedRowsAreRefused) {
  const std::string good = Row(10, 20);
  struct Case {
    const char* what;
    std::string row;
  } cases[] = {
      {"empty", ""},
      {"count byte only", "\x03"},
      {"too many variable columns", good.substr(0, good.size() - 2) + "\x60\x07"},
      {"offset past the end of the data", [&] {
         std::string r = good;
         r[r.size() - 5] = '\x70';  // the end of the variable data
         return r;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(SliceRow(file_, def_, Bytes(c.row)), base::Exception);
  }
}

TEST(JetUsageMap, InlineAndReferenceMapsListTheirPagesInsideTheFile) {
  jettest::ScratchDir dir;
  const std::string path = dir.Copy("test2V2000.mdb");  // 64 pages of 4096 bytes
  // A bitmap page (type 0x05, bits from offset 4) appended as page 64: bits
  // for pages 3, 9 and 40, and for page 5000, which is past the end.
  std::string bitmap(4096, '\0');
  bitmap[0] = 0x05;
  bitmap[1] = 0x01;
  auto set = [&](size_t page) { bitmap[4 + page / 8] = static_cast<char>(bitmap[4 + page / 8] | (1 << (page % 8))); };
  for (size_t p : {3, 9, 40, 5000}) set(p);
  jettest::WriteFile(path, jettest::ReadFile(path) + bitmap);
  JetPageFile file(path);
  ASSERT_EQ(file.PageCount(), 65u);

  struct Case {
    const char* what;
    std::string map;
    std::vector<std::uint32_t> pages;
  } cases[] = {
      {"inline from page 0", std::string("\0\0\0\0\0\x05\x01", 7), {0, 2, 8}},
      {"inline from page 16", std::string("\0\x10\0\0\0\x80\0\x01", 8), {23, 32}},
      {"inline past the end", std::string("\0\x40\0\0\0\x03", 6), {64}},
      {"reference to page 64", std::string("\x01\x40\0\0\0", 5), {3, 9, 40}},
      {"reference with an empty entry", std::string("\x01\0\0\0\0\x40\0\0\0", 9), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> map(c.map.begin(), c.map.end());
    EXPECT_EQ(PagesInUsageMap(file, map), c.pages);
  }
  std::vector<std::uint8_t> unknown{0x07, 0, 0, 0, 0};
  EXPECT_THROW(PagesInUsageMap(file, unknown), base::Exception);
  std::vector<std::uint8_t> outside{0x01, 0x00, 0x10, 0, 0};  // bitmap page 4096
  EXPECT_THROW(PagesInUsageMap(file, outside), base::Exception);
}

}  // namespace
