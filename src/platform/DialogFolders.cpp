/*
 * Remembers, per key, the folder last chosen in a dialog and proposes a folder to start in.
 * RememberFolderOf checks a chosen path's folder and rewrites a small text file of key, tab and
 * folder lines; StartFolder reads it back through RememberedFolder. UsableFolder is applied both
 * when storing and when reading, since a folder can vanish or lose its permissions in between.
 */
#include "platform/DialogFolders.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "base/FileIo.h"

namespace platform {
namespace {

#ifndef CGROUP2_SUPER_MAGIC
#define CGROUP2_SUPER_MAGIC 0x63677270
#endif

// Expects a path with symbolic links already resolved. The names catch the usual places, the file
// system type catches such mounts elsewhere, and a failing statfs counts as inside.
bool InsidePseudoFolder(const std::string& real) {
  for (const char* root : {"/proc", "/sys", "/dev"}) {
    const std::string prefix = root;
    // The added slash keeps a folder such as "/devel" from matching "/dev".
    if (real == prefix || real.compare(0, prefix.size() + 1, prefix + "/") == 0) return true;
  }
  struct statfs fs {};
  if (::statfs(real.c_str(), &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// An unset, empty or relative value counts as missing.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value == '/' ? std::string(value) : std::string();
}

using Folders = std::map<std::string, std::string>;

// A missing file gives an empty map. Lines without a key are skipped, a repeated key takes its
// last line, and only the first tab splits.
Folders ReadFolders(const std::string& path) {
  Folders folders;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) continue;
    folders[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return folders;
}

bool MakeFolders(const std::string& dir) {
  // Starts past the root slash: "/a/b" creates "/a", then "/a/b", where find returns npos and ends
  // the loop.
  for (size_t slash = dir.find('/', 1); ; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// Writes the whole file beside its place, private and synced, and renames
// it there (base/FileIo.h); a failure keeps the old file.
void WriteFolders(const std::string& path, const Folders& folders) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || !MakeFolders(path.substr(0, slash))) return;
  std::ostringstream text;
  for (const auto& [key, folder] : folders) text << key << '\t' << folder << '\n';
  base::ReplaceOptions options;
  options.other = base::ReplaceOptions::Other::Replace;
  options.syncFile = true;
  options.newMode = 0600;
  base::ReplaceFileWhole(path, options, text.str());
}

}  // namespace

std::string DialogFoldersPath() {
  std::string state = Environment("XDG_STATE_HOME");
  if (state.empty()) {
    const std::string home = Environment("HOME");
    if (home.empty()) return {};
    state = home + "/.local/state";
  }
  return state + "/varnook/dialog-folders";
}

bool UsableFolder(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return false;
  // Resolving first means a link into a pseudo folder is judged by its target. realpath allocates
  // the result, hence the free.
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (!resolved) return false;
  const std::string real = resolved;
  std::free(resolved);
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (InsidePseudoFolder(real)) return false;
  // Listing a folder needs read permission, entering it execute permission.
  return ::access(real.c_str(), R_OK | X_OK) == 0;
}

std::string RememberedFolder(const std::string& key) {
  const std::string path = DialogFoldersPath();
  if (path.empty()) return {};
  const Folders folders = ReadFolders(path);
  const auto found = folders.find(key);
  return found != folders.end() && UsableFolder(found->second) ? found->second : std::string();
}

void RememberFolderOf(const std::string& key, const std::string& chosenPath) {
  const size_t slash = chosenPath.find_last_of('/');
  // A tab or newline in the key would break the file's line format.
  if (key.empty() || key.find_first_of("\t\n") != std::string::npos || slash == std::string::npos) return;
  // "/a/b.txt" gives "/a", while "/b.txt" gives the root itself.
  const std::string folder = slash == 0 ? "/" : chosenPath.substr(0, slash);
  if (folder.find('\n') != std::string::npos || !UsableFolder(folder)) return;
  const std::string path = DialogFoldersPath();
  if (path.empty()) return;
  Folders folders = ReadFolders(path);
  // An unchanged folder costs no rewrite of the file.
  if (folders[key] == folder) return;
  folders[key] = folder;
  WriteFolders(path, folders);
}

// Tries the remembered folder, the working directory and the home folder in turn; an empty result
// means none was usable.
std::string StartFolder(const std::string& key) {
  if (std::string remembered = RememberedFolder(key); !remembered.empty()) return remembered;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) && UsableFolder(cwd)) return cwd;
  const std::string home = Environment("HOME");
  return UsableFolder(home) ? home : std::string();
}

}  // namespace platform
