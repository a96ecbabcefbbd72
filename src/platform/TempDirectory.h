// The private scratch directory of the operator.
//
// Scratch picture files and the single-instance markers live in a directory
// that only this user can enter: a folder "varnook-<uid>" created with mode
// 0700 under $XDG_RUNTIME_DIR when that names a directory, otherwise under
// $TMPDIR or /tmp. A folder of that name that already exists is used only
// when it is a real directory (not a symbolic link), owned by this user and
// closed to everyone else (no group or other rights); otherwise that place
// is refused and the next one is tried. So another local user can neither
// read the scratch files nor plant a link that makes the tool overwrite a
// file of the operator's.
//
// The result ends with "/"; it is empty when no place can be had. Nothing
// is removed. Thread-compatible (it only reads the environment).
#pragma once

#include <string>

namespace platform {

std::string PrivateTempDirectory();

// The check and creation for one parent directory: "<parent>/varnook-<uid>/"
// or "" when it cannot be created or is refused.
std::string PrivateDirectoryUnder(const std::string& parent);

}  // namespace platform
