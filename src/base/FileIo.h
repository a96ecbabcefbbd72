// The one door to the file system for plain byte I/O.
//
// Every call retries an interrupted system call (EINTR) and goes on after a
// short transfer, and reports failure as the errno it ended with (0 when it
// is done), so that each caller keeps its own message and kind. A write that
// moves no byte at all is reported as EIO. Reads stop early only at the end
// of the data, and say how much they read. Thread-safe as the system calls
// are: one descriptor, one user at a time.
//
// Replacing a file whole (ReplaceFileWhole, WholeFile below): the new bytes
// go into a file that has no final name yet, which takes the name only once
// it is complete, so a failure at any step leaves the old file as it was and
// no scratch file behind. Each caller keeps the policy its users rely on,
// told to the door as ReplaceOptions; each one, and why:
//  - data::Field::SaveToFile (export of one value): a regular file of ours
//    with one link is written beside itself under a visible scratch name
//    (Scratch::Visible) and renamed over the old one, not synced (a failed
//    write leaves the old file whole); a link, a device or a file of
//    another owner is written in place through the link, as a plain copy
//    would (Other::WriteThrough), as is a file in a folder that takes no
//    new name.
//  - automation::ReplaceFileWith (the saved workbook): a hidden scratch
//    name beside the target of a link (Scratch::Hidden,
//    Other::ReplaceTarget), the file and then its folder synced, renamed
//    over it; the link itself stays; a folder, device, pipe or socket of
//    that name is refused (a workbook the operator saved must survive a
//    crash right after).
//  - transfer::ExportDirectory (export of every record, and of one): an
//    unnamed file (O_TMPFILE) or a ".part" name of its own, through
//    WholeFile in the export folder, linked under its final name without
//    replacing (PlaceNew) or renamed over it (PlaceOver), not synced (a run
//    writes thousands of files; an interrupted one is cleaned up by the
//    next); a link of that name is replaced itself.
//  - app::RecordDisplay's scratch picture: written in place (inPlace) in the
//    operator's private folder, rewritten from the start and cut to length;
//    a planted link there is removed, never followed, and anything else but
//    a regular file is refused (nothing else reads the file but the viewer,
//    and truncating first or renaming over it would cost a forced flush per
//    record on some file systems).
//  - platform's remembered dialog folders: a scratch name beside the file,
//    private (0600), synced, renamed over it, a link of that name replaced
//    (Other::Replace); a failure only loses the memory of a folder, so
//    nothing is reported.
//
// A fault seam for tests (ArmFileFaultForTesting below) makes the Nth write,
// sync or truncate through this door fail, or the process end right after
// it as in a crash. Who uses it, and how:
//  - the Access writer's crash switch (data/jet/writer/JetWriterFaultHook.h,
//    VARNOOK_JET_ABORT_AFTER_PAGE_WRITES) arms it to end the process after
//    the Nth page write; the writer does every page, journal, sync and
//    truncate step through the door, one page per write while armed;
//  - the Access writer's rollback tests fail its Nth step in-process, once
//    (its own rollback restores the file) or lasting (the rollback fails
//    too and the next open restores it);
//  - the workbook save and export tests fail the Nth write or sync of a
//    save, in-process, or in a program run with VARNOOK_FILE_FAULT (an
//    .xlsx is written by its library, not through the door: of its save the
//    seam reaches the syncs).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace base {

// All of `bytes` at the descriptor's offset.
int WriteAll(int fd, std::string_view bytes);
// All of `size` bytes at `offset` (pwrite; the offset of fd stays).
int WriteAllAt(int fd, const void* data, size_t size, std::uint64_t offset);
// The pieces one after another from `offset` on, in as few system calls as
// the system allows (pwritev); one write for the fault seam.
int WriteAllAt(int fd, std::span<const std::string_view> pieces, std::uint64_t offset);

// Up to `size` bytes from the descriptor's offset, fewer only at the end;
// *got tells how many were read (also on failure).
int ReadFull(int fd, void* buffer, size_t size, size_t* got);
// The same at `offset` (pread).
int ReadFullAt(int fd, void* buffer, size_t size, std::uint64_t offset, size_t* got);
// Appends everything from the descriptor's offset to the end.
int ReadToEnd(int fd, std::string& out);

// fsync of an open file; fdatasync (the data and what is needed to read it
// back, not the times); fsync of a folder (opened for the call).
int SyncFile(int fd);
int SyncData(int fd);
int SyncFolder(const std::string& folder);
// ftruncate: the file cut or grown to `size` bytes.
int TruncateFile(int fd, std::uint64_t size);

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

// ---- Replacing a file whole ----------------------------------------------

