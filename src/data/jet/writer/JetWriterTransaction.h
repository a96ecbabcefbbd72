// One atomic change of an Access file: the pages it changes, kept in memory
// until Commit.
//
// States: open (pages are read and changed in memory only) -> Commit:
// journalled (old images of every changed existing page written to the
// journal and flushed, with the file's old size) -> written (changed and new
// pages written) -> durable (database flushed) -> committed (journal
// deleted: the commit point) -> tidied (pages freed by the change rewritten
// as emptied pages, their stale rows zeroed; nothing depends on these
// writes).
//
// Invariants:
//  1. No existing page is written before its old image is durable in the
//     journal, except pages that were free before the change (free in the
//     global map, claimed by no map: MarkUnjournalled) and pages past the old
//     end of the file; rolling back restores the maps that call them free and
//     truncates the file, so their content is never read.
//  2. The database is flushed before the journal is deleted.
//  3. A failure at any step before the commit point rolls the file back at
//     once from the journal (or, if even that fails, leaves the journal for
//     the next open) and throws: the file is as it was.
//  4. Writes after the commit point touch only pages the committed maps call
//     free.
// The transaction holds the file open and locked through JetPagesFile; it is
// used once. One thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/jet/pages/JetPagesFile.h"
#include "data/jet/pages/JetPagesSource.h"

namespace data::jet::writer {

class JetWriterTransaction : public JetPageStore {
 public:
  explicit JetWriterTransaction(JetPagesFile& file);

  const JetFormat& Format() const override { return file_.Format(); }
  // Pages in the file as it will be after this change.
  std::uint32_t PageCount() const override { return originalPages_ + appended_; }
  std::string ReadPage(std::uint32_t page) override;
  void WritePage(std::uint32_t page, std::string image) override;
  // A page given as `head` followed by `tail` (together one page). The
  // transaction keeps only a view of `tail` (a chunk of the value being
  // written, which is not copied): it must stay valid until Commit returns.
  void WritePageParts(std::uint32_t page, std::string head, std::string_view tail);

  std::uint32_t OriginalPageCount() const { return originalPages_; }
  // A page whose old content nobody needs (see invariant 1).
  void MarkUnjournalled(std::uint32_t page) { unjournalled_.insert(page); }
  // The number of a new page at the end of the file; WritePage must give it
  // an image before Commit.
  std::uint32_t AppendPage();
  // Bytes written at the start of a page after the commit point
  // (invariant 4).
  void WriteAfterCommit(std::uint32_t page, std::string bytes);
  bool IsChanged(std::uint32_t page) const { return changed_.count(page) != 0; }

  bool HasChanges() const { return !changed_.empty(); }
  // Runs the states above. Throws base::Exception on failure (invariant 3).
  void Commit();

 private:
  void CheckWritable(std::uint32_t page) const;
  void WriteChangedPages();
  void Tidy();

  JetPagesFile& file_;
  std::uint32_t originalPages_ = 0;
  std::uint32_t appended_ = 0;
  struct Pending {
    std::string head;
    std::string_view tail;
  };
  std::map<std::uint32_t, Pending> changed_;
  std::set<std::uint32_t> unjournalled_;
  std::vector<std::pair<std::uint32_t, std::string>> afterCommit_;
  bool done_ = false;
};

}  // namespace data::jet::writer
