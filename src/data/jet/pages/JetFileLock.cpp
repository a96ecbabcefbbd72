/*
 * Takes and releases the advisory locks that keep readers and a writer of one file apart. Both
 * sides go through the pending byte first and the data range second, polling with TryLock until a
 * deadline set from lockWait. A writer keeps both locks, while a reader gives the pending byte
 * back once it has the data range.
 */
#include "data/jet/pages/JetFileLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/Exception.h"
#include "data/jet/pages/JetPagesBytes.h"

namespace data::jet {
namespace {

using Clock = std::chrono::steady_clock;

// One setting for the whole process, read at the start of each lock call to fix its deadline.
std::chrono::milliseconds lockWait{5000};
constexpr std::chrono::milliseconds kPoll{5};

struct flock Range(short type, off_t start, off_t length) {
  // Zeroing the struct also sets l_pid to 0, which the F_OFD commands require.
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = start;
  l.l_len = length;
  return l;
}

// True when taken, false when another descriptor holds a conflicting lock.
bool TryLock(int fd, short type, off_t start, off_t length, const std::string& path) {
  struct flock l = Range(type, start, length);
  if (::fcntl(fd, F_OFD_SETLK, &l) == 0) return true;
  const int err = errno;
  // An interrupted call counts as not taken, so the caller's loop simply tries again.
  if (err == EAGAIN || err == EACCES || err == EINTR) return false;
  throw base::Exception(FormatText("无法锁定数据库文件 %1", {path}), base::ErrorKind::IO, std::strerror(err));
}

void Unlock(int fd, off_t start, off_t length) {
  struct flock l = Range(F_UNLCK, start, length);
  ::fcntl(fd, F_OFD_SETLK, &l);
}

// The kind of lock another descriptor holds on the range, F_UNLCK for none.
short Holder(int fd, off_t start, off_t length) {
  // Asks about a write lock because that conflicts with shared and exclusive locks alike; asking
  // about a read lock would overlook readers.
  struct flock l = Range(F_WRLCK, start, length);
  if (::fcntl(fd, F_OFD_GETLK, &l) != 0) return F_UNLCK;
  return l.l_type;
}

[[noreturn]] void ThrowAnotherWriter(const std::string& path) {
  ThrowRefused(FormatText("数据库文件 %1 正被另一个程序写入，请稍后再试", {path}), path + ": locked by a writer");
}

}  // namespace

std::chrono::milliseconds LockWait() { return lockWait; }
void SetLockWaitForTesting(std::chrono::milliseconds wait) { lockWait = wait; }

void LockForWriting(int fd, const std::string& path) {
  // One deadline covers both loops, so time spent on the pending byte shortens the wait for
  // readers.
  const auto deadline = Clock::now() + lockWait;
  while (!TryLock(fd, F_WRLCK, kPendingLockByte, 1, path)) {
    // Readers hold it only for a moment on their way in.
    if (Holder(fd, kPendingLockByte, 1) == F_WRLCK) ThrowAnotherWriter(path);
    if (Clock::now() > deadline) ThrowAnotherWriter(path);
    std::this_thread::sleep_for(kPoll);
  }
  while (!TryLock(fd, F_WRLCK, 0, kPendingLockByte, path)) {
    if (Holder(fd, 0, kPendingLockByte) == F_WRLCK) {
      // Without this, readers would stay shut out for as long as the caller kept the descriptor
      // open.
      Unlock(fd, kPendingLockByte, 1);
      ThrowAnotherWriter(path);
    }
    if (Clock::now() > deadline) {
      Unlock(fd, kPendingLockByte, 1);
      ThrowRefused(FormatText("数据库文件 %1 正被其他程序读取，暂时无法写入，请稍后再试", {path}),
                   path + ": readers still hold the file");
    }
    std::this_thread::sleep_for(kPoll);
  }
}

void LockForReading(int fd, const std::string& path) {
  const auto deadline = Clock::now() + lockWait;
  auto waitOrGiveUp = [&] {
    if (Clock::now() > deadline) {
      ThrowRefused(FormatText("另一个程序正在修改数据库文件 %1，请稍后再试", {path}),
                   path + ": a writer holds the file");
    }
    std::this_thread::sleep_for(kPoll);
  };
  while (!TryLock(fd, F_RDLCK, kPendingLockByte, 1, path)) waitOrGiveUp();
  try {
    while (!TryLock(fd, F_RDLCK, 0, kPendingLockByte, path)) waitOrGiveUp();
  } catch (...) {
    // The data range was not obtained, so the pending byte is the only lock to give back.
    Unlock(fd, kPendingLockByte, 1);
    throw;
  }
  Unlock(fd, kPendingLockByte, 1);
}

void UnlockReading(int fd) { Unlock(fd, 0, kPendingLockByte); }

// A reader passing through holds the byte shared, which does not count as a writer.
bool WriterActive(int fd) { return Holder(fd, kPendingLockByte, 1) == F_WRLCK; }

}  // namespace data::jet
