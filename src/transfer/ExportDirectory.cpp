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
#include <utility>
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

void ExportDirectory::RememberExistingFiles() {
  existing_.clear();
  const int dupFd = ::dup(fd_);
  if (dupFd < 0) throw ExportFileError("无法读取文件夹“" + Shown(path_) + "”", errno);
  DIR* dir = ::fdopendir(dupFd);
  if (!dir) {
    const int err = errno;
    ::close(dupFd);
    throw ExportFileError("无法读取文件夹“" + Shown(path_) + "”", err);
  }
  ::rewinddir(dir);  // the descriptor's position is shared with earlier readings
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st {};
    if (::fstatat(fd_, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      existing_.insert({st.st_dev, st.st_ino});
    }
  }
  ::closedir(dir);
  rememberedExisting_ = true;
}

// A file whose bytes are all written and that has no final name yet: either
// unnamed (`fd` >= 0, named through /proc) or under a temporary name.
struct ExportDirectory::Content {
  int fd = -1;
  std::string temp;
  char self[64] = {};
};

ExportDirectory::Content ExportDirectory::WriteContent(const std::string& name,
                                                       std::string_view head,
                                                       std::string_view body) {
  Content c;
  if (unnamedFiles_) {
    const int fd = ::openat(fd_, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      throw ExportFileError("无法创建文件“" + Shown(PathOf(name)) + "”", errno);
    }
    if (fd < 0) {
      unnamedFiles_ = false;  // this file system has no unnamed files
    } else {
      if (!WriteAll(fd, head) || !WriteAll(fd, body)) {
        const int err = errno;
        ::close(fd);  // the unnamed file goes with its last descriptor
        throw ExportFileError("写入文件“" + Shown(PathOf(name)) + "”时出错", err);
      }
      c.fd = fd;
      std::snprintf(c.self, sizeof c.self, "/proc/self/fd/%d", fd);
      return c;
    }
  }
  c.temp = NextTempName();
  const int fd = ::openat(fd_, c.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw ExportFileError("无法创建文件“" + Shown(PathOf(name)) + "”", errno);
  bool ok = WriteAll(fd, head) && WriteAll(fd, body);
  int err = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlinkat(fd_, c.temp.c_str(), 0);
    throw ExportFileError("写入文件“" + Shown(PathOf(name)) + "”时出错", err);
  }
  return c;
}

void ExportDirectory::Discard(Content& c) {
  if (c.fd >= 0) ::close(c.fd);
  if (!c.temp.empty()) ::unlinkat(fd_, c.temp.c_str(), 0);
  c.fd = -1;
  c.temp.clear();
}

int ExportDirectory::LinkWithoutReplacing(Content& c, const std::string& name) {
  if (c.fd >= 0) {
    if (::linkat(AT_FDCWD, c.self, fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    // No /proc to name the file by: give it a temporary name first, and
    // write the usual way from now on.
    unnamedFiles_ = false;
    ::close(c.fd);
    c.fd = -1;
    return ENOENT;
  }
  if (::renameat2(fd_, c.temp.c_str(), fd_, name.c_str(), RENAME_NOREPLACE) == 0) {
    c.temp.clear();
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link fails the same way on a
  // name that is taken.
  if (::linkat(fd_, c.temp.c_str(), fd_, name.c_str(), 0) != 0) return errno;
  ::unlinkat(fd_, c.temp.c_str(), 0);
  c.temp.clear();
  return 0;
}

int ExportDirectory::Replace(Content& c, const std::string& name) {
  if (c.fd >= 0) {
    const std::string temp = NextTempName();
    if (::linkat(AT_FDCWD, c.self, fd_, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
    const int closed = ::close(c.fd);
    const int err = errno;
    c.fd = -1;
    c.temp = temp;
    if (closed != 0) return err;  // the bytes may not all be there: not under the final name
  }
  if (::renameat(fd_, c.temp.c_str(), fd_, name.c_str()) != 0) return errno;
  c.temp.clear();
  return 0;
}

void ExportDirectory::Finish(Content& c, const std::string& name) {
  if (c.fd >= 0 && ::close(c.fd) != 0) {
    const int err = errno;
    c.fd = -1;
    ::unlinkat(fd_, name.c_str(), 0);
    throw ExportFileError("写入文件“" + Shown(PathOf(name)) + "”时出错", err);
  }
  c.fd = -1;
}

void ExportDirectory::Write(const std::string& name, std::string_view head, std::string_view body) {
  Content c = WriteContent(name, head, body);
  int err = LinkWithoutReplacing(c, name);
  if (err == ENOENT && c.fd < 0 && c.temp.empty()) {
    Write(name, head, body);  // no /proc: again, under a temporary name
    return;
  }
  // A name that is taken already is replaced: the whole file comes under a
  // temporary name, then is renamed over it.
  if (err == EEXIST) err = Replace(c, name);
  if (err != 0) {
    Discard(c);
    throw ExportFileError("写入文件“" + Shown(PathOf(name)) + "”时出错", err);
  }
  Finish(c, name);
}

std::string ExportDirectory::WriteNew(std::string name, std::string_view head,
                                      std::string_view body,
                                      const std::function<std::string()>& nextName) {
  Content c = WriteContent(name, head, body);
  for (;;) {
    if (beforePlace_) beforePlace_(name);
    int err = LinkWithoutReplacing(c, name);
    if (err == ENOENT && c.fd < 0 && c.temp.empty()) {
      return WriteNew(std::move(name), head, body, nextName);  // no /proc
    }
    if (err == EEXIST) {
      // Taken: replace a file that was here before the run; anything else
      // under that name (a file of this run that the file system takes for
      // the same name, one that appeared meanwhile) keeps its name, and this
      // file takes the next one.
      struct stat st {};
      const bool before = ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                          rememberedExisting_ && existing_.count({st.st_dev, st.st_ino}) > 0;
      if (!before) {
        name = nextName();
        ++namesTaken_;
        continue;
      }
      existing_.erase({st.st_dev, st.st_ino});
      err = Replace(c, name);
    }
    if (err != 0) {
      Discard(c);
      throw ExportFileError("写入文件“" + Shown(PathOf(name)) + "”时出错", err);
    }
    Finish(c, name);
    return name;
  }
}

}  // namespace transfer
