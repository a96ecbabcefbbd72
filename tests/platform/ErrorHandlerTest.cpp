/*
 * Checks how an error message is worded for its box and how thrown objects reach the installed
 * exception handler. Guarded wraps a callable, and what that callable throws arrives at the
 * handler as an exception_ptr. The fixture's handler rethrows it to learn its type and notes one
 * string in seen_, which the tests compare. The handler is global state, so it is swapped in
 * before each test and put back after.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "platform/ErrorHandler.h"

namespace {

// The last byte is compared with '.', 0x2E. ')' is 0x29 and '-' is 0x2D, so neither gets a dot,
// while '/' is 0x2F and does. The last byte of a Chinese character in UTF-8 is 0x80 or more and so
// counts as larger.
TEST(ErrorBoxText, AppendsADotOnlyAfterCharactersThatSortAfterIt) {
  struct Case {
    std::string message;
    std::string shown;
  } cases[] = {
      {"", ""},
      {"Disk full", "Disk full."},
      {"Ends with a dot.", "Ends with a dot."},
      {"Hello!", "Hello!"},
      {"(ADOTable1)", "(ADOTable1)"},
      {"trailing blank ", "trailing blank "},
      {"minus-", "minus-"},
      {"comma,", "comma,"},
      {"slash/", "slash/."},  // '/' sorts right after '.'
      {"digit 7", "digit 7."},
      {"colon:", "colon:."},
      {"数据库没有连接", "数据库没有连接."},
      {"ADOTable1: Cannot perform this operation on a closed dataset",
       "ADOTable1: Cannot perform this operation on a closed dataset."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(platform::ErrorBoxText(c.message), c.shown);
  }
}

class ErrorHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures this, so it must not stay installed once the fixture is gone; TearDown
    // sees to that.
    previous_ = platform::SetExceptionHandler([this](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const base::Exception& e) {
        seen_.push_back("Exception:" + e.Message());
      } catch (const std::exception& e) {
        seen_.push_back(std::string("std:") + e.what());
      } catch (...) {
        seen_.push_back("other");
      }
    });
  }
  void TearDown() override { platform::SetExceptionHandler(std::move(previous_)); }

  std::vector<std::string> seen_;
  platform::ExceptionHandler previous_;
};

TEST_F(ErrorHandlerTest, GuardedHandsEveryKindOfThrownObjectToTheHandler) {
  auto throwsException = platform::Guarded([] { throw base::Exception("坏了"); });
  auto throwsStd = platform::Guarded([] { throw std::runtime_error("boom"); });
  // An int has no common base with the other two and can only end in the catch-all branch.
  auto throwsInt = platform::Guarded([] { throw 42; });
  throwsException();
  throwsStd();
  throwsInt();
  EXPECT_EQ(seen_, (std::vector<std::string>{"Exception:坏了", "std:boom", "other"}));
}

TEST_F(ErrorHandlerTest, GuardedPassesArgumentsAndRunsThroughWithoutError) {
  int sum = 0;
  auto add = platform::Guarded([&sum](int a, int b) { sum = a + b; });
  add(2, 3);
  EXPECT_EQ(sum, 5);
  EXPECT_TRUE(seen_.empty());
}

TEST_F(ErrorHandlerTest, AHandlerThatThrowsDoesNotEscape) {
  // The handler returned here is the fixture's own and may be dropped, since previous_ still holds
  // the one TearDown restores.
  platform::SetExceptionHandler([](std::exception_ptr) { throw std::runtime_error("handler"); });
  EXPECT_NO_THROW(platform::RunGuarded([] { throw base::Exception("x"); }));
}

TEST_F(ErrorHandlerTest, HandleCurrentExceptionOutsideACatchDoesNothing) {
  // No exception is active here, so there is nothing to pass on. Rethrowing a null exception_ptr
  // would be undefined, so the handler must not be called with one.
  platform::HandleCurrentException();
  EXPECT_TRUE(seen_.empty());
}

}  // namespace
