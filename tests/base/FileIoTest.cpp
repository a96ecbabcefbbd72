// The file door: whole transfers, the end of the data, the errno of a
// failure (a full device, a descriptor that cannot write, a folder), and an
// interrupted call that is taken up again.
#include "base/FileIo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

namespace base {
namespace {

TEST(FileIo, WholeTransfersAtTheOffsetAndAtAPosition) {
  testsupport::ScratchDir dir;
  const std::string path = dir.File("f.bin");
  const std::string bytes = testsupport::PatternBytes(300 * 1000);  // more than one read buffer
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(WriteAll(fd, bytes), 0);
  EXPECT_EQ(WriteAllAt(fd, "XYZ", 3, 10), 0);
  EXPECT_EQ(WriteAll(fd, ""), 0);
  std::string expected = bytes;
  expected.replace(10, 3, "XYZ");
  EXPECT_TRUE(testsupport::ReadFile(path) == expected);

  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  std::string all = "kept:";
  EXPECT_EQ(ReadToEnd(fd, all), 0);
  EXPECT_TRUE(all == "kept:" + expected);

  // Fewer bytes only at the end, and the count says so.
  char buffer[16];
  size_t got = 99;
  EXPECT_EQ(ReadFullAt(fd, buffer, sizeof buffer, expected.size() - 5, &got), 0);
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(std::string(buffer, got), expected.substr(expected.size() - 5));
  EXPECT_EQ(ReadFull(fd, buffer, sizeof buffer, &got), 0);  // at the end already
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(SyncFile(fd), 0);
  EXPECT_EQ(SyncFolder(dir.Path()), 0);
  ::close(fd);
}

TEST(FileIo, FailuresReportTheirErrno) {
  testsupport::ScratchDir dir;
  // A device that is always full.
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  EXPECT_EQ(WriteAll(full, "abc"), ENOSPC);
  EXPECT_EQ(WriteAllAt(full, "abc", 3, 0), ENOSPC);
  ::close(full);
  // A descriptor open for reading only, and a folder.
  const std::string path = dir.File("r.bin");
  testsupport::WriteFile(path, "data");
  int reading = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reading, 0);
  EXPECT_EQ(WriteAll(reading, "x"), EBADF);
  ::close(reading);
  int folder = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  std::string out;
  EXPECT_EQ(ReadToEnd(folder, out), EISDIR);
  size_t got = 7;
  char c;
  EXPECT_EQ(ReadFullAt(folder, &c, 1, 0, &got), EISDIR);
  EXPECT_EQ(got, 0u);
  ::close(folder);
  EXPECT_EQ(SyncFolder(dir.File("no such folder")), ENOENT);
}

std::atomic<int> g_alarms{0};
void OnAlarm(int) { ++g_alarms; }

TEST(FileIo, AnInterruptedReadIsTakenUpAgain) {
  // A handler without SA_RESTART makes the blocked read fail with EINTR.
  struct sigaction action {};
  action.sa_handler = OnAlarm;
  sigemptyset(&action.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGALRM, &action, &old), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The writer thread is made with the signal blocked, so that it reaches
  // the reading thread.
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &alarm, nullptr), 0);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    (void)!::write(fds[1], "late", 4);
    ::close(fds[1]);
  });
  ASSERT_EQ(::pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr), 0);
  itimerval timer{};
  timer.it_value.tv_usec = 20 * 1000;
  timer.it_interval.tv_usec = 20 * 1000;
  ASSERT_EQ(::setitimer(ITIMER_REAL, &timer, nullptr), 0);
  std::string out;
  const int err = ReadToEnd(fds[0], out);
  itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  writer.join();
  ::close(fds[0]);
  ::sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(out, "late");
  EXPECT_GT(g_alarms.load(), 0);
}

