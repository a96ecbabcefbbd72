// Writing a file so that it replaces an existing one whole or not at all.
//
// ReplaceFileWith creates a new file beside the target (same folder, a
// hidden name that starts with ".~"), lets `write` fill it, syncs it, gives
// it the permissions of the file it replaces (or the usual ones for a new
// file), and renames it over the target. When the target is a symbolic link
// the file it points to is replaced and the link stays; a target that is a
// folder, a device, a pipe or a socket is refused. If `write` throws or
// any step fails, the new file is removed and the target is untouched; the
// error is rethrown (base::Exception(IO) naming the target for the file
// steps).
//
// `write` receives the new file's path and an open descriptor for it
// (writable, positioned at 0); it may also reopen the path by name. It must
// not close the descriptor. Not thread-safe for the same target.
#pragma once

#include <functional>
#include <string>

namespace automation {

void ReplaceFileWith(const std::string& target,
                     const std::function<void(const std::string& tempPath, int fd)>& write);

}  // namespace automation
