#include "transfer/SafeFileName.h"

#include <gtest/gtest.h>

#include <string>

#include "transfer/ExportDirectory.h"

using transfer::kMaxFileNameBytes;
using transfer::SafeFileStem;
using transfer::UniqueFileNames;

namespace {

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

TEST(SafeFileStem, CaseTable) {
  struct Case {
    std::string name;
    std::string stem;
  } cases[] = {
      {"Davolio", "Davolio"},
      {"  Davolio  ", "Davolio"},
      {"", ""},
      {" \t ", ""},
      {"a/b", "a_b"},
      {"a\\b", "a_b"},
      {"/etc/passwd", "_etc_passwd"},
      {"..", "_."},
      {".", "_"},
      {"../../x", "_._.._x"},
      {"..\\..\\x", "_._.._x"},
      {".hidden", "_hidden"},
      {".varnook-export-1-1.part", "_varnook-export-1-1.part"},
      {"a\tb\nc\rd", "a_b_c_d"},
      {std::string("a\0b", 3), "a_b"},
      {"a\x7F" "b", "a_b"},
      {"a\xC2\x85" "b", "a_b"},                 // C1 control NEL
      {"a\xFF\xFE" "b", "a__b"},                // not UTF-8
      {"a\xC0\xAF" "b", "a__b"},                // overlong '/'
      {"a\xED\xA0\x80" "b", "a___b"},           // a surrogate
      {"a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
      {"中文名", "中文名"},
      {"Umsätze 2024", "Umsätze 2024"},
      {"photo.jpg", "photo.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stem = SafeFileStem(c.name);
    EXPECT_EQ(stem, c.stem);
    EXPECT_FALSE(transfer::IsExportTempName(stem + ".Other"));
  }
}

TEST(UniqueFileNames, RepeatedNamesGetSuffixes) {
  UniqueFileNames names;
  EXPECT_EQ(names.Claim("a", "BMP"), "a.BMP");
  EXPECT_EQ(names.Claim("a", "BMP"), "a~2.BMP");
  EXPECT_EQ(names.Claim("A", "BMP"), "A~3.BMP");  // apart on a case-blind disk too
  EXPECT_EQ(names.Claim("a", "JPEG"), "a.JPEG");  // another extension is another name
  EXPECT_EQ(names.Claim("a~2", "BMP"), "a~2~2.BMP");
  EXPECT_EQ(names.Claim("", "Other"), "_.Other");
  EXPECT_EQ(names.Claim("", "Other"), "_~2.Other");
}

TEST(UniqueFileNames, LongNamesFitAndKeepWholeCharacters) {
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += "字";  // 600 bytes
  UniqueFileNames names;
  std::string previous;
  for (int i = 0; i < 12; ++i) {
    const std::string name = names.Claim(longName, "JPEG");
    SCOPED_TRACE(name.size());
    EXPECT_LE(name.size(), kMaxFileNameBytes);
    EXPECT_TRUE(ValidUtf8(name));
    EXPECT_NE(name, previous);
    EXPECT_EQ(name.substr(name.size() - 5), ".JPEG");
    previous = name;
  }
  EXPECT_EQ(names.Claim(std::string(300, 'x'), "BMP").size(), kMaxFileNameBytes);
}

}  // namespace