// The fault seam: the nth counted step of each door function fails with the
// errno asked for and is not taken; the steps before and after are taken.
TEST(FileFault, TheNthStepOfEachKindFailsOnceAndIsNotTaken) {
  testsupport::ScratchDir dir;
  const std::string path = dir.File("f.bin");
  struct Case {
    const char* what;
    unsigned steps;
    std::function<int(int fd)> step;
    std::string afterOne;  // the file after one step is taken
  };
  const std::string_view pieces[] = {"ab", "", "c"};
  const Case cases[] = {
      {"WriteAll", kFileWrite, [](int fd) { return WriteAll(fd, "xyz"); }, "xyz"},
      {"WriteAllAt", kFileWrite, [](int fd) { return WriteAllAt(fd, "xyz", 3, 0); }, "xyz"},
      {"WriteAllAt pieces", kFileWrite, [&](int fd) { return WriteAllAt(fd, pieces, 0); }, "abc"},
      {"SyncFile", kFileSync, [](int fd) { return SyncFile(fd); }, ""},
      {"SyncData", kFileSync, [](int fd) { return SyncData(fd); }, ""},
      {"SyncFolder", kFileSync, [&](int) { return SyncFolder(dir.Path()); }, ""},
      {"TruncateFile", kFileTruncate, [](int fd) { return TruncateFile(fd, 5); }, std::string(5, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    FileFault fault;
    fault.steps = c.steps;
    fault.nth = 2;
    fault.error = ENOSPC;
    ArmFileFaultForTesting(fault);
    // Steps of the other kinds neither count nor fail.
    for (unsigned other : {kFileWrite, kFileSync, kFileTruncate}) {
      if (other & c.steps) continue;
      if (other == kFileWrite) { EXPECT_EQ(WriteAllAt(fd, "", 0, 0), 0); }
      if (other == kFileSync) { EXPECT_EQ(SyncFile(fd), 0); }
      if (other == kFileTruncate) { EXPECT_EQ(TruncateFile(fd, 0), 0); }
    }
    EXPECT_EQ(FileStepsForTesting(), 0);
    EXPECT_EQ(c.step(fd), 0);
    EXPECT_TRUE(testsupport::ReadFile(path) == c.afterOne);
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    EXPECT_TRUE(FileFaultArmed());
    EXPECT_EQ(c.step(fd), ENOSPC);
    EXPECT_EQ(testsupport::ReadFile(path), "");  // not taken
    EXPECT_FALSE(FileFaultArmed());              // once, then off
    EXPECT_EQ(FileStepsForTesting(), 2);
    EXPECT_EQ(c.step(fd), 0);
    EXPECT_TRUE(testsupport::ReadFile(path) == c.afterOne);
    ::close(fd);
  }
}

// A lasting fault fails every counted step from the nth on, as a disk that
// stays full, until the seam is disarmed.
TEST(FileFault, ALastingFaultFailsEveryStepFromTheNthOn) {
  testsupport::ScratchDir dir;
  const std::string path = dir.File("f.bin");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  FileFault full;
  full.nth = 2;
  full.error = ENOSPC;
  full.lasting = true;
  ArmFileFaultForTesting(full);
  EXPECT_EQ(WriteAll(fd, "a"), 0);
  EXPECT_EQ(WriteAll(fd, "b"), ENOSPC);
  EXPECT_EQ(SyncFile(fd), ENOSPC);
  EXPECT_EQ(TruncateFile(fd, 0), ENOSPC);
  EXPECT_TRUE(FileFaultArmed());
  DisarmFileFaultForTesting();
  EXPECT_EQ(WriteAll(fd, "c"), 0);
  ::close(fd);
  EXPECT_EQ(testsupport::ReadFile(path), "ac");
}

TEST(FileFault, TheStandardStreamsNeitherCountNorFail) {
  FileFault fault;
  fault.error = EIO;
  ArmFileFaultForTesting(fault);
  EXPECT_EQ(WriteAll(STDERR_FILENO, ""), 0);
  EXPECT_EQ(FileStepsForTesting(), 0);
  EXPECT_TRUE(FileFaultArmed());
  DisarmFileFaultForTesting();
  EXPECT_FALSE(FileFaultArmed());
}

// Armed to crash, the nth step is taken and the process ends right after it
// with the exit code asked for.
TEST(FileFault, ACrashEndsTheProcessRightAfterTheNthStep) {
  testsupport::ScratchDir dir;
  const std::string path = dir.File("f.bin");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FileFault crash;
    crash.steps = kFileWrite;
    crash.nth = 2;
    crash.exitCode = 77;
    ArmFileFaultForTesting(crash);
    WriteAll(fd, "one ");
    SyncFile(fd);
    WriteAll(fd, "two");
    WriteAll(fd, " three");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 77);
  EXPECT_EQ(testsupport::ReadFile(path), "one two");
}

// Each replace policy on what the name may hold.
TEST(ReplaceFileWhole, EachPolicyOnWhatTheNameHolds) {
  using Other = ReplaceOptions::Other;
  using Step = ReplaceFailure::Step;
  enum class Holds { Nothing, File, Link, Folder, Fifo };
  enum class Expect { Replaced, LinkReplaced, WrittenThrough, TargetReplaced, Refused, Failed };
  struct Case {
    const char* what;
    ReplaceOptions options;
    Holds holds;
    Expect expect;
  };
  ReplaceOptions visible;
  visible.other = Other::WriteThrough;
  ReplaceOptions hidden;
  hidden.scratch = ReplaceOptions::Scratch::Hidden;
  hidden.other = Other::ReplaceTarget;
  hidden.syncFile = hidden.syncFolder = true;
  ReplaceOptions replace;
  replace.syncFile = true;
  replace.newMode = 0600;
  ReplaceOptions inPlace;
  inPlace.inPlace = true;
  const Case cases[] = {
      {"write through: new", visible, Holds::Nothing, Expect::Replaced},
      {"write through: file", visible, Holds::File, Expect::Replaced},
      {"write through: link", visible, Holds::Link, Expect::WrittenThrough},
      {"write through: folder", visible, Holds::Folder, Expect::Failed},
      {"target: new", hidden, Holds::Nothing, Expect::Replaced},
      {"target: file", hidden, Holds::File, Expect::Replaced},
      {"target: link", hidden, Holds::Link, Expect::TargetReplaced},
      {"target: folder", hidden, Holds::Folder, Expect::Refused},
      {"target: fifo", hidden, Holds::Fifo, Expect::Refused},
      {"replace: file", replace, Holds::File, Expect::Replaced},
      {"replace: link", replace, Holds::Link, Expect::LinkReplaced},
      {"in place: new", inPlace, Holds::Nothing, Expect::Replaced},
      {"in place: file", inPlace, Holds::File, Expect::Replaced},
      {"in place: link", inPlace, Holds::Link, Expect::LinkReplaced},
      {"in place: fifo", inPlace, Holds::Fifo, Expect::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ScratchDir dir;
    const std::string path = dir.File("name");
    const std::string target = dir.File("target");
    testsupport::WriteFile(target, "the target, longer than the new bytes");
    if (c.holds == Holds::File) testsupport::WriteFile(path, "the old file, longer than the new bytes");
    if (c.holds == Holds::File) { ASSERT_EQ(::chmod(path.c_str(), 0640), 0); }
    if (c.holds == Holds::Link) { ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0); }
    if (c.holds == Holds::Folder) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }
    if (c.holds == Holds::Fifo) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }
    const ReplaceFailure failure = ReplaceFileWhole(path, c.options, std::string_view("new"));
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    switch (c.expect) {
      case Expect::Replaced:
      case Expect::LinkReplaced:
        EXPECT_FALSE(failure) << failure.error;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(testsupport::ReadFile(path), "new");
        EXPECT_EQ(testsupport::ReadFile(target), "the target, longer than the new bytes");
        if (c.holds == Holds::File) { EXPECT_EQ(st.st_mode & 0777, 0640u); }
        if (c.holds == Holds::Nothing && !c.options.inPlace) {
          const mode_t mask = ::umask(0);
          ::umask(mask);
          EXPECT_EQ(st.st_mode & 0777, c.options.newMode & ~mask);
        }
        break;
      case Expect::WrittenThrough:
      case Expect::TargetReplaced:
        EXPECT_FALSE(failure) << failure.error;
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(testsupport::ReadFile(target), "new");
        break;
      case Expect::Refused:
        EXPECT_EQ(failure.step, Step::Refused);
        EXPECT_EQ(failure.error, c.holds == Holds::Folder ? EISDIR : ENOTSUP);
        break;
      case Expect::Failed:
        EXPECT_TRUE(failure);
        EXPECT_NE(failure.step, Step::Refused);
        break;
    }
    // Nothing but the name and the link's target is left.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"name", "target"}));
  }
}

