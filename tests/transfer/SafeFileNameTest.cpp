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
      // Bidirectional controls, which make a name display as another.
      {"invoice\u202Egpj.exe", "invoice_gpj.exe"},
      {"a\u202A\u202B\u202C\u202Db", "a____b"},
      {"a\u2066\u2067\u2068\u2069b", "a____b"},
      {"a\u2065\u206Ab", "a\u2065\u206Ab"},  // their neighbours are not controls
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

// Names that a file system folding case or normalising names takes for one
// (exFAT, CIFS, macOS volumes) are handed out apart.
TEST(UniqueFileNames, CaseAndNormalisationTwinsAreOneName) {
  struct Case {
    const char* first;
    const char* twin;
  } cases[] = {
      {"\u00C4rger", "\u00E4rger"},                 // Ärger, ärger
      {"caf\u00E9", "cafe\u0301"},                  // é as one character (NFC) and as two (NFD)
      {"CAF\u00C9", "cafe\u0301"},                  // both at once
      {"Stra\u00DFe", "STRASSE"},                    // ß folds to ss
      {"\u0391\u03A3", "\u03B1\u03C2"},             // Greek capital and final small sigma
      {"\uFB01le", "file"},                         // a ligature is its letters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(transfer::FoldedFileName(c.first), transfer::FoldedFileName(c.twin));
    UniqueFileNames names;
    EXPECT_EQ(names.Claim(c.first, "Other"), std::string(c.first) + ".Other");
    EXPECT_EQ(names.Claim(c.twin, "Other"), std::string(c.twin) + "~2.Other");
  }
  UniqueFileNames names;
  EXPECT_EQ(names.Claim("\u00E4rger", "Other"), "\u00E4rger.Other");
  EXPECT_EQ(names.Claim("aerger", "Other"), "aerger.Other");  // not a twin of ärger
  // Bytes that are not UTF-8 are compared as they are.
  EXPECT_EQ(transfer::FoldedFileName("\xFF"), "\xFF");
  EXPECT_EQ(transfer::NfcFileName("cafe\u0301"), "caf\u00E9");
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
