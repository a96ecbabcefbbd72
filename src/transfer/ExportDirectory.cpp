#include "transfer/ExportDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "base/FileIo.h"
#include "base/TextCodec.h"

namespace transfer {
namespace {

constexpr std::string_view kTempPrefix = ".varnook-export-";
constexpr std::string_view kTempSuffix = ".part";

std::string Shown(const std::string& path) { return base::SanitizeUtf8(path); }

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

// Whether PlaceNew found no /proc to name an unnamed file by: it is gone,
// and is written again under a temporary name.
bool NamelessFileLost(const base::WholeFile& file, int err) {
  return err == ENOENT && file.Fd() < 0 && file.ScratchName().empty();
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

void ExportDirectory::WriteContent(base::WholeFile& file, const std::string& name, std::string_view head,
                                   std::string_view body) {
  bool unnamedMissing = false;
  int err = file.Create(fd_, unnamedFiles_, NextTempName(), 0666, &unnamedMissing);
  if (unnamedMissing) unnamedFiles_ = false;  // this file system has no unnamed files
  if (err != 0) throw ExportFileError("无法创建文件“" + Shown(PathOf(name)) + "”", err);
  const std::string_view pieces[] = {head, body};
  err = base::WriteAllAt(file.Fd(), pieces, 0);
  if (err == 0) err = file.Close();  // a named file; an unnamed one is closed once it has its name
  if (err != 0) {
    file.Discard();
    throw ExportFileError("写入文件“" + Shown(PathOf(name)) + "”时出错", err);
  }
}

void ExportDirectory::Write(const std::string& name, std::string_view head, std::string_view body) {
  base::WholeFile file;
  WriteContent(file, name, head, body);
  int err = file.PlaceNew(name);
  if (NamelessFileLost(file, err)) {
    unnamedFiles_ = false;
    Write(name, head, body);
    return;
  }
  // A name that is taken already is replaced: the whole file comes under a
  // temporary name, then is renamed over it.
  if (err == EEXIST) err = file.PlaceOver(name, NextTempName());
  if (err != 0) throw ExportFileError("写入文件“" + Shown(PathOf(name)) + "”时出错", err);
}

std::string ExportDirectory::WriteNew(std::string name, std::string_view head,
                                      std::string_view body,
                                      const std::function<std::string()>& nextName) {
  base::WholeFile file;
  WriteContent(file, name, head, body);
  for (;;) {
    if (beforePlace_) beforePlace_(name);
    int err = file.PlaceNew(name);
    if (NamelessFileLost(file, err)) {
      unnamedFiles_ = false;
      return WriteNew(std::move(name), head, body, nextName);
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
      err = file.PlaceOver(name, NextTempName());
    }
    if (err != 0) throw ExportFileError("写入文件“" + Shown(PathOf(name)) + "”时出错", err);
    return name;
  }
}

}  // namespace transfer
