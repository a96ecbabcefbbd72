/*
 * Tries candidate parent directories in order and returns the first that yields a folder private
 * to the effective user. PrivateTempDirectory chooses the parents; PrivateDirectoryUnder creates
 * or adopts the folder and checks it through an open descriptor, so an empty string from it means
 * moving on to the next parent.
 */
#include "platform/TempDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

bool IsUsableParent(const char* path) {
  if (!path || path[0] != '/') return false;
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string PrivateDirectoryUnder(const std::string& parent) {
  if (parent.empty() || parent[0] != '/') return {};
  // Trailing slashes go first so that the join adds exactly one: for user 1000, "/tmp//" gives
  // "/tmp/varnook-1000", and "/" gives "/varnook-1000".
  std::string dir = parent;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir != "/") dir += "/";
  dir += "varnook-" + std::to_string(::geteuid());

  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Open without following a link, then look at what was opened: a link or a
  // folder swapped in between cannot slip through.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
                  (st.st_mode & 077) == 0;
  ::close(fd);
  if (!ok) return {};
  return dir + "/";
}

std::string PrivateTempDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (IsUsableParent(runtime)) {
    std::string dir = PrivateDirectoryUnder(runtime);
    if (!dir.empty()) return dir;
  }
  const char* tmp = std::getenv("TMPDIR");
  if (IsUsableParent(tmp)) {
    std::string dir = PrivateDirectoryUnder(tmp);
    if (!dir.empty()) return dir;
  }
  return PrivateDirectoryUnder("/tmp");
}

}  // namespace platform
