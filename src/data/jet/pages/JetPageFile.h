// One open Access database file, read page by page with every offset
// checked: the one page file of the reader, the writer and the checker.
//
// Three ways to open it:
//  - JetPageFile(path), the reader's: read-only, no lock held (the reader
//    takes its shared lock around each read, JetReadLock.h, through
//    Descriptor()). The header is checked as ReadJetHeader checks it.
//  - Open(path, Mode::Read), the checker's: read-only under a reader's
//    shared lock for the object's whole life, waiting a short time for a
//    writer to finish.
//  - Open(path, Mode::Write), the writer's: read-write under the writer's
//    exclusive lock (JetFileLock.h) until the object is destroyed; another
//    writer makes Open refuse at once, as does an Access lock file (.ldb /
//    .laccdb) beside the database, and readers still reading after a short
//    wait make it refuse too.
// Open checks the header page (JetHeader.h) and that page 2 starts as the
// table definition of MSysObjects, so a file that is encrypted, of an unknown
// version or not whole pages long is refused before anything else is read.
//
// Reading. ReadPage(number, page) reads into a JetPage, which hands out a
// view of the page (Bytes, Image, RowBytes): nothing is copied after the
// read. A JetPage is its own read-ahead window: when the page asked for is
// the one right after its window, the next read takes twice as many pages as
// the last (up to kMostReadAhead), so a run of consecutive pages (a long
// value's chain, a table's pages) costs few reads; any other page is read
// alone. A window never outlives a write or truncation through this object,
// nor a call of ForgetReadAhead (the next read reads again): the reader
// calls it each time it takes the file's lock, as another program may have
// written since. Nothing else is cached; the file's length is looked up
// again when a page past the known end is asked for.
// ReadPage(number) is the same for callers that keep the page: a copy, out
// of the file's own window.
//
// Writing (Mode::Write only). Writes are positioned (pwrite) and unbuffered:
// what WritePages returns from has reached the operating system; Sync makes
// it durable. Every database page the writer writes, the journal's rollback
// included, goes through WritePages / WritePageRun.
//
// A page past the end of the file, a row number past the page's row count or
// a row offset outside the page is base::Exception(Corrupt) naming the file,
// never a read outside the page buffer; IO when the system call fails. The
// object owns its descriptor. Not thread-safe: one thread at a time.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/jet/pages/JetConstants.h"
#include "data/jet/pages/JetHeader.h"
#include "data/jet/pages/JetPagesDataPage.h"
#include "data/jet/pages/JetPagesSource.h"

namespace data::jet {

std::uint16_t GetU16(std::span<const std::uint8_t> b, size_t at);
std::uint32_t GetU24(std::span<const std::uint8_t> b, size_t at);
std::uint32_t GetU32(std::span<const std::uint8_t> b, size_t at);

// One row slot of a data page.
struct RowSlot {
  std::uint16_t flags = 0;  // top bits of the offset entry
  std::uint16_t start = 0;  // offset in the page
  std::uint16_t end = 0;    // one past the last byte
  std::uint16_t row = 0;    // its number in the page
  bool Deleted() const { return (flags & kRowDeleted) == kRowDeleted; }
};

// A page read from a JetPageFile, and the read-ahead window it came from.
class JetPage {
 public:
  JetPage() = default;
  // Its view points into its own window.
  JetPage(const JetPage&) = delete;
  JetPage& operator=(const JetPage&) = delete;
  std::uint32_t Number() const { return number_; }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }
  std::string_view Image() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }
  std::uint8_t Type() const { return bytes_[0]; }
  // Bytes 4..7: the TDEF page of the owning table, or "LVAL".
  std::uint32_t Owner() const { return GetU32(bytes_, 4); }
  // REQUIRES: the page is a data page. Both read the row offset table once
  // per page (ReadPageLayout, with all its checks) and throw Corrupt when it
  // is damaged or the row does not exist.
  std::uint16_t RowCount() const;
  RowSlot Row(unsigned row) const;
  std::span<const std::uint8_t> RowBytes(const RowSlot& slot) const {
    return bytes_.subspan(slot.start, slot.end - slot.start);
  }

  // The offset table as ReadPageLayout reads it (REQUIRES: a data page).
  const JetPageLayout& Layout() const;

 private:
  friend class JetPageFile;
  const class JetPageFile* file_ = nullptr;
  std::uint32_t number_ = 0;
  std::span<const std::uint8_t> bytes_;     // the page, inside window_
  std::unique_ptr<std::uint8_t[]> window_;  // pages windowFirst_ .. + windowCount_
  size_t windowCapacity_ = 0;               // bytes
  std::uint32_t windowFirst_ = 0;
  std::uint32_t windowCount_ = 0;
  std::uint64_t changes_ = 0;  // the file's change count when the window was read
  mutable JetPageLayout layout_;
  mutable bool layoutRead_ = false;
};