// A replace whose write, sync or truncation fails at any step leaves the old
// file as it was and no scratch file; the steps after the new file has its
// name (the folder's sync) are not failures.
TEST(ReplaceFileWhole, AFailureAtAnyStepLeavesTheOldFile) {
  ReplaceOptions synced;
  synced.scratch = ReplaceOptions::Scratch::Hidden;
  synced.other = ReplaceOptions::Other::ReplaceTarget;
  synced.syncFile = synced.syncFolder = true;
  ReplaceOptions plain;
  plain.other = ReplaceOptions::Other::WriteThrough;
  for (const ReplaceOptions& options : {synced, plain}) {
    SCOPED_TRACE(options.syncFile ? "synced" : "plain");
    testsupport::ScratchDir dir;
    const std::string path = dir.File("name");
    FileFault far;
    far.nth = 1000;
    far.error = EIO;
    ArmFileFaultForTesting(far);
    ASSERT_FALSE(ReplaceFileWhole(path, options, std::string_view("new")));
    const std::int64_t total = FileStepsForTesting();
    DisarmFileFaultForTesting();
    EXPECT_EQ(total, options.syncFile ? 3 : 1);
    for (std::int64_t n = 1; n <= total; ++n) {
      SCOPED_TRACE(n);
      testsupport::WriteFile(path, "old");
      FileFault fault = far;
      fault.nth = n;
      fault.error = EDQUOT;
      ArmFileFaultForTesting(fault);
      const ReplaceFailure failure = ReplaceFileWhole(path, options, std::string_view("new"));
      DisarmFileFaultForTesting();
      const bool afterTheName = options.syncFolder && n == total;
      EXPECT_EQ(static_cast<bool>(failure), !afterTheName);
      if (failure) {
        EXPECT_EQ(failure.step, ReplaceFailure::Step::Write);
        EXPECT_EQ(failure.error, EDQUOT);
      }
      EXPECT_EQ(testsupport::ReadFile(path), afterTheName ? "new" : "old");
      EXPECT_EQ(dir.Names(), std::vector<std::string>{"name"});
    }
  }
  // A fill that throws: the exception goes on, and nothing is left of it.
  testsupport::ScratchDir dir;
  const std::string path = dir.File("name");
  testsupport::WriteFile(path, "old");
  EXPECT_THROW(ReplaceFileWhole(path, synced,
                                [](int fd, const std::string&) -> int {
                                  WriteAll(fd, "half");
                                  throw std::runtime_error("cut short");
                                }),
               std::runtime_error);
  EXPECT_EQ(testsupport::ReadFile(path), "old");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"name"});
}

}  // namespace
}  // namespace base
