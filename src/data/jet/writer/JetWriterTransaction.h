// One atomic change of an Access file: the pages it changes, kept in memory
// until Commit (a long value's pages, made from its source, are made only as
// Commit writes them).
//
// States: open (pages are read and changed in memory only) -> Commit:
// journalled (old and new images of every changed page a reader can reach
// written to the journal and flushed, with the file's sizes before and after
// and its page 0) -> fresh written and flushed -> links written and flushed
// -> releases written and flushed (durable) -> committed (journal deleted:
// the commit point) -> tidied (pages freed by the change marked emptied: the
// first bytes of each, its header and row offsets, written over; nothing
// depends on these writes).
//
// Every changed page has one role, given by how it was written:
//  - fresh (WriteFreshPage, WriteFreshPagesFrom, and every page that was
//    free or lies past the old end): rows nothing references yet, the new
//    value's pages and a moved row's new copy;
//  - link (WritePage): what readers follow, the row and its long-value
//    pointer, usage maps, free-space fields, the table definition;
//  - release (WriteReleasePage): an old value's rows deleted from a page
//    that keeps other rows, a moved row's old copy.
//
// Invariants. Any program reading the file at any moment (one that knows
// nothing of the journal, such as mdb-export or Access after a crash) finds
// the old values or the new ones, exactly:
//  1. No database page is written before the journal is durable. Pages that
//     were free before the change (free in the global map, claimed by no
//     map: MarkUnjournalled) and pages past the old end are not journalled:
//     rolling back restores the maps that call them free and truncates the
//     file, so their content is never read.
//  2. Every fresh page is written and flushed before the first link page:
//     when a pointer to the new value appears, the whole value is there.
//     Pages made from a source (WriteFreshPagesFrom) are made while they are
//     written, a bounded batch at a time; a source that fails part-way is a
//     failure before the commit point (6).
//  3. Link pages are written after that, each whole; a page a map marks
//     used that nothing references yet is a leak, not damage.
//  4. Release pages are written only after every link page is flushed:
//     nothing reaches the old rows any more when they go.
//  5. The database is flushed before the journal is deleted.
//  6. A failure at any step before the commit point rolls the file back at
//     once from the journal (or, if even that fails, leaves the journal for
//     the next open) and throws: the file is as it was.
//  7. Writes after the commit point touch only pages the committed maps call
//     free.
//  8. A page has one role in a change; a page given two is refused before
//     anything is written (Corrupt).
// Commit checks 2 to 4 as it goes; debug builds also read back, before the
// first link page is written, that every journalled link and release page
// still holds its old image.
// The transaction holds the file open and locked through JetPageFile; it is
// used once. One thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/ByteSource.h"
#include "data/jet/pages/JetPageFile.h"
#include "data/jet/pages/JetPagesSource.h"

namespace data::jet::writer {

class JetWriterTransaction : public JetPageStore {
 public:
  explicit JetWriterTransaction(JetPageFile& file);

  const JetFormat& Format() const override { return file_.Format(); }
  // Pages in the file as it will be after this change.
  std::uint32_t PageCount() const override { return originalPages_ + appended_; }
  std::string ReadPage(std::uint32_t page) override;
  std::string ReadPageStart(std::uint32_t page, size_t n) override;
  // A link page (see the roles above).
  void WritePage(std::uint32_t page, std::string image) override;
  void WriteFreshPage(std::uint32_t page, std::string image);
  void WriteReleasePage(std::uint32_t page, std::string image);
  // Fresh pages whose images are made only when Commit writes them, so that
  // a long value goes from its source to the file in bounded batches and is
  // never held whole: page pages[i] is head(pages, i) followed by `piece`
  // bytes of `source` from offset `first + i * piece`. `pages` ascending,
  // none written otherwise in this change. The source must stay valid until
  // Commit returns; a source that throws makes Commit throw, the file as it
  // was.
  using PageHead = std::function<std::string(const std::vector<std::uint32_t>& pages, size_t i)>;
  void WriteFreshPagesFrom(std::vector<std::uint32_t> pages, const base::ByteSource& source, std::uint64_t first,
                           size_t piece, PageHead head);

  std::uint32_t OriginalPageCount() const { return originalPages_; }
  // A page whose old content nobody needs (see invariant 1).
  void MarkUnjournalled(std::uint32_t page) {
    if (page < unjournalled_.size()) unjournalled_[page] = true;
  }
  // The number of a new page at the end of the file; WritePage must give it
  // an image before Commit.
  std::uint32_t AppendPage();
  // Bytes written over the start of a page after the commit point, the rest
  // of the page left as it is (invariant 7).
  void WriteAfterCommit(std::uint32_t page, std::string bytes);
  bool IsChanged(std::uint32_t page) const { return changed_.count(page) != 0 || StreamOf(page).stream; }

  bool HasChanges() const { return !changed_.empty() || !streams_.empty(); }
  // Runs the states above. Throws base::Exception on failure (invariant 6).
  void Commit();

 private:
  enum class Role { Fresh, Link, Release };
  struct Pending {
    std::string image;
    Role role = Role::Link;
  };
  struct Stream {
    std::vector<std::uint32_t> pages;
    const base::ByteSource* source = nullptr;
    std::uint64_t first = 0;
    size_t piece = 0;
    PageHead head;
  };
  struct StreamPage {
    const Stream* stream = nullptr;
    size_t index = 0;
  };
  void CheckWritable(std::uint32_t page) const;
  void Put(std::uint32_t page, std::string image, Role role);
  Role RoleOf(std::uint32_t page, Role given) const;
  StreamPage StreamOf(std::uint32_t page) const;
  std::string StreamedImage(StreamPage at) const;
  void WriteChangedPages(Role role);
  void WriteStreams();
  void Tidy();

  JetPageFile& file_;
  std::uint32_t originalPages_ = 0;
  std::uint32_t appended_ = 0;
  std::map<std::uint32_t, Pending> changed_;
  std::vector<Stream> streams_;
  std::vector<bool> unjournalled_;  // by page, inside the old end
  // Pages and where their bytes lie in afterCommitBytes_ (one allocation
  // for all: a released value may leave hundreds of thousands).
  struct AfterCommit {
    std::uint32_t page = 0;
    std::uint32_t size = 0;
    size_t offset = 0;
  };
  std::vector<AfterCommit> afterCommit_;
  std::string afterCommitBytes_;
  bool done_ = false;
};

}  // namespace data::jet::writer