// A file written whole in one folder before it takes its final name: either
// unnamed (O_TMPFILE; nothing is left if the program dies) or under a
// scratch name of the caller's. The destructor discards a file that was
// not placed. One thread.
class WholeFile {
 public:
  WholeFile() = default;
  ~WholeFile() { Discard(); }
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Creates the file in the folder open as `folderFd` (kept open by the
  // caller): unnamed when `unnamed` and the file system has unnamed files,
  // else as `scratchName` (which must not exist). `mode` before the umask.
  // 0 or the errno; *unnamedMissing tells that the file system has none.
  int Create(int folderFd, bool unnamed, const std::string& scratchName, mode_t mode,
             bool* unnamedMissing = nullptr);
  int Fd() const { return fd_; }
  bool Unnamed() const { return fd_ >= 0 && scratch_.empty(); }
  // The scratch name in the folder; "" for an unnamed file.
  const std::string& ScratchName() const { return scratch_; }

  // Closes the descriptor (a named file; an unnamed one is closed once
  // placed). 0 or the errno.
  int Close();
  // Gives the file `name` where nothing is there: EEXIST when it is taken
  // (also under another spelling on a file system that folds case);
  // ENOENT with the file discarded when an unnamed file cannot be named
  // (no /proc): write it again under a scratch name.
  int PlaceNew(const std::string& name);
  // Gives the file `name`, replacing what is there (a link is replaced
  // itself). An unnamed file first gets `scratchName`, and its descriptor is
  // closed, so a failed close never leaves it under the final name.
  int PlaceOver(const std::string& name, const std::string& scratchName);
  // Removes the file (its scratch name, or its last descriptor).
  void Discard();

 private:
  int folder_ = -1;
  int fd_ = -1;
  std::string scratch_;
};

struct ReplaceOptions {
  enum class Scratch {
    Visible,  // "<name>.<process>-<n>-<random>.tmp" beside the file
    Hidden,   // ".~<name>.<random>.tmp" beside the file
  };
  // What a name that holds anything but a regular file with one link of
  // this user gets.
  enum class Other {
    Replace,        // replaced by the new file (a link is replaced itself)
    WriteThrough,   // written in place, through a link, truncated first
    ReplaceTarget,  // a link: the file it points to is replaced and the link
                    // stays; a folder, device, pipe or socket: refused
  };
  Scratch scratch = Scratch::Visible;
  Other other = Other::Replace;
  // Written in place instead: the name's file is rewritten from the start
  // and cut to length; a link there is removed, never followed; anything
  // else but a regular file is refused.
  bool inPlace = false;
  // The new file synced before it takes the name, and the folder after.
  bool syncFile = false;
  bool syncFolder = false;
  // Permission bits of a new file before the umask; a file that replaces
  // another takes the old one's bits (best effort, as a copy would).
  mode_t newMode = 0666;
};

// Which step of a replace failed, and its errno.
struct ReplaceFailure {
  enum class Step {
    None,
    Refused,  // error EISDIR: a folder; ENOTSUP: a device, pipe or socket
    Create,   // the file (or its scratch file) could not be made
    Write,    // writing, syncing or closing it
    Place,    // giving it the name
  };
  Step step = Step::None;
  int error = 0;
  explicit operator bool() const { return step != Step::None; }
};

// Fills the new file: gets its descriptor (writable, at offset 0; not to be
// closed) and its path (the scratch path, or `path` itself in place), which
// it may also reopen by name. Returns 0 or an errno; may throw, and the
// scratch file is then removed and the exception goes on.
using FillFile = std::function<int(int fd, const std::string& filePath)>;

// Creates or replaces the file at `path` with what `fill` writes, by the
// policy `options` give (see the top of this header).
ReplaceFailure ReplaceFileWhole(const std::string& path, const ReplaceOptions& options,
                                const FillFile& fill);
// The same with these bytes.
ReplaceFailure ReplaceFileWhole(const std::string& path, const ReplaceOptions& options,
                                std::string_view bytes);

// ---- The fault seam, for tests -------------------------------------------

// The door's steps a fault can hit.
enum FileStep : unsigned { kFileWrite = 1, kFileSync = 2, kFileTruncate = 4, kEveryFileStep = 7 };

struct FileFault {
  unsigned steps = kEveryFileStep;  // which steps count
  std::int64_t nth = 1;             // the step that fails: 1 is the next one counted
  // What it fails with: the step is not done and returns this errno, once;
  // the seam is then off (unless `lasting`). 0: the step is done, and right
  // after it the process ends with _exit(exitCode), with no destructor run,
  // as in a crash.
  int error = 0;
  int exitCode = 0;
  // With an errno: the nth step and every one counted after it fail, as on
  // a disk that stays full, until the seam is disarmed.
  bool lasting = false;
};

// Arms the seam: from now on the door counts the steps `fault` names (on
// every descriptor but standard input, output and error, so a program's
// own messages neither count nor fail) and hits the nth. Arming again starts
// the count again. A program started with VARNOOK_FILE_FAULT=<steps>:<n>:<errno>
// is armed from its start: steps "write", "sync", "truncate" joined by "+"
// or "any"; the errno as a number or a name (ENOSPC, EIO, EDQUOT, EROFS,
// EFBIG, EACCES, EPERM); "write:3:ENOSPC" fails the third write with
// ENOSPC. A value of another form leaves the seam off.
void ArmFileFaultForTesting(const FileFault& fault);
void DisarmFileFaultForTesting();
// Steps counted since the seam was last armed (still readable once it is
// off).
std::int64_t FileStepsForTesting();

namespace detail {
extern std::atomic<bool> g_fileFaultArmed;
}  // namespace detail

// Whether the seam is armed: one relaxed load, so the door costs nothing
// more when it is off.
inline bool FileFaultArmed() { return detail::g_fileFaultArmed.load(std::memory_order_relaxed); }

}  // namespace base
