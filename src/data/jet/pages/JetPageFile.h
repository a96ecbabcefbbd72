// Read-only page access to an Access database file, with every offset
// checked.
//
// A JetPageFile owns one read-only file descriptor. ReadPage reads a whole
// page from the file as it is now (nothing is cached, so a page changed by
// the writer is seen at the next read). A page past the end of the file, a
// row number past the page's row count or a row offset outside the page is
// reported as base::Exception(Corrupt) naming the file: never a read outside
// the page buffer. The file's length is looked up again when a page past the
// known end is asked for, so pages the writer appended are found.
//
// Row offsets are read by the one reader of a data page's offset table
// (ReadPageLayout in JetPagesDataPage.h), with its checks.
//
// Not thread-safe: one thread at a time per object.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/jet/pages/JetHeader.h"
#include "data/jet/pages/JetConstants.h"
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

class JetPage {
 public:
  JetPage() = default;
  std::uint32_t Number() const { return number_; }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }
  std::uint8_t Type() const { return bytes_[0]; }
  // Bytes 4..7: the TDEF page of the owning table, or "LVAL".
  std::uint32_t Owner() const { return GetU32(bytes_, 4); }
  // REQUIRES: the page is a data page. Both read the row offset table once
  // per page (ReadPageLayout, with all its checks) and throw Corrupt when it
  // is damaged or the row does not exist.
  std::uint16_t RowCount() const;
  RowSlot Row(unsigned row) const;
  std::span<const std::uint8_t> RowBytes(const RowSlot& slot) const {
    return std::span(bytes_).subspan(slot.start, slot.end - slot.start);
  }

  // The offset table as ReadPageLayout reads it (REQUIRES: a data page).
  const JetPageLayout& Layout() const;

 private:
  friend class JetPageFile;
  const class JetPageFile* file_ = nullptr;
  std::uint32_t number_ = 0;
  std::vector<std::uint8_t> bytes_;
  mutable JetPageLayout layout_;
  mutable bool layoutRead_ = false;
};

class JetPageFile {
 public:
  // Opens the file read-only. Throws like ReadJetHeader for what cannot be
  // read (the header is checked again, so the object always describes a
  // readable Access file).
  explicit JetPageFile(const std::string& path);
  ~JetPageFile();
  JetPageFile(const JetPageFile&) = delete;
  JetPageFile& operator=(const JetPageFile&) = delete;

  const std::string& Path() const { return path_; }
  const JetHeader& Header() const { return header_; }
  bool IsJet3() const { return header_.IsJet3(); }
  std::uint32_t PageSize() const { return header_.pageSize; }
  // Whole pages in the file when last looked.
  std::uint32_t PageCount() const { return pageCount_; }
  // Looks again (the writer may have appended pages) and returns the count.
  std::uint32_t RefreshPageCount() const;

  // Reads page `number` into `page` (its buffer is reused). Throws Corrupt
  // when the page lies past the end of the file, IO when the read fails.
  void ReadPage(std::uint32_t number, JetPage& page) const;

  // The open descriptor, for the reader's lock (JetFileLock.h).
  int Descriptor() const { return fd_; }

  // Throws base::Exception(Corrupt) naming this file, `why` as the detail.
  [[noreturn]] void Corrupt(const std::string& why) const;
  // For a Corrupt error of the page layer in the writer's words: throws it
  // again as Corrupt() would. Returns for anything else (the caller then
  // rethrows it as it is).
  void RewordCorrupt(const std::exception& e) const;

 private:
  std::string path_;
  int fd_ = -1;
  JetHeader header_;
  mutable std::uint32_t pageCount_ = 0;
};

// The file as a page source of the page layer (pages handed out as copies),
// for what the reader takes from it beyond rows and long values: the
// catalogue's rows, a reference map's bitmap pages. `file` must outlive it.
class JetPageFileSource : public JetPageSource {
 public:
  explicit JetPageFileSource(const JetPageFile& file) : file_(file) {}
  const JetFormat& Format() const override { return file_.Header(); }
  std::uint32_t PageCount() const override { return file_.PageCount(); }
  std::string ReadPage(std::uint32_t number) override;

 private:
  const JetPageFile& file_;
  JetPage page_;
};

}  // namespace data::jet
