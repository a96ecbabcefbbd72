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

}  // namespace

JetWriterTransaction::JetWriterTransaction(JetPageFile& file)
    : file_(file), originalPages_(file.PageCount()) {}

std::string JetWriterTransaction::ReadPage(std::uint32_t page) {
  auto it = changed_.find(page);
  if (it != changed_.end()) return it->second.head + std::string(it->second.tail);
  if (page >= originalPages_) {
    ThrowCorrupt("page " + std::to_string(page) + " lies past the end of the file");
  }
  return file_.ReadPage(page);
}

void JetWriterTransaction::CheckWritable(std::uint32_t page) const {
  if (done_) ThrowCorrupt("transaction already committed");
  if (page < 3 && page != 1) ThrowCorrupt("refusing to change page " + std::to_string(page));
  if (page >= PageCount()) ThrowCorrupt("page " + std::to_string(page) + " was not allocated");
}

JetWriterTransaction::Role JetWriterTransaction::RoleOf(std::uint32_t page, Role given) const {
  // Nobody can reach a page that was free or lies past the old end.
  if (page >= originalPages_ || unjournalled_.count(page)) return Role::Fresh;
  return given;
}

void JetWriterTransaction::Put(std::uint32_t page, std::string head, std::string_view tail, Role role) {
  CheckWritable(page);
  if (head.size() + tail.size() != file_.PageSize()) ThrowCorrupt("page image of the wrong size");
  auto it = changed_.find(page);
  if (it != changed_.end() && it->second.role != role) {
    // Invariant 8: the roles' order could not hold for this page.
    ThrowCorrupt("page " + std::to_string(page) + " written in two roles in one change");
  }
  changed_[page] = Pending{std::move(head), tail, role};
}

void JetWriterTransaction::WritePage(std::uint32_t page, std::string image) {
  Put(page, std::move(image), {}, RoleOf(page, Role::Link));
}

void JetWriterTransaction::WriteFreshPage(std::uint32_t page, std::string image) {
  Put(page, std::move(image), {}, Role::Fresh);
}

void JetWriterTransaction::WriteReleasePage(std::uint32_t page, std::string image) {
  Put(page, std::move(image), {}, RoleOf(page, Role::Release));
}

void JetWriterTransaction::WritePageParts(std::uint32_t page, std::string head, std::string_view tail) {
  Put(page, std::move(head), tail, Role::Fresh);
}

std::uint32_t JetWriterTransaction::AppendPage() {
  const std::uint64_t next = static_cast<std::uint64_t>(originalPages_) + appended_;
  if (next >= 0x00FFFFFFu) ThrowRefused("数据库文件已达到页号的上限，无法再写入");
  ++appended_;
  return static_cast<std::uint32_t>(next);
}

void JetWriterTransaction::WriteAfterCommit(std::uint32_t page, std::string bytes) {
  if (bytes.size() > file_.PageSize()) ThrowCorrupt("after-commit bytes longer than a page");
  afterCommit_.emplace_back(page, std::move(bytes));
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
  auto add = [&run](const Pending& p) {
    run.push_back(p.head);
    if (!p.tail.empty()) run.push_back(p.tail);
  };
  while (it != changed_.end()) {
    const std::uint32_t first = it->first;
    run.clear();
    add(it->second);
    std::uint32_t last = first;
    ++it;
    if (!onePerWrite) {
      while (it != changed_.end() && it->first == last + 1 && it->second.role == role &&
             (last + 2 - first) * ps <= kWriteBatchBytes) {
        add(it->second);
        last = it->first;
        ++it;
      }
    }
    file_.WritePageRun(first, run);
    it = next(it);
  }
}

void JetWriterTransaction::Tidy() {
  const bool onePerWrite = FaultHookArmed();
  const size_t ps = file_.PageSize();
  std::sort(afterCommit_.begin(), afterCommit_.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::string zeros(ps, '\0');
  std::vector<std::string> images;  // whole pages of one run
  std::vector<std::string_view> run;
  size_t i = 0;
  while (i < afterCommit_.size()) {
    const std::uint32_t first = afterCommit_[i].first;
    images.clear();
    do {
      std::string image = afterCommit_[i].second;
      image.append(zeros, 0, ps - image.size());
      images.push_back(std::move(image));
      ++i;
    } while (!onePerWrite && i < afterCommit_.size() && afterCommit_[i].first == first + images.size() &&
             images.size() < kWriteBatchBytes / ps);
    run.assign(images.begin(), images.end());
    file_.WritePageRun(first, run);
  }
}

void JetWriterTransaction::Commit() {
  if (done_) ThrowCorrupt("transaction already committed");
  done_ = true;
  for (std::uint32_t p = originalPages_; p < originalPages_ + appended_; ++p) {
    if (!changed_.count(p)) ThrowCorrupt("new page " + std::to_string(p) + " has no content");
  }
  if (changed_.empty()) return;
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
    if (page < originalPages_ && !unjournalled_.count(page)) {
      journalled.push_back({page, file_.ReadPage(page), pending.head + std::string(pending.tail)});
    }
  }
  WriteJournal(journal, binding, journalled, file_.PermissionBits());

  try {
    // Invariants 2 to 4: each role's pages flushed before the next role's.
    WriteChangedPages(Role::Fresh);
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

  // Tidying: pages the change freed get the emptied-page form Access gives
  // them (their stale rows zeroed). They are free in the committed maps, so
  // these writes need neither journal nor flush; nothing depends on them.
  try {
    Tidy();
  } catch (...) {
  }
  afterCommit_.clear();
}

}  // namespace data::jet::writer
