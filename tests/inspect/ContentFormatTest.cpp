/*
 * Checks which format index DetectContentFormat gives for the leading bytes of a content, and that
 * the index fits FormatNames and TakesPicturePath. The expected indexes are plain integers, so a
 * renumbering of the formats fails here instead of passing unseen. A table pins the index for
 * given heads, and two sweeps then cover byte values that the table leaves out.
 */
#include "inspect/ContentFormat.h"

#include <gtest/gtest.h>

#include <string>

using inspect::DetectContentFormat;
using inspect::FormatNames;

namespace {

// Keeps zero bytes, which would end a string made from a plain literal. The values are ints
// because 0xFF in a braced list of signed chars would be a narrowing error; the cast then stores
// the same bit pattern.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

struct SignatureCase {
  const char* what;
  // A std::string carries its length, so the empty content and a single zero byte stay two
  // different inputs.
  std::string content;
  int expected;
};

}  // namespace

TEST(DetectContentFormat, SignatureTable) {
  const SignatureCase cases[] = {
      // One row per signature of the detection table.
      {"BMP", "BM\x36\x00\x01", 0},
      {"JPEG", Bytes({0xFF, 0xD8, 0xFF, 0xE0}), 1},
      {"GIF89a", "GIF89a", 3},
      {"GIF87a", "GIF87a", 2},
      {"PNG", Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A}), 4},
      {"TIFF II", Bytes({'I', 'I', 0x2A, 0x00}), 8},
      {"TIFF MM", Bytes({'M', 'M', 0x00, 0x2A}), 8},
      {"ICO", Bytes({0x01, 0x01, 0x00}), 9},
      {"CUR", Bytes({0x02, 0x01, 0x00}), 10},
      {"RIFF container", "RIFF\x10\x00\x00\x00WAVEfmt ", 12},
      {"TGA 02 00", Bytes({0x02, 0x00, 0x00, 0x00}), 5},
      {"TGA 10 00", Bytes({0x10, 0x00, 0x07}), 6},
      {"PCX", Bytes({0x0A, 0x05, 0x01}), 7},
      {"RIFI", "RIFIxxxx", 15},
      {"other", "hello", 13},
      // Short heads: the missing byte reads as zero.
      {"empty", "", 13},
      {"single 02", Bytes({0x02}), 5},
      {"single 10", Bytes({0x10}), 6},
      {"single 0A", Bytes({0x0A}), 7},
      {"single 42", Bytes({0x42}), 13},
      {"GIF8 only", "GIF8", 13},
      {"GIF8 then zero", Bytes({'G', 'I', 'F', '8', 0}), 13},
      {"RIF only", "RIF", 13},
      // Zero bytes are ordinary bytes of the head.
      {"leading zero", Bytes({0x00, 0x42, 0x4D}), 13},
      {"leading zero only", Bytes({0x00}), 13},
      {"02 00 then anything", Bytes({0x02, 0x00, 0xFF, 0xD8, 'G'}), 5},
      {"10 00 then zeros", Bytes({0x10, 0x00, 0x00, 0x00, 0x00, 0x00}), 6},
      // Order: 02 01 is CUR, never TGA; 02 00 is TGA, never CUR.
      {"02 01 not TGA", Bytes({0x02, 0x01}), 10},
      {"02 00 not CUR", Bytes({0x02, 0x00}), 5},
      {"MZ is other", "MZ\x90", 13},
      {"B alone then zero", Bytes({0x42, 0x00, 0x4D}), 13},
      {"unsigned compare", Bytes({0xFF, 0xD9}), 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A short head must match as if padded with zero: a lone 02 gives 5 like 02 00, while GIF8
    // gives 13 because its fifth byte is neither 7 nor 9.
    EXPECT_EQ(DetectContentFormat(c.content), c.expected);
  }
}

TEST(DetectContentFormat, NothingPastTheFifthByteMatters) {
  // For every choice of a sixth byte the result is that of the first five.
  const std::string heads[] = {"GIF89", "GIF87", "RIFFx", "RIFIx", "BMxxx", "abcde"};
  for (const auto& head : heads) {
    // The expected value comes from the detector itself, so this loop proves only that later bytes
    // are ignored; the table above pins the values.
    const int expected = DetectContentFormat(head);
    for (int b = 0; b < 256; ++b) {
      std::string content = head + static_cast<char>(b) + "tail";
      EXPECT_EQ(DetectContentFormat(content), expected) << head << " + " << b;
    }
  }
}

TEST(DetectContentFormat, EveryByteValueAloneGivesAValidIndex) {
  for (int b = 0; b < 256; ++b) {
    const int f = DetectContentFormat(std::string(1, static_cast<char>(b)));
    EXPECT_GE(f, 0);
    EXPECT_LT(f, inspect::kFormatCount);
  }
}

TEST(FormatNames, SixteenNamesInIndexOrder) {
  const char* expected[] = {"BMP", "JPEG", "GIF", "GIF", "PNG", "TGA", "TGA", "PCX",
                            "TIFF", "ICO", "CUR", "IFF", "ANI", "Other", "FileError", "Wave"};
  // Stops the test on a wrong size, before the loop could index past the end. Names are not
  // unique: 2 and 3 are both GIF, 5 and 6 both TGA.
  ASSERT_EQ(FormatNames.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(FormatNames[i], expected[i]) << i;
}

TEST(TakesPicturePath, OnlyBmpJpegGifAndPcx) {
  for (int f = 0; f < 16; ++f) {
    // Both GIF indexes belong to the set; PNG (4) and TIFF (8) do not.
    const bool picture = f == 0 || f == 1 || f == 2 || f == 3 || f == 7;
    EXPECT_EQ(inspect::TakesPicturePath(static_cast<inspect::ContentFormat>(f)), picture) << f;
  }
}
