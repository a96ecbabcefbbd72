// Little-endian loads, stores and appends agree with each other and with the
// byte order written out by hand.
#include "base/LittleEndian.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

TEST(LittleEndian, LoadsStoresAndAppendsAgree) {
  const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0xF5, 0xF6, 0xF7, 0xF8};
  EXPECT_EQ(LoadLe16(bytes), 0x0201u);
  EXPECT_EQ(LoadLe32(bytes), 0x04030201u);
  EXPECT_EQ(LoadLe32(bytes + 4), 0xF8F7F6F5u);  // high bytes stay unsigned
  EXPECT_EQ(LoadLe(bytes, 8), 0xF8F7F6F504030201ull);
  EXPECT_EQ(LoadLe(bytes, 3), 0x030201u);
  EXPECT_EQ(LoadLe(bytes, 0), 0u);

  unsigned char out[6] = {};
  StoreLe16(out, 0xBEEF);
  StoreLe32(out + 2, 0xDEADC0DE);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 6),
            (std::vector<unsigned char>{0xEF, 0xBE, 0xDE, 0xC0, 0xAD, 0xDE}));
  EXPECT_EQ(LoadLe16(out), 0xBEEFu);
  EXPECT_EQ(LoadLe32(out + 2), 0xDEADC0DEu);

  std::string text;
  AppendLe16(text, 0x1C15);
  AppendLe32(text, 0x80000002u);
  EXPECT_EQ(text, std::string("\x15\x1C\x02\x00\x00\x80", 6));
  std::vector<std::uint8_t> vec;
  AppendLe16(vec, 0x0809);
  AppendLe32(vec, 7);
  EXPECT_EQ(vec, (std::vector<std::uint8_t>{0x09, 0x08, 0x07, 0, 0, 0}));
  EXPECT_EQ(LoadLe32(text.data() + 2), 0x80000002u);
}

}  // namespace
}  // namespace base
