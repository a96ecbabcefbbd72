// The folders the file dialogs remember between runs.
//
// Each dialog of the program has a key ("database", "export", "replace",
// "workbook"); the folder of the file last chosen in it is kept under that
// key in ${XDG_STATE_HOME:-$HOME/.local/state}/varnook/dialog-folders (one
// "key<TAB>folder" line each, written whole into place so that a crash never
// leaves half a file), and the dialog starts there next time, in this run
// or a later one.
//
// A folder is offered only while it is usable: an absolute path naming a
// directory that exists and that the user may read and enter, and that,
// with its links resolved, lies outside the kernel's pseudo file systems
// (/proc, /sys, /dev, or any mount of procfs, sysfs, devpts, debugfs,
// tracefs, securityfs or a cgroup file system). Listing such a folder can
// block for good (reading /proc/kmsg), so a folder that is gone or is one of
// those is passed over: the working directory comes next, then the home
// folder.
//
// Failures to read or write the file are not reported: the dialogs then
// simply start in the next usable folder. Paths are bytes (UTF-8 on this
// desktop). GUI thread only (the file is read and written without a lock;
// concurrent programs each keep their last write).
#pragma once

#include <string>

namespace platform {

// The file the folders are kept in, or "" when neither XDG_STATE_HOME nor
// HOME names a place.
std::string DialogFoldersPath();

bool UsableFolder(const std::string& folder);

// The folder remembered under `key`, when it is still usable; otherwise "".
std::string RememberedFolder(const std::string& key);

// Remembers the folder that holds `chosenPath` under `key`, when that folder
// is usable.
void RememberFolderOf(const std::string& key, const std::string& chosenPath);

// Where a dialog with `key` starts: the remembered folder, else the working
// directory, else the home folder, whichever is usable first; "" when none.
std::string StartFolder(const std::string& key);

}  // namespace platform
