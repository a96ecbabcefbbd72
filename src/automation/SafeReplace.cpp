#include "automation/SafeReplace.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "base/Exception.h"
#include "base/FileIo.h"

namespace automation {
namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomSuffix() {
  static std::mt19937_64 generator{std::random_device{}()};
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(generator()));
  return buf;
}

// The file a save replaces: the target itself, or what a link points to.
std::string ResolveTarget(const std::string& target) {
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved) != nullptr) return resolved;
  }
  return target;
}

}  // namespace

void ReplaceFileWith(const std::string& target,
                     const std::function<void(const std::string& tempPath, int fd)>& write) {
  const std::string path = ResolveTarget(target);
  const std::string folder = FolderOf(path);
  const std::string failure = "无法保存文件" + base::QuotedPath(target);

  struct stat old;
  bool replacing = ::stat(path.c_str(), &old) == 0;
  if (replacing && S_ISDIR(old.st_mode)) {
    throw base::Exception(failure + "：同名的文件夹已存在", base::ErrorKind::IO);
  }
  // A device, a pipe or a socket is never replaced by a workbook.
  if (replacing && !S_ISREG(old.st_mode)) {
    throw base::Exception(failure + "：同名的对象不是普通文件", base::ErrorKind::IO);
  }

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    // A long name is shortened so that the temporary name stays legal.
    temp = folder + "/.~" + NameOf(path).substr(0, 100) + "." + RandomSuffix() + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) base::ThrowIOError(failure, errno);
  }
  if (fd < 0) base::ThrowIOError(failure, EEXIST);

  try {
    if (replacing) ::fchmod(fd, old.st_mode & 07777);  // best effort, as a copy would
    write(temp, fd);
    if (const int err = base::SyncFile(fd)) base::ThrowIOError(failure, err);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) base::ThrowIOError(failure, errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) base::ThrowIOError(failure, errno);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  // Make the rename itself durable; the new file is complete either way.
  base::SyncFolder(folder);
}

}  // namespace automation
