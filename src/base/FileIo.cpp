/*
 * Moves bytes between descriptors and memory, and syncs, truncates and creates scratch files.
 * Writes, syncs and truncates are handed as a lambda to Step, which asks CountStep whether an
 * armed fault hits this one; reads go straight to the system. The fault and its count are shared
 * by the whole process, set by the Arm function or from the environment at start.
 */
#include "base/FileIo.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace base {
namespace detail {
std::atomic<bool> g_fileFaultArmed{false};
}  // namespace detail

namespace {

// Guards g_fault and g_faultCount. The armed flag is also read without it, as a quick test before
// the lock is taken.
std::mutex g_faultMutex;
FileFault g_fault;
std::int64_t g_faultCount = 0;

// What the seam makes of the step about to be taken.
struct Hit {
  int error = 0;          // fail with this, without taking the step
  bool exitAfter = false;  // take it, then end the process
  int exitCode = 0;
};

Hit CountStep(int fd, FileStep step) {
  // Standard input, output and error are the program's own messages.
  if (fd >= 0 && fd <= 2) return {};
  std::lock_guard<std::mutex> lock(g_faultMutex);
  // The flag is tested again under the lock, since another thread may have disarmed the seam after
  // Step looked.
  if (!FileFaultArmed() || (g_fault.steps & step) == 0) return {};
  ++g_faultCount;
  // With nth 3 and lasting set, steps 3, 4, 5 and on fail, and the seam stays armed.
  if (g_fault.error != 0 && g_fault.lasting && g_faultCount >= g_fault.nth) return {g_fault.error, false, 0};
  if (g_faultCount != g_fault.nth) return {};
  if (g_fault.error != 0) {
    // A single fault turns the seam off at once, so the rollback that follows the failure runs
    // undisturbed.
    detail::g_fileFaultArmed.store(false, std::memory_order_relaxed);
    return {g_fault.error, false, 0};
  }
  return {0, true, g_fault.exitCode};
}

// Takes the step `op` (which returns 0 or an errno) through the seam.
template <typename Op>
int Step(int fd, FileStep step, Op op) {
  if (!FileFaultArmed()) return op();
  const Hit hit = CountStep(fd, step);
  if (hit.error != 0) return hit.error;
  const int err = op();
  // The step's own result is dropped here: the process ends even when op failed.
  if (hit.exitAfter) ::_exit(hit.exitCode);
  return err;
}

int ErrnoNamed(const std::string& name) {
  static const struct { const char* name; int value; } kNames[] = {
      {"ENOSPC", ENOSPC}, {"EIO", EIO}, {"EDQUOT", EDQUOT}, {"EROFS", EROFS}, {"EFBIG", EFBIG},
      {"EACCES", EACCES}, {"EPERM", EPERM}};
  for (const auto& n : kNames) {
    if (name == n.name) return n.value;
  }
  // The number must fill the whole text: "28" gives 28, while "28x" or an empty text gives 0,
  // which the caller takes as no valid errno.
  char* end = nullptr;
  const long v = std::strtol(name.c_str(), &end, 10);
  return end != name.c_str() && *end == '\0' && v > 0 && v < 4096 ? static_cast<int>(v) : 0;
}

// VARNOOK_FILE_FAULT=<steps>:<n>:<errno>; anything else leaves the seam off.
bool ArmFromEnvironment() {
  const char* value = std::getenv("VARNOOK_FILE_FAULT");
  if (value == nullptr || *value == '\0') return false;
  const std::string text = value;
  const size_t first = text.find(':');
  const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos) return false;
  FileFault fault;
  fault.steps = 0;
  const std::string steps = text.substr(0, first);
  size_t at = 0;
  // The test is <= so that an empty piece is still looked at and refused, as in "write+" or an
  // empty list. For "write+sync", at goes 0, 6, 11 and the loop ends past size 10.
  while (at <= steps.size()) {
    const size_t plus = std::min(steps.find('+', at), steps.size());
    const std::string one = steps.substr(at, plus - at);
    if (one == "write") fault.steps |= kFileWrite;
    else if (one == "sync") fault.steps |= kFileSync;
    else if (one == "truncate") fault.steps |= kFileTruncate;
    else if (one == "any") fault.steps |= kEveryFileStep;
    else return false;
    at = plus + 1;
  }
  // Text that is no number becomes 0 here and is refused below.
  fault.nth = std::atoll(text.substr(first + 1, second - first - 1).c_str());
  fault.error = ErrnoNamed(text.substr(second + 1));
  if (fault.nth <= 0 || fault.error == 0) return false;
  ArmFileFaultForTesting(fault);
  return true;
}

// Must stay below the mutex, fault and count: objects in one source file are initialised in order,
// and arming assigns to them.
[[maybe_unused]] const bool g_armedFromEnvironment = ArmFromEnvironment();

}  // namespace

