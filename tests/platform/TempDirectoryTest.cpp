/*
 * Checks the private per-user folder for temporary files: where it is made and when an existing
 * one is refused. PrivateDirectoryUnder works below a given parent and answers with an empty
 * string on refusal. PrivateTempDirectory tries the runtime directory and then TMPDIR. Each test
 * works in its own root under /tmp.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/TempDirectory.h"

namespace fs = std::filesystem;

namespace {

// Sets a variable for the length of a scope and then restores or unsets it. Only the pointer to
// the name is kept, so the name must outlive the object; the tests pass literals.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

class TempDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varnook-tempdir-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // Gives the owner full access again so that remove_all can enter the folder. The error code
    // covers tests that did not create it.
    fs::permissions(Expected(), fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }
  // The name ends in the effective user id, so users sharing one parent get different folders.
  std::string Expected() const { return root_ + "/varnook-" + std::to_string(::geteuid()); }
  static unsigned Mode(const std::string& path) {
    // lstat looks at the entry itself and does not follow a link.
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    // Drops the file type and keeps the permission bits with setuid, setgid and sticky.
    return st.st_mode & 07777;
  }

  std::string root_;
};

TEST_F(TempDirectoryTest, CreatesAFolderOnlyThisUserCanEnter) {
  const std::string dir = platform::PrivateDirectoryUnder(root_);
  // The result ends in a slash, so a file name can be appended directly.
  EXPECT_EQ(dir, Expected() + "/");
  EXPECT_TRUE(fs::is_directory(Expected()));
  EXPECT_EQ(Mode(Expected()), 0700u);
  // A second call takes the same folder again.
  EXPECT_EQ(platform::PrivateDirectoryUnder(root_ + "/"), dir);
}

TEST_F(TempDirectoryTest, RefusesAFolderThatOthersCanEnter) {
  // One bit for group or others is enough to refuse: 0701 only lets others pass through. The trace
  // prints these in decimal, so 0755 appears as 493.
  for (unsigned mode : {0755u, 0750u, 0701u, 0770u, 0777u}) {
    SCOPED_TRACE(mode);
    fs::remove_all(Expected());
    ASSERT_EQ(::mkdir(Expected().c_str(), 0700), 0);
    // mkdir's mode is reduced by the umask; chmod sets it exactly.
    ASSERT_EQ(::chmod(Expected().c_str(), mode), 0);
    EXPECT_EQ(platform::PrivateDirectoryUnder(root_), "");
    EXPECT_EQ(Mode(Expected()), mode) << "a refused folder is left as it was";
  }
}

TEST_F(TempDirectoryTest, RefusesALinkAndAFileInItsPlace) {
  // The target is itself a private folder of this user, so only the link can be the reason for the
  // refusal.
  const std::string target = root_ + "/elsewhere";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(target.c_str(), Expected().c_str()), 0);
  EXPECT_EQ(platform::PrivateDirectoryUnder(root_), "");
  fs::remove(Expected());
  std::ofstream(Expected()) << "planted";
  EXPECT_EQ(platform::PrivateDirectoryUnder(root_), "");
}

TEST_F(TempDirectoryTest, RefusesAFolderOfAnotherOwner) {
  // Only a privileged process may change a folder's owner.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  ASSERT_EQ(::mkdir(Expected().c_str(), 0700), 0);
  ASSERT_EQ(::chown(Expected().c_str(), 65534, 65534), 0);
  EXPECT_EQ(platform::PrivateDirectoryUnder(root_), "");
}

TEST_F(TempDirectoryTest, RefusesARelativeOrMissingParent) {
  // An empty parent is refused like a relative one, as the result would depend on the working
  // directory.
  EXPECT_EQ(platform::PrivateDirectoryUnder(""), "");
  EXPECT_EQ(platform::PrivateDirectoryUnder("relative/dir"), "");
  EXPECT_EQ(platform::PrivateDirectoryUnder(root_ + "/missing"), "");
}

TEST_F(TempDirectoryTest, PrefersTheRuntimeDirectoryAndFallsBackWhenItIsRefused) {
  const std::string runtime = root_ + "/run";
  const std::string tmp = root_ + "/tmp";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
  ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime);
  ScopedEnv tmpEnv("TMPDIR", tmp);
  const std::string uid = std::to_string(::geteuid());
  // This call also creates the folder whose mode is changed next.
  EXPECT_EQ(platform::PrivateTempDirectory(), runtime + "/varnook-" + uid + "/");

  // Someone made the folder in the runtime directory readable to all: the
  // next place is used instead.
  ASSERT_EQ(::chmod((runtime + "/varnook-" + uid).c_str(), 0755), 0);
  EXPECT_EQ(platform::PrivateTempDirectory(), tmp + "/varnook-" + uid + "/");
  ASSERT_EQ(::chmod((runtime + "/varnook-" + uid).c_str(), 0700), 0);
}

TEST_F(TempDirectoryTest, ARuntimeDirectoryThatIsNotThereIsSkipped) {
  const std::string tmp = root_ + "/tmp";
  ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
  // Only the parent is missing here. It is not created; the search moves on to TMPDIR.
  ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", root_ + "/no-such-dir");
  ScopedEnv tmpEnv("TMPDIR", tmp);
  EXPECT_EQ(platform::PrivateTempDirectory(), tmp + "/varnook-" + std::to_string(::geteuid()) + "/");
}

}  // namespace
