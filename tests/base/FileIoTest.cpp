// The file door: whole transfers, the end of the data, the errno of a
// failure (a full device, a descriptor that cannot write, a folder), and an
// interrupted call that is taken up again.
#include "base/FileIo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/TestSupport.h"

namespace base {
namespace {

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

TEST(FileIo, WholeTransfersAtTheOffsetAndAtAPosition) {
  testsupport::ScratchDir dir;
  const std::string path = dir.File("f.bin");
  const std::string bytes = Pattern(300 * 1000);  // more than one read buffer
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

}  // namespace
}  // namespace base