void ArmFileFaultForTesting(const FileFault& fault) {
  std::lock_guard<std::mutex> lock(g_faultMutex);
  g_fault = fault;
  g_faultCount = 0;
  // Relaxed order is enough, because CountStep reads the fault itself under the same mutex. An nth
  // of 0 or less leaves the seam off.
  detail::g_fileFaultArmed.store(fault.nth > 0, std::memory_order_relaxed);
}

void DisarmFileFaultForTesting() {
  std::lock_guard<std::mutex> lock(g_faultMutex);
  detail::g_fileFaultArmed.store(false, std::memory_order_relaxed);
}

std::int64_t FileStepsForTesting() {
  std::lock_guard<std::mutex> lock(g_faultMutex);
  return g_faultCount;
}

int WriteAll(int fd, std::string_view bytes) {
  return Step(fd, kFileWrite, [&] {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      // Without this a write that moves nothing would loop for ever.
      if (n == 0) return EIO;
      done += static_cast<size_t>(n);
    }
    return 0;
  });
}

int WriteAllAt(int fd, const void* data, size_t size, std::uint64_t offset) {
  return Step(fd, kFileWrite, [&] {
    const auto* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd, p + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return EIO;
      done += static_cast<size_t>(n);
    }
    return 0;
  });
}

int WriteAllAt(int fd, std::span<const std::string_view> pieces, std::uint64_t offset) {
  return Step(fd, kFileWrite, [&] {
    // A working copy that is trimmed as writing goes on; the caller's pieces are left alone. Empty
    // ones are left out, so a result of 0 can't come from a batch with nothing in it.
    std::vector<iovec> iov;
    iov.reserve(pieces.size());
    for (std::string_view p : pieces) {
      if (!p.empty()) iov.push_back({const_cast<char*>(p.data()), p.size()});
    }
    size_t first = 0;
    while (first < iov.size()) {
      // One call takes at most IOV_MAX pieces; the loop sends the rest in later calls.
      const int count = static_cast<int>(std::min<size_t>(iov.size() - first, IOV_MAX));
      const ssize_t n = ::pwritev(fd, iov.data() + first, count, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return EIO;
      offset += static_cast<std::uint64_t>(n);
      // Skip the pieces written whole; trim a partly written one.
      size_t left = static_cast<size_t>(n);
      while (left > 0 && left >= iov[first].iov_len) left -= iov[first++].iov_len;
      // For pieces of 4 and 6 bytes with 7 written, the first is skipped and left is 3, so the
      // second goes on from its byte 3 with 3 to go.
      if (left > 0) {
        iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
        iov[first].iov_len -= left;
      }
    }
    return 0;
  });
}

int ReadFull(int fd, void* buffer, size_t size, size_t* got) {
  auto* p = static_cast<char*>(buffer);
  *got = 0;
  while (*got < size) {
    const ssize_t n = ::read(fd, p + *got, size - *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return 0;
}

int ReadFullAt(int fd, void* buffer, size_t size, std::uint64_t offset, size_t* got) {
  auto* p = static_cast<char*>(buffer);
  *got = 0;
  while (*got < size) {
    const ssize_t n = ::pread(fd, p + *got, size - *got, static_cast<off_t>(offset + *got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return 0;
}

int ReadToEnd(int fd, std::string& out) {
  char buffer[1 << 16];
  for (;;) {
    size_t got = 0;
    const int err = ReadFull(fd, buffer, sizeof buffer, &got);
    // Appended before the error is looked at, so out keeps what was read ahead of a failure.
    out.append(buffer, got);
    if (err != 0) return err;
    // A full buffer doesn't show the end: a file of exactly 65536 bytes takes a second round that
    // reads 0.
    if (got < sizeof buffer) return 0;
  }
}

int SyncFile(int fd) {
  return Step(fd, kFileSync, [&] {
    while (::fsync(fd) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  });
}

int SyncData(int fd) {
  return Step(fd, kFileSync, [&] {
    while (::fdatasync(fd) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  });
}

int TruncateFile(int fd, std::uint64_t size) {
  return Step(fd, kFileTruncate, [&] {
    while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  });
}

int SyncFolder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  // Goes through SyncFile, so a folder sync counts as a sync step for the seam too.
  const int err = SyncFile(dir);
  ::close(dir);
  return err;
}

std::string ScratchFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

int CreateScratchFile(const char* prefix, std::string* name) {
  const std::string folder = ScratchFolder();
  name->clear();
  // With O_TMPFILE the path is the folder itself. Any failure, not just a missing feature, leads
  // to the named file below.
  const int fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = folder + "/" + prefix + "-XXXXXX";
  // mkostemp writes the chosen name over the X's in pattern, so it's handed to the caller
  // afterwards, and just on success.
  const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (named >= 0) *name = std::move(pattern);
  return named;
}

}  // namespace base
