/*
 * Replaces a file through base::ReplaceFileWhole, with both the file and its folder synced, and
 * turns a reported failure into an exception that names the target.
 */
#include "automation/SafeReplace.h"

#include <cerrno>

#include "base/Exception.h"
#include "base/FileIo.h"

namespace automation {

void ReplaceFileWith(const std::string& target,
                     const std::function<void(const std::string& tempPath, int fd)>& write) {
  base::ReplaceOptions options;
  options.scratch = base::ReplaceOptions::Scratch::Hidden;
  options.other = base::ReplaceOptions::Other::ReplaceTarget;
  options.syncFile = true;
  options.syncFolder = true;
  const base::ReplaceFailure failure =
      base::ReplaceFileWhole(target, options, [&](int fd, const std::string& path) {
        // The callback takes its arguments in the other order, and `write` can signal failure only
        // by throwing.
        write(path, fd);
        return 0;
      });
  if (!failure) return;
  const std::string message = "无法保存文件" + base::QuotedPath(target);
  // A refused target gets its own wording; other failures carry the system's error.
  if (failure.step == base::ReplaceFailure::Step::Refused) {
    // A device, a pipe or a socket is never replaced by a workbook.
    const char* why = failure.error == EISDIR ? "：同名的文件夹已存在" : "：同名的对象不是普通文件";
    throw base::Exception(message + why, base::ErrorKind::IO);
  }
  base::ThrowIOError(message, failure.error);
}

}  // namespace automation
