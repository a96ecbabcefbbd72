#include "transfer/ExportDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/TextCodec.h"

namespace transfer {
namespace {

constexpr std::string_view kTempPrefix = ".varnook-export-";
constexpr std::string_view kTempSuffix = ".part";

std::string Shown(const std::string& path) { return base::SanitizeUtf8(path); }

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The process id in a temporary name, or -1.
long TempNameProcess(std::string_view name) {
  std::string_view rest = name.substr(kTempPrefix.size());
  long pid = 0;
  size_t i = 0;
  for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i < 10; ++i) {
    pid = pid * 10 + (rest[i] - '0');
  }
  if (i == 0 || i >= rest.size() || rest[i] != '-') return -1;
  return pid;
}

bool ProcessGone(long pid) {
  if (pid <= 0) return true;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

ExportFileError::ExportFileError(std::string message, int error)
    : base::Exception(base::Exception::IO(std::move(message), error)) {}

bool ExportFileError::AffectsEveryFile() const {
  switch (Errno()) {
    case ENOSPC: case EDQUOT: case EROFS: case EACCES: case EPERM: case ENOENT:
    case ENOTDIR: case EIO: case EMFILE: case ENFILE:
      return true;
    default:
      return false;
  }
}

bool IsExportTempName(std::string_view fileName) {
  return fileName.size() > kTempPrefix.size() + kTempSuffix.size() &&
         fileName.substr(0, kTempPrefix.size()) == kTempPrefix &&
         fileName.substr(fileName.size() - kTempSuffix.size()) == kTempSuffix;
}

ExportDirectory::ExportDirectory(std::string path, bool create, bool unnamedFiles)
    : path_(path.empty() ? std::string(1, '.') : std::move(path)), unnamedFiles_(unnamedFiles) {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0 && errno == ENOENT && create) {
    if (::mkdir(path_.c_str(), 0777) != 0 && errno != EEXIST) {
      throw ExportFileError("无法创建文件夹“" + Shown(path_) + "”", errno);
    }
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd_ < 0) throw ExportFileError("无法打开文件夹“" + Shown(path_) + "”", errno);

  bool locked = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  if (!locked && errno == EWOULDBLOCK) {
    ::close(fd_);
    fd_ = -1;
    throw base::Exception("另一个导出正在写入文件夹“" + Shown(path_) + "”", base::ErrorKind::Refused);
  }
  RemoveLeftovers(locked);
}

ExportDirectory::~ExportDirectory() {
  if (fd_ >= 0) ::close(fd_);  // also releases the lock
}

void ExportDirectory::RemoveLeftovers(bool locked) {
  const int dupFd = ::dup(fd_);
  if (dupFd < 0) return;
  DIR* dir = ::fdopendir(dupFd);
  if (!dir) {
    ::close(dupFd);
    return;
  }
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (!IsExportTempName(name)) continue;
    if (!locked && !ProcessGone(TempNameProcess(name))) continue;
    leftovers.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : leftovers) {
    if (::unlinkat(fd_, name.c_str(), 0) == 0) ++leftoversRemoved_;
  }
}

std::string ExportDirectory::PathOf(const std::string& name) const {
  if (path_ == ".") return name;
  if (!path_.empty() && path_.back() == '/') return path_ + name;
  return path_ + "/" + name;
}

std::string ExportDirectory::NextTempName() {
  return std::string(kTempPrefix) + std::to_string(::getpid()) + "-" +
         std::to_string(++sequence_) + std::string(kTempSuffix);
}

void ExportDirectory::Write(const std::string& name, std::string_view head, std::string_view body) {
  if (unnamedFiles_ && WriteUnnamed(name, head, body)) return;

  const std::string temp = NextTempName();
  const int fd = ::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw ExportFileError("无法创建文件“" + Shown(PathOf(name)) + "”", errno);
  bool ok = WriteAll(fd, head) && WriteAll(fd, body);
  int err = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::renameat(fd_, temp.c_str(), fd_, name.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlinkat(fd_, temp.c_str(), 0);
    throw ExportFileError("写入文件“" + Shown(PathOf(name)) + "”时出错", err);
  }
}

bool ExportDirectory::WriteUnnamed(const std::string& name, std::string_view head,
                                   std::string_view body) {
  const int fd = ::openat(fd_, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      unnamedFiles_ = false;  // this file system has no unnamed files
      return false;
    }
    throw ExportFileError("无法创建文件“" + Shown(PathOf(name)) + "”", errno);
  }
  const auto fail = [&](int err) {
    ::close(fd);  // the unnamed file goes with its last descriptor
    throw ExportFileError("写入文件“" + Shown(PathOf(name)) + "”时出错", err);
  };
  if (!WriteAll(fd, head) || !WriteAll(fd, body)) fail(errno);

  // The whole file gets its final name in one step. A name that is taken
  // already is replaced the usual way: under a temporary name, then renamed.
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, self, fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    if (::close(fd) != 0) {
      const int err = errno;
      ::unlinkat(fd_, name.c_str(), 0);
      throw ExportFileError("写入文件“" + Shown(PathOf(name)) + "”时出错", err);
    }
    return true;
  }
  if (errno != EEXIST) {
    if (errno == ENOENT) {
      // No /proc to name the file by: write it the usual way from now on.
      ::close(fd);
      unnamedFiles_ = false;
      return false;
    }
    fail(errno);
  }
  const std::string temp = NextTempName();
  if (::linkat(AT_FDCWD, self, fd_, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) fail(errno);
  if (::close(fd) != 0 || ::renameat(fd_, temp.c_str(), fd_, name.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(fd_, temp.c_str(), 0);
    throw ExportFileError("写入文件“" + Shown(PathOf(name)) + "”时出错", err);
  }
  return true;
}

}  // namespace transfer
