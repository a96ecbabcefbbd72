// A command line the program cannot run is a member of the one exception
// family, of its own kind; the command line tells it from the other
// failures by that kind (exit code 2, see CommandLineTest).
#include "cli/UsageError.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(UsageError, IsAnExceptionOfTheUsageKind) {
  try {
    throw UsageError("没有指定表名称");
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Kind(), base::ErrorKind::Usage);
    EXPECT_EQ(e.Message(), "没有指定表名称");
    EXPECT_STREQ(e.what(), "没有指定表名称");
    EXPECT_EQ(e.Errno(), 0);
  }
}

}  // namespace
}  // namespace cli
