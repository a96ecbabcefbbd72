#include "automation/SpillFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/Exception.h"

namespace automation {
namespace {

constexpr const char* kWriteError = "无法写入工作表的临时文件";

int CreateUnnamed() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  int fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = folder + "/varnook-sheet-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) base::ThrowIOError(kWriteError, errno);
  ::unlink(name.c_str());
  return fd;
}

}  // namespace

SpillFile::~SpillFile() {
  if (fd_ >= 0) ::close(fd_);
}

void SpillFile::Append(std::string_view bytes) {
  if (fd_ < 0) fd_ = CreateUnnamed();
  std::uint64_t at = size_;
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      base::ThrowIOError(kWriteError, errno);
    }
    at += static_cast<std::uint64_t>(n);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  size_ = at;
}

size_t SpillFile::Read(std::uint64_t offset, char* buffer, size_t size) const {
  size_t got = 0;
  while (got < size && offset + got < size_) {
    const ssize_t n = ::pread(fd_, buffer + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      base::ThrowIOError("无法读取工作表的临时文件", errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

void SpillFile::Clear() {
  if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) {
    // The bytes stay on the disk until the file is closed; nothing reads them.
  }
  size_ = 0;
}

}  // namespace automation
