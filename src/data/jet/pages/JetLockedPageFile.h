// One open Access file, read and written page by page, held under the file
// lock for its whole life. (The reader's page access, read-only and without
// a copy, is JetPageFile; the reader takes its lock apart, JetReadLock.h.)
//
// Open checks the header page (JetHeader.h) and that page 2 starts as the
// table definition of MSysObjects, so a file that is encrypted, of an unknown
// version or not whole pages long is refused before anything else is read.
// In write mode the file is opened read-write and held under the writer's
// exclusive lock (JetFileLock.h) until the object is destroyed; another
// writer makes Open refuse at once, as does an Access lock file (.ldb /
// .laccdb) beside the database, and readers still reading after a short wait
// make it refuse too. In read mode the object holds a reader's shared lock,
// waiting a short time for a writer to finish.
//
// The object owns its descriptor. Reads and writes are positioned (pread /
// pwrite) and unbuffered: what WritePages returns from has reached the
// operating system; Sync makes it durable. Errors throw base::Exception (IO
// with the path and errno text; Corrupt for a short page). Use from one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/jet/pages/JetHeader.h"

namespace data::jet {

class JetLockedPageFile {
 public:
  enum class Mode { Read, Write };

  static std::unique_ptr<JetLockedPageFile> Open(const std::string& path, Mode mode);
  ~JetLockedPageFile();
  JetLockedPageFile(const JetLockedPageFile&) = delete;
  JetLockedPageFile& operator=(const JetLockedPageFile&) = delete;

  const std::string& Path() const { return path_; }
  const JetFormat& Format() const { return format_; }
  std::uint32_t PageSize() const { return format_.pageSize; }
  // Whole pages in the file now.
  std::uint32_t PageCount() const;
  std::uint64_t FileSize() const;
  // The file's permission bits.
  unsigned PermissionBits() const;

  // The page's bytes; throws Corrupt when the page is past the end. Reads
  // ahead: the pages after it come from the same read (long values run over
  // consecutive pages); every write and truncation through this object drops
  // what was read ahead. Every database page the writer writes, the
  // journal's rollback included, goes through WritePages / WritePageRun.
  std::string ReadPage(std::uint32_t page) const;
  // The first `n` bytes of a page (n <= the page size), read on their own:
  // for a walk that needs a page's header and row offsets, not its rows.
  std::string ReadPageStart(std::uint32_t page, size_t n) const;

  // Writes whole pages starting at `firstPage` (bytes.size() is a multiple of
  // the page size); the file grows when they lie past its end.
  void WritePages(std::uint32_t firstPage, std::string_view bytes);
  // Consecutive whole pages from `firstPage` on, given as pieces that
  // together fill whole pages, in as few writes as the system allows.
  void WritePageRun(std::uint32_t firstPage, const std::vector<std::string_view>& pieces);
  // Writes `bytes` (at most a page) over the start of a page; the rest of the
  // page stays as it is.
  void WritePageStart(std::uint32_t page, std::string_view bytes);
  void Sync();
  void Truncate(std::uint64_t size);

 private:
  JetLockedPageFile(std::string path, int fd, JetFormat format);
  std::string path_;
  int fd_ = -1;
  JetFormat format_;
  mutable std::string window_;
  mutable std::uint32_t windowFirst_ = 0;
  mutable std::uint32_t windowCount_ = 0;
};

// The Access lock file that would show the database is open elsewhere, if
// one exists beside it (name compared without regard to case); "" otherwise.
std::string FindAccessLockFile(const std::string& path);

// Opens `path` with the writer's lock (or for recovery): the descriptor, or
// throws Refused when another writer holds the lock or readers keep it, IO
// when the file cannot be opened read-write.
int OpenLockedForWriting(const std::string& path);

// Writes all of `bytes` at `offset`, retrying short writes; throws IO.
void WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset, const std::string& path);
// Reads exactly `size` bytes at `offset` (fewer only at the end of the file).
std::string ReadAt(int fd, std::uint64_t offset, size_t size, const std::string& path);
// fdatasync, throwing IO on failure.
void SyncFd(int fd, const std::string& path);
// Makes a directory entry change (create, unlink) of a file in `dir` durable.
void SyncDirectoryOf(const std::string& path);

}  // namespace data::jet
