#include "base/FileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace base {

int WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int WriteAllAt(int fd, const void* data, size_t size, std::uint64_t offset) {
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
    out.append(buffer, got);
    if (err != 0) return err;
    if (got < sizeof buffer) return 0;
  }
}

int SyncFile(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int SyncFolder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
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
  const int fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = folder + "/" + prefix + "-XXXXXX";
  const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (named >= 0) *name = std::move(pattern);
  return named;
}

}  // namespace base
