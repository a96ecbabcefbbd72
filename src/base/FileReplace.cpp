// Replacing a file whole: WholeFile and ReplaceFileWhole (FileIo.h).
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

#include "base/FileIo.h"

namespace base {
namespace {

using Step = ReplaceFailure::Step;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ScratchNameFor(const std::string& name, ReplaceOptions::Scratch scratch) {
  static std::atomic<unsigned> counter{0};
  static std::mt19937_64 generator{std::random_device{}()};
  char suffix[64];
  if (scratch == ReplaceOptions::Scratch::Hidden) {
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(generator()));
    // A long name is shortened so that the scratch name stays legal.
    return ".~" + name.substr(0, 100) + suffix;
  }
  std::snprintf(suffix, sizeof suffix, ".%d-%u-%08x.tmp", static_cast<int>(::getpid()),
                counter.fetch_add(1), static_cast<unsigned>(generator()));
  return name.substr(0, 180) + suffix;
}

// The file a save replaces: what a link points to, or the name itself.
std::string ResolveLink(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  }
  return path;
}

// The name through which an unnamed file can be linked.
struct SelfName {
  explicit SelfName(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
  char text[32];
};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  int Close() {
    const int closed = ::close(fd_);
    fd_ = -1;
    return closed == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Written straight into the file through its name, truncated first.
ReplaceFailure WriteThrough(const std::string& path, const ReplaceOptions& options, const FillFile& fill) {
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, options.newMode));
  if (fd.Get() < 0) return {Step::Create, errno};
  if (const int err = fill(fd.Get(), path)) return {Step::Write, err};
  if (options.syncFile) {
    if (const int err = SyncFile(fd.Get())) return {Step::Write, err};
  }
  if (const int err = fd.Close()) return {Step::Write, err};
  return {};
}

// Rewritten from the start and cut where the filling ends; a link of that
// name is removed, never followed.
ReplaceFailure WriteInPlace(const std::string& path, const ReplaceOptions& options, const FillFile& fill) {
  // Not blocking: a pipe of that name with no reader fails at once (ENXIO)
  // instead of waiting for one.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int opened = ::open(path.c_str(), flags, options.newMode);
  if (opened < 0 && errno == ELOOP && ::unlink(path.c_str()) == 0) {
    opened = ::open(path.c_str(), flags, options.newMode);
  }
  Descriptor fd(opened);
  if (fd.Get() < 0 && errno == ENXIO) return {Step::Refused, ENOTSUP};
  if (fd.Get() < 0) return {Step::Create, errno};
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return {Step::Create, errno};
  if (!S_ISREG(st.st_mode)) return {Step::Refused, S_ISDIR(st.st_mode) ? EISDIR : ENOTSUP};
  if (const int err = fill(fd.Get(), path)) return {Step::Write, err};
  const off_t end = ::lseek(fd.Get(), 0, SEEK_CUR);
  if (end < 0) return {Step::Write, errno};
  if (const int err = TruncateFile(fd.Get(), static_cast<std::uint64_t>(end))) return {Step::Write, err};
  if (options.syncFile) {
    if (const int err = SyncFile(fd.Get())) return {Step::Write, err};
  }
  if (const int err = fd.Close()) return {Step::Write, err};
  return {};
}

}  // namespace

