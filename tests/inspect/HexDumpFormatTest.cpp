#include "inspect/HexDumpFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using inspect::FormatHexDumpFullLines;
using inspect::kHexDumpMaxLineLength;

namespace {

// Runs of full lines formatted by `format` from `offset` on, over random
// bytes and every byte value.
std::string Lines(inspect::detail::FullLinesFormatter format, const std::vector<unsigned char>& bytes,
                  std::uint64_t offset) {
  const size_t lines = bytes.size() / 16;
  std::string out(lines * (kHexDumpMaxLineLength + 1), '\0');
  char* end = format(bytes.data(), lines, offset, out.data());
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

std::vector<unsigned char> TestBytes() {
  std::vector<unsigned char> bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<unsigned char>(b));
  std::mt19937 random(21);
  for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<unsigned char>(random()));
  return bytes;
}

struct Form {
  const char* name;
  inspect::detail::FullLinesFormatter format;
};
std::vector<Form> VectorisedForms() {
  return {{"SSSE3", inspect::detail::FullLinesSsse3()}, {"AVX2", inspect::detail::FullLinesAvx2()}};
}

}  // namespace

// Each vectorised form against the portable one, line for line, where the
// offset column widens: from six digits on, past 0xFFFFFF, in the middle of
// the range, where the AVX2 form hands over to the SSSE3 one (2^56), and up
// to the last offsets of 64 bits.
TEST(HexDumpFormat, VectorisedLinesEqualThePortableOnes) {
  const std::vector<unsigned char> bytes = TestBytes();
  const std::uint64_t run = bytes.size() / 16 * 16;
  int tried = 0;
  for (const auto& [name, form] : VectorisedForms()) {
    if (form == nullptr) continue;
    ++tried;
    for (std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{0x1000000} - 64 * 16,
                                 std::uint64_t{0xFFFFFFFFF0} - 16 * 16, std::uint64_t{1} << 59,
                                 (std::uint64_t{1} << 56) - 40 * 16,
                                 std::uint64_t{0x1000000000000000} - 80 * 16, ~std::uint64_t{0} - run + 1}) {
      EXPECT_EQ(Lines(form, bytes, offset), Lines(inspect::detail::FormatFullLinesPortable, bytes, offset))
          << name << " at " << std::hex << offset;
    }
  }
  if (tried == 0) GTEST_SKIP() << "no vectorised form on this processor";
}

// Runs that start and end anywhere in a group of sixteen lines (the AVX2
// form builds the high offset digits once a group): every count of lines
// from 0 to 40 from every line of a group, each byte value at each column.
TEST(HexDumpFormat, VectorisedRunsOfAnyLengthFromAnyLine) {
  const std::vector<unsigned char> bytes = TestBytes();
  for (const auto& [name, form] : VectorisedForms()) {
    if (form == nullptr) continue;
    for (std::uint64_t group : {std::uint64_t{0}, std::uint64_t{0xFFFF00}, std::uint64_t{0xABCDEF00}}) {
      for (std::uint64_t first = 0; first < 16; ++first) {
        for (size_t lines = 0; lines <= 40; ++lines) {
          // Each start a different slice of the bytes, so that every value
          // comes to every column.
          const size_t from = static_cast<size_t>(first * 16 + lines) % 17;
          const std::vector<unsigned char> slice(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                                 bytes.begin() + static_cast<std::ptrdiff_t>(from + 16 * lines));
          const std::uint64_t offset = group + 16 * first;
          ASSERT_EQ(Lines(form, slice, offset), Lines(inspect::detail::FormatFullLinesPortable, slice, offset))
              << name << " at " << std::hex << offset << std::dec << ", " << lines << " lines";
        }
      }
    }
  }
}

TEST(HexDumpFormat, FullLinesAreTheDocumentedText) {
  std::vector<unsigned char> bytes(32);
  for (int i = 0; i < 32; ++i) bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(0x70 + i);
  const std::string expected =
      "FFFFF0 70 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F pqrstuvwxyz{|}~.\n"
      "1000000 80 81 82 83 84 85 86 87 88 89 8A 8B 8C 8D 8E 8F ................\n";
  EXPECT_EQ(Lines(inspect::detail::FormatFullLinesPortable, bytes, 0xFFFFF0), expected);
  std::string out(2 * (kHexDumpMaxLineLength + 1), '\0');
  out.resize(static_cast<size_t>(FormatHexDumpFullLines(bytes.data(), 2, 0xFFFFF0, out.data()) - out.data()));
  EXPECT_EQ(out, expected);
}
