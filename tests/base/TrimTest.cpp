/*
 * Runs base::Trim over a table of cases: blanks, control characters and zero bytes go from both
 * ends, inner spaces and multi-byte text stay.
 */
#include "base/Trim.h"

#include <gtest/gtest.h>

TEST(Trim, RemovesBlanksAndControlCharactersAtBothEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"\t\r\n \x01\x1f", ""},
      {"  abc  ", "abc"},
      {"\tpic files\n", "pic files"},
      {"a b", "a b"},
      {" 表选择 ", "表选择"},
      {std::string("\0x\0", 3), "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(base::Trim(c.in), c.out);
  }
}