class JetPageFile {
 public:
  enum class Mode { Read, Write };
  // The most pages one read takes ahead.
  static constexpr std::uint32_t kMostReadAhead = 64;

  // The reader's file: read-only, unlocked. Throws like ReadJetHeader for
  // what cannot be read (the header is checked again, so the object always
  // describes a readable Access file).
  explicit JetPageFile(const std::string& path);
  // The checker's (Read) and the writer's (Write) file, locked for its life.
  static std::unique_ptr<JetPageFile> Open(const std::string& path, Mode mode);
  ~JetPageFile();
  JetPageFile(const JetPageFile&) = delete;
  JetPageFile& operator=(const JetPageFile&) = delete;

  const std::string& Path() const { return path_; }
  const JetHeader& Header() const { return header_; }
  const JetFormat& Format() const { return header_; }
  bool IsJet3() const { return header_.IsJet3(); }
  std::uint32_t PageSize() const { return header_.pageSize; }
  // Whole pages in the file when last looked (a write through this object
  // looks again).
  std::uint32_t PageCount() const { return pageCount_; }
  // Looks again (another program may have appended pages) and returns the count.
  std::uint32_t RefreshPageCount() const;
  std::uint64_t FileSize() const;
  // The file's permission bits.
  unsigned PermissionBits() const;

  // Reads page `number` into `page` (its window is reused). Throws Corrupt
  // when the page lies past the end of the file, IO when the read fails.
  void ReadPage(std::uint32_t number, JetPage& page) const;
  // The page's bytes, copied.
  std::string ReadPage(std::uint32_t number) const;
  // The first `n` bytes of a page (n <= the page size), for a walk that
  // needs a page's header and row offsets, not its rows.
  std::string ReadPageStart(std::uint32_t number, size_t n) const;
  // Makes every window read so far stale (the file may have changed).
  void ForgetReadAhead() const { ++changes_; }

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

  // The open descriptor, for the reader's lock (JetFileLock.h).
  int Descriptor() const { return fd_; }

  // Throws base::Exception(Corrupt) naming this file, `why` as the detail:
  // in the reader's words for the reader's file, else in the page layer's
  // (nothing was changed).
  [[noreturn]] void Corrupt(const std::string& why) const;
  // For a Corrupt error of the page layer in the reader's words: throws it
  // again as Corrupt() would. Returns for anything else (the caller then
  // rethrows it as it is).
  void RewordCorrupt(const std::exception& e) const;

 private:
  JetPageFile(std::string path, int fd, const JetFormat& format);
  void WroteUpTo(std::uint64_t end);

  std::string path_;
  int fd_ = -1;
  JetHeader header_;
  bool readersFile_ = true;  // opened by the reader's constructor
  mutable std::uint32_t pageCount_ = 0;
  // Writes, truncations and ForgetReadAhead calls so far: a window read
  // before the last of them is stale.
  mutable std::uint64_t changes_ = 0;
  mutable JetPage ahead_;     // the window of ReadPage(number)
};

// The file as a page source of the page layer (pages handed out as copies),
// for the catalogue's rows, a reference map's bitmap pages, the checker's
// and the writer's reads. `file` must outlive it.
class JetFilePageSource : public JetPageSource {
 public:
  explicit JetFilePageSource(const JetPageFile& file) : file_(file) {}
  const JetFormat& Format() const override { return file_.Format(); }
  std::uint32_t PageCount() const override { return file_.PageCount(); }
  std::string ReadPage(std::uint32_t page) override { return file_.ReadPage(page); }
  std::string ReadPageStart(std::uint32_t page, size_t n) override { return file_.ReadPageStart(page, n); }

 private:
  const JetPageFile& file_;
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