int WholeFile::Create(int folderFd, bool unnamed, const std::string& scratchName, mode_t mode,
                      bool* unnamedMissing) {
  Discard();
  folder_ = folderFd;
  if (unnamed) {
    const int fd = ::openat(folderFd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
    if (fd >= 0) {
      fd_ = fd;
      return 0;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    if (unnamedMissing != nullptr) *unnamedMissing = true;
  }
  const int fd = ::openat(folderFd, scratchName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  fd_ = fd;
  scratch_ = scratchName;
  return 0;
}

int WholeFile::Close() {
  if (fd_ < 0 || scratch_.empty()) return 0;
  const int closed = ::close(fd_);
  fd_ = -1;
  return closed == 0 ? 0 : errno;
}

int WholeFile::PlaceNew(const std::string& name) {
  if (Unnamed()) {
    if (::linkat(AT_FDCWD, SelfName(fd_).text, folder_, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      const int err = errno;
      if (err == ENOENT) Discard();  // no /proc to name the file by
      return err;
    }
    const int closed = ::close(fd_);
    const int err = errno;
    fd_ = -1;
    if (closed != 0) {
      // The bytes may not all be there: not under the final name.
      ::unlinkat(folder_, name.c_str(), 0);
      return err;
    }
    return 0;
  }
  if (const int err = Close()) return err;
  if (::renameat2(folder_, scratch_.c_str(), folder_, name.c_str(), RENAME_NOREPLACE) == 0) {
    scratch_.clear();
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link fails the same way on a
  // name that is taken.
  if (::linkat(folder_, scratch_.c_str(), folder_, name.c_str(), 0) != 0) return errno;
  ::unlinkat(folder_, scratch_.c_str(), 0);
  scratch_.clear();
  return 0;
}

int WholeFile::PlaceOver(const std::string& name, const std::string& scratchName) {
  if (Unnamed()) {
    if (::linkat(AT_FDCWD, SelfName(fd_).text, folder_, scratchName.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return errno;
    }
    scratch_ = scratchName;
  }
  if (fd_ >= 0) {
    const int closed = ::close(fd_);
    const int err = errno;
    fd_ = -1;
    if (closed != 0) return err;  // the bytes may not all be there: not under the final name
  }
  if (::renameat(folder_, scratch_.c_str(), folder_, name.c_str()) != 0) return errno;
  scratch_.clear();
  return 0;
}

void WholeFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  if (!scratch_.empty()) ::unlinkat(folder_, scratch_.c_str(), 0);
  fd_ = -1;
  scratch_.clear();
}

ReplaceFailure ReplaceFileWhole(const std::string& path, const ReplaceOptions& options,
                                const FillFile& fill) {
  using Other = ReplaceOptions::Other;
  if (options.inPlace) return WriteInPlace(path, options, fill);
  const std::string target = options.other == Other::ReplaceTarget ? ResolveLink(path) : path;
  struct stat old {};
  const bool exists = options.other == Other::ReplaceTarget ? ::stat(target.c_str(), &old) == 0
                                                            : ::lstat(target.c_str(), &old) == 0;
  const bool plainFile = exists && S_ISREG(old.st_mode);
  if (options.other == Other::ReplaceTarget && exists && !plainFile) {
    return {Step::Refused, S_ISDIR(old.st_mode) ? EISDIR : ENOTSUP};
  }
  const bool throughLink = options.other == Other::WriteThrough;
  if (throughLink && exists && (!plainFile || old.st_nlink != 1 || old.st_uid != ::geteuid())) {
    return WriteThrough(path, options, fill);
  }

  const std::string folder = FolderOf(target);
  const std::string name = NameOf(target);
  // Only named through: the folder needs no right to be read.
  Descriptor folderFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.Get() < 0) return {Step::Create, errno};
  WholeFile file;
  int err = EEXIST;
  std::string scratch;
  for (int attempt = 0; attempt < 16 && err == EEXIST; ++attempt) {
    scratch = ScratchNameFor(name, options.scratch);
    err = file.Create(folderFd.Get(), false, scratch, options.newMode);
  }
  if (err != 0) {
    // A folder that takes no new name: in place, for the policy that allows it.
    if (throughLink && err != ENOENT && err != ENOTDIR) return WriteThrough(path, options, fill);
    return {Step::Create, err};
  }
  const std::string scratchPath = folder == "/" ? "/" + scratch : folder + "/" + scratch;
  if ((err = fill(file.Fd(), scratchPath)) != 0) return {Step::Write, err};
  if (options.syncFile && (err = SyncFile(file.Fd())) != 0) return {Step::Write, err};
  if (plainFile) ::fchmod(file.Fd(), old.st_mode & 07777);  // best effort, as a copy would
  if ((err = file.Close()) != 0) return {Step::Write, err};
  if ((err = file.PlaceOver(name, scratch)) != 0) return {Step::Place, err};
  // Makes the rename itself durable; the new file is complete either way.
  if (options.syncFolder) SyncFolder(folder);
  return {};
}

ReplaceFailure ReplaceFileWhole(const std::string& path, const ReplaceOptions& options,
                                std::string_view bytes) {
  return ReplaceFileWhole(path, options, [bytes](int fd, const std::string&) { return WriteAll(fd, bytes); });
}

}  // namespace base
