#include "data/jet/writer/JetWriterTransaction.h"

#include <unistd.h>

#include <algorithm>

#include "base/Exception.h"
#include "data/jet/writer/LongValueWriter.h"
#include "data/jet/pages/JetPagesBytes.h"
#include "data/jet/writer/JetWriterFaultHook.h"
#include "data/jet/writer/Journal.h"

namespace data::jet::writer {
namespace {

// Contiguous changed pages go out in writes of up to this many bytes.
constexpr size_t kWriteBatchBytes = 8u << 20;
// Pages made from a source are made and written this many bytes at a time:
// the one buffer the source is read into.
constexpr size_t kStreamBatchBytes = 1u << 20;

}  // namespace

JetWriterTransaction::JetWriterTransaction(JetPageFile& file)
    : file_(file), originalPages_(file.PageCount()), unjournalled_(originalPages_, false) {}

JetWriterTransaction::StreamPage JetWriterTransaction::StreamOf(std::uint32_t page) const {
  for (const Stream& s : streams_) {
    auto it = std::lower_bound(s.pages.begin(), s.pages.end(), page);
    if (it != s.pages.end() && *it == page) return {&s, static_cast<size_t>(it - s.pages.begin())};
  }
  return {};
}

std::string JetWriterTransaction::StreamedImage(StreamPage at) const {
  std::string image = at.stream->head(at.stream->pages, at.index);
  const size_t headSize = image.size();
  image.resize(headSize + at.stream->piece);
  at.stream->source->ReadAt(at.stream->first + at.index * at.stream->piece, image.data() + headSize,
                            at.stream->piece);
  return image;
}

std::string JetWriterTransaction::ReadPage(std::uint32_t page) {
  auto it = changed_.find(page);
  if (it != changed_.end()) return it->second.image;
  if (const StreamPage at = StreamOf(page); at.stream) return StreamedImage(at);
  if (page >= originalPages_) {
    ThrowCorrupt("page " + std::to_string(page) + " lies past the end of the file");
  }
  return file_.ReadPage(page);
}

std::string JetWriterTransaction::ReadPageStart(std::uint32_t page, size_t n) {
  if (changed_.count(page) || page >= originalPages_ || StreamOf(page).stream) {
    return JetPageStore::ReadPageStart(page, n);
  }
  return file_.ReadPageStart(page, n);
}

void JetWriterTransaction::CheckWritable(std::uint32_t page) const {
  if (done_) ThrowCorrupt("transaction already committed");
  if (page < 3 && page != 1) ThrowCorrupt("refusing to change page " + std::to_string(page));
  if (page >= PageCount()) ThrowCorrupt("page " + std::to_string(page) + " was not allocated");
}

JetWriterTransaction::Role JetWriterTransaction::RoleOf(std::uint32_t page, Role given) const {
  // Nobody can reach a page that was free or lies past the old end.
  if (page >= originalPages_ || unjournalled_[page]) return Role::Fresh;
  return given;
}

void JetWriterTransaction::Put(std::uint32_t page, std::string image, Role role) {
  CheckWritable(page);
  if (image.size() != file_.PageSize()) ThrowCorrupt("page image of the wrong size");
  auto it = changed_.find(page);
  if ((it != changed_.end() && it->second.role != role) || StreamOf(page).stream) {
    // Invariant 8: the roles' order could not hold for this page.
    ThrowCorrupt("page " + std::to_string(page) + " written in two roles in one change");
  }
  changed_[page] = Pending{std::move(image), role};
}

void JetWriterTransaction::WritePage(std::uint32_t page, std::string image) {
  Put(page, std::move(image), RoleOf(page, Role::Link));
}

void JetWriterTransaction::WriteFreshPage(std::uint32_t page, std::string image) {
  Put(page, std::move(image), Role::Fresh);
}

void JetWriterTransaction::WriteReleasePage(std::uint32_t page, std::string image) {
  Put(page, std::move(image), RoleOf(page, Role::Release));
}

void JetWriterTransaction::WriteFreshPagesFrom(std::vector<std::uint32_t> pages, const base::ByteSource& source,
                                               std::uint64_t first, size_t piece,
                                               PageHead head) {
  if (piece == 0 || piece >= file_.PageSize()) ThrowCorrupt("page piece of the wrong size");
  if (first > source.Size() || pages.size() > (source.Size() - first) / piece) {
    ThrowCorrupt("pages reach past the end of their source");
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    CheckWritable(pages[i]);
    if (i > 0 && pages[i] <= pages[i - 1]) ThrowCorrupt("pages from a source not in ascending order");
    if (changed_.count(pages[i]) || StreamOf(pages[i]).stream) {
      ThrowCorrupt("page " + std::to_string(pages[i]) + " written in two roles in one change");
    }
  }
  if (pages.empty()) return;
  streams_.push_back(Stream{std::move(pages), &source, first, piece, std::move(head)});
}

std::uint32_t JetWriterTransaction::AppendPage() {
  const std::uint64_t next = static_cast<std::uint64_t>(originalPages_) + appended_;
  if (next >= 0x00FFFFFFu) ThrowRefused("数据库文件已达到页号的上限，无法再写入");
  ++appended_;
  return static_cast<std::uint32_t>(next);
}

void JetWriterTransaction::WriteAfterCommit(std::uint32_t page, std::string bytes) {
  if (bytes.size() > file_.PageSize()) ThrowCorrupt("after-commit bytes longer than a page");
  afterCommit_.push_back({page, static_cast<std::uint32_t>(bytes.size()), afterCommitBytes_.size()});
  afterCommitBytes_ += bytes;
}

void JetWriterTransaction::WriteChangedPages(Role role) {
  const bool onePerWrite = FaultHookArmed();
  const std::uint32_t ps = file_.PageSize();
  auto next = [&](auto it) {
    while (it != changed_.end() && it->second.role != role) ++it;
    return it;
  };
  auto it = next(changed_.begin());
  std::vector<std::string_view> run;
  while (it != changed_.end()) {
    const std::uint32_t first = it->first;
    run.assign(1, it->second.image);
    std::uint32_t last = first;
    ++it;
    if (!onePerWrite) {
      while (it != changed_.end() && it->first == last + 1 && it->second.role == role &&
             (last + 2 - first) * ps <= kWriteBatchBytes) {
        run.push_back(it->second.image);
        last = it->first;
        ++it;
      }
    }
    file_.WritePageRun(first, run);
    it = next(it);
  }
}

void JetWriterTransaction::WriteStreams() {
  const bool onePerWrite = FaultHookArmed();
  std::string bytes;
  std::vector<std::string> heads;
  std::vector<std::string_view> run;
  for (const Stream& s : streams_) {
    const size_t batch = onePerWrite ? 1 : std::max<size_t>(1, kStreamBatchBytes / s.piece);
    size_t i = 0;
    while (i < s.pages.size()) {
      // A run of consecutive pages, their pieces read from the source at
      // once and written between their heads without being copied.
      size_t n = 1;
      while (n < batch && i + n < s.pages.size() && s.pages[i + n] == s.pages[i] + n) ++n;
      bytes.resize(n * s.piece);
      s.source->ReadAt(s.first + i * s.piece, bytes.data(), n * s.piece);
      heads.clear();
      run.clear();
      for (size_t k = 0; k < n; ++k) heads.push_back(s.head(s.pages, i + k));
      for (size_t k = 0; k < n; ++k) {
        run.push_back(heads[k]);
        run.push_back(std::string_view(bytes).substr(k * s.piece, s.piece));
      }
      file_.WritePageRun(s.pages[i], run);
      i += n;
    }
  }
}

void JetWriterTransaction::Tidy() {
  std::sort(afterCommit_.begin(), afterCommit_.end(), [](const auto& a, const auto& b) { return a.page < b.page; });
  for (const AfterCommit& a : afterCommit_) {
    file_.WritePageStart(a.page, std::string_view(afterCommitBytes_).substr(a.offset, a.size));
  }
}

void JetWriterTransaction::Commit() {
  if (done_) ThrowCorrupt("transaction already committed");
  done_ = true;
  for (std::uint32_t p = originalPages_; p < originalPages_ + appended_; ++p) {
    if (!changed_.count(p) && !StreamOf(p).stream) {
      ThrowCorrupt("new page " + std::to_string(p) + " has no content");
    }
  }
  if (!HasChanges()) return;
  const std::string journal = JournalPathFor(file_.Path());
  const std::uint32_t ps = file_.PageSize();
  JournalBinding binding;
  binding.pageSize = ps;
  binding.sizeBefore = static_cast<std::uint64_t>(originalPages_) * ps;
  binding.sizeAfter = static_cast<std::uint64_t>(PageCount()) * ps;
  binding.page0Crc = Crc32(file_.ReadPage(0));

  std::vector<JournalPage> journalled;
  bool hasRelease = false;
  for (const auto& [page, pending] : changed_) {
    hasRelease = hasRelease || pending.role == Role::Release;
    if (page < originalPages_ && !unjournalled_[page]) {
      journalled.push_back({page, file_.ReadPage(page), pending.image});
    }
  }
  WriteJournal(journal, binding, journalled, file_.PermissionBits());

  try {
    // Invariants 2 to 4: each role's pages flushed before the next role's.
    WriteChangedPages(Role::Fresh);
    WriteStreams();
    file_.Sync();
#ifndef NDEBUG
    for (const auto& j : journalled) {
      if (changed_.at(j.page).role != Role::Fresh && file_.ReadPage(j.page) != j.oldImage) {
        ThrowCorrupt("page " + std::to_string(j.page) + " changed before its links");
      }
    }
#endif
    journalled.clear();
    WriteChangedPages(Role::Link);
    if (hasRelease) {
      file_.Sync();
      WriteChangedPages(Role::Release);
    }
    file_.Sync();
  } catch (...) {
    try {
      RollBackJournal(file_, journal, true);
    } catch (...) {
      // The journal stays; the next open rolls it back.
    }
    throw;
  }
  // The commit point. Only a journal still there is a failure: when just
  // the sync of its folder fails, the change is whole all the same (a power
  // cut before the folder reached the disk brings the journal back, and the
  // next open rolls the change back whole), so it is not reported as lost.
  try {
    RemoveJournal(journal);
  } catch (const base::Exception&) {
    if (::access(journal.c_str(), F_OK) == 0) throw;
  }
  changed_.clear();
  streams_.clear();

  // Tidying: pages the change freed get the emptied-page header Access gives
  // them; their old rows stay behind it, as Access leaves them. They are
  // free in the committed maps, so these writes need neither journal nor
  // flush; nothing depends on them.
  try {
    Tidy();
  } catch (...) {
  }
  afterCommit_.clear();
  afterCommitBytes_.clear();
}

}  // namespace data::jet::writer
