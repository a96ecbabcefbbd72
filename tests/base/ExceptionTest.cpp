// The exception family: the named kinds, the errno a failure came from, and
// the one way a path is shown.
#include "base/Exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace base {
namespace {

TEST(Exception, NamedConstructorsGiveTheirKind) {
  struct Case {
    Exception made;
    ErrorKind kind;
  };
  const Case cases[] = {
      {Exception::NotFound("a", "d"), ErrorKind::NotFound},
      {Exception::InvalidArgument("a", "d"), ErrorKind::InvalidArgument},
      {Exception::Unsupported("a", "d"), ErrorKind::Unsupported},
      {Exception::Corrupt("a", "d"), ErrorKind::Corrupt},
      {Exception::Refused("a", "d"), ErrorKind::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(c.made.Kind(), c.kind);
    EXPECT_EQ(c.made.Message(), "a");
    EXPECT_STREQ(c.made.what(), "a");
    EXPECT_EQ(c.made.Detail(), "d");
    EXPECT_EQ(c.made.Errno(), 0);
  }
  EXPECT_EQ(Exception("x").Kind(), ErrorKind::Generic);
}

TEST(Exception, AnIOErrorKeepsItsErrno) {
  for (int err : {ENOENT, ENOSPC, EACCES}) {
    SCOPED_TRACE(err);
    const Exception e = Exception::IO("无法写入文件“x”", err);
    EXPECT_EQ(e.Kind(), ErrorKind::IO);
    EXPECT_EQ(e.Errno(), err);
    EXPECT_EQ(e.Detail(), std::strerror(err));
    EXPECT_EQ(e.Message(), "无法写入文件“x”");
    try {
      ThrowIOError("读取失败", err);
      ADD_FAILURE() << "no throw";
    } catch (const Exception& thrown) {
      EXPECT_EQ(thrown.Kind(), ErrorKind::IO);
      EXPECT_EQ(thrown.Errno(), err);
      EXPECT_EQ(thrown.Detail(), std::strerror(err));
    }
  }
}

TEST(QuotedPath, QuotesAndReplacesWhatIsNotUtf8) {
  EXPECT_EQ(QuotedPath("/tmp/图片.bmp"), "“/tmp/图片.bmp”");
  EXPECT_EQ(QuotedPath(""), "“”");
  // A byte that is not UTF-8 is shown as U+FFFD (the text codec's tests
  // cover every invalid form).
  EXPECT_EQ(QuotedPath("a\xff" "b"), "“a\xEF\xBF\xBD" "b”");
}

}  // namespace
}  // namespace base
