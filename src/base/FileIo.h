// The one door to the file system for plain byte I/O.
//
// Every call retries an interrupted system call (EINTR) and goes on after a
// short transfer, and reports failure as the errno it ended with (0 when it
// is done), so that each caller keeps its own message and kind. A write that
// moves no byte at all is reported as EIO. Reads stop early only at the end
// of the data, and say how much they read. Thread-safe as the system calls
// are: one descriptor, one user at a time.
//
// Replacing a file whole. The callers keep the policy their users rely on;
// each one, and why:
//  - data::Field::SaveToFile (export of one value): a regular file of ours
//    with one link is written beside itself under a visible scratch name
//    and renamed over the old one, not synced (a failed write leaves the
//    old file whole); a link, a device or a file of another owner is
//    written in place through the link, as a plain copy would.
//  - automation::ReplaceFileWith (the saved workbook): a hidden scratch
//    name beside the target of a link, the file and then its folder synced,
//    renamed over it; the link itself stays; a device, pipe or socket of
//    that name is refused (a workbook the operator saved must survive a
//    crash right after).
//  - transfer::ExportDirectory (export of every record): an unnamed file
//    (O_TMPFILE) or a ".part" name, linked or renamed into place, not
//    synced (a run writes thousands of files; an interrupted one is
//    cleaned up by the next); a link of that name is replaced itself.
//  - app::RecordDisplay's scratch picture: written in place in the
//    operator's private folder and cut to length; a planted link there is
//    removed, never followed (nothing else reads the file but the viewer).
//  - platform's remembered dialog folders: a mkstemp name beside the file,
//    synced, renamed over it; a failure only loses the memory of a folder,
//    so nothing is reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// All of `bytes` at the descriptor's offset.
int WriteAll(int fd, std::string_view bytes);
// All of `size` bytes at `offset` (pwrite; the offset of fd stays).
int WriteAllAt(int fd, const void* data, size_t size, std::uint64_t offset);

// Up to `size` bytes from the descriptor's offset, fewer only at the end;
// *got tells how many were read (also on failure).
int ReadFull(int fd, void* buffer, size_t size, size_t* got);
// The same at `offset` (pread).
int ReadFullAt(int fd, void* buffer, size_t size, std::uint64_t offset, size_t* got);
// Appends everything from the descriptor's offset to the end.
int ReadToEnd(int fd, std::string& out);

// fsync of an open file; of a folder (opened for the call).
int SyncFile(int fd);
int SyncFolder(const std::string& folder);

// Scratch files of the program's own (a spooled standard input, a sheet's
// rows moved out of memory, a driver's settings) go in $TMPDIR when it is
// set and not empty, else in /tmp.
std::string ScratchFolder();
// A new scratch file in ScratchFolder() that only this user can open (0600,
// close-on-exec): unnamed (O_TMPFILE) where the file system has it, else
// named `prefix` + "-XXXXXX" made unique, the name in *name (left empty for
// an unnamed file); the caller removes a named one when done. Returns the
// descriptor, or -1 with errno set.
int CreateScratchFile(const char* prefix, std::string* name);

}  // namespace base
