/*
 * Checks the path of the sample database under different environments, and that the make-sample-db
 * tool prints the same path. Both tests walk the same table, set XDG_DATA_HOME and HOME for each
 * row and compare. The variables belong to the whole process, so the fixture saves them before
 * each test and restores them after.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/SampleDatabase.h"

namespace {

struct EnvCase {
  const char* xdgDataHome;  // nullptr: unset
  const char* home;         // nullptr: unset
  std::string expected;
};

// A null value removes the variable, which is not the same as setting it to an empty string.
void Apply(const char* name, const char* value) {
  if (value) ::setenv(name, value, 1);
  else ::unsetenv(name);
}

// Runs the command through the shell and returns its standard output without trailing newlines, or
// an empty string when no pipe could be opened.
std::string RunAndRead(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class SampleDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because later setenv calls may invalidate the pointer from getenv.
    if (const char* v = std::getenv("XDG_DATA_HOME")) savedXdg_ = v, hadXdg_ = true;
    if (const char* v = std::getenv("HOME")) savedHome_ = v, hadHome_ = true;
  }
  void TearDown() override {
    Apply("XDG_DATA_HOME", hadXdg_ ? savedXdg_.c_str() : nullptr);
    Apply("HOME", hadHome_ ? savedHome_.c_str() : nullptr);
  }
  std::string savedXdg_, savedHome_;
  bool hadXdg_ = false, hadHome_ = false;
};

// An empty XDG_DATA_HOME counts as unset. Without HOME as well, the path starts at "." and so
// depends on the working directory.
const EnvCase kCases[] = {
    {"/data/xdg", "/home/op", "/data/xdg/varnook/sample.sqlite"},
    {"", "/home/op", "/home/op/.local/share/varnook/sample.sqlite"},
    {nullptr, "/home/op", "/home/op/.local/share/varnook/sample.sqlite"},
    {nullptr, "/home/带 空格", "/home/带 空格/.local/share/varnook/sample.sqlite"},
    {nullptr, nullptr, "./.local/share/varnook/sample.sqlite"},
};

TEST_F(SampleDatabaseTest, FollowsTheDataHomeRule) {
  for (const EnvCase& c : kCases) {
    SCOPED_TRACE(c.expected);
    Apply("XDG_DATA_HOME", c.xdgDataHome);
    Apply("HOME", c.home);
    EXPECT_EQ(platform::SampleDatabasePath(), c.expected);
  }
}

// The generator that the run script calls must write where the connection
// looks: both answer the same for every environment.
TEST_F(SampleDatabaseTest, AgreesWithTheGenerator) {
  const std::string generator = std::string(VARNOOK_BINARY_DIR) + "/tools/make-sample-db";
  for (const EnvCase& c : kCases) {
    SCOPED_TRACE(c.expected);
    Apply("XDG_DATA_HOME", c.xdgDataHome);
    Apply("HOME", c.home);
    // The quotes keep a build path with spaces in one shell word. The child inherits the variables
    // set just above.
    EXPECT_EQ(RunAndRead("'" + generator + "' --print-path"), platform::SampleDatabasePath());
  }
}

}  // namespace
