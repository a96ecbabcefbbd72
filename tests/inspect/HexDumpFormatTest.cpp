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

}  // namespace

// The vectorised form against the portable one, line for line, where the
// offset column widens: from six digits on, past 0xFFFFFF, in the middle of
// the range, and up to the last offsets of 64 bits.
TEST(HexDumpFormat, VectorisedLinesEqualThePortableOnes) {
  const auto fast = inspect::detail::FullLinesVectorised();
  if (fast == nullptr) GTEST_SKIP() << "no vectorised form on this processor";
  const std::vector<unsigned char> bytes = TestBytes();
  const std::uint64_t run = bytes.size() / 16 * 16;
  for (std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{0x1000000} - 64 * 16,
                               std::uint64_t{0xFFFFFFFFF0} - 16 * 16, std::uint64_t{1} << 59,
                               std::uint64_t{0x1000000000000000} - 80 * 16, ~std::uint64_t{0} - run + 1}) {
    EXPECT_EQ(Lines(fast, bytes, offset), Lines(inspect::detail::FormatFullLinesPortable, bytes, offset))
        << std::hex << offset;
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
