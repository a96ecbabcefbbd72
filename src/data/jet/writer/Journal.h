// The rollback journal: old and new page images kept beside the database
// while it is being changed, bound to the file they were taken from.
//
// File "<database>.varnook-journal":
//   header  "VNJETJ02", u32 version 2, u32 page size, u64 database size
//           before the change, u64 size after it, u32 CRC-32 of page 0,
//           u32 page count, u32 CRC-32 of the previous bytes
//   records {u32 page number, u32 CRC-32 of the old image, u32 CRC-32 of
//           the new image, old image, new image} x count
//   trailer "VNJETEND", u32 CRC-32 over the record CRCs
// WriteJournal writes it whole and makes it durable (file and directory)
// before returning; only then may the journalled pages change. A journal is
// complete only when header, every record and the trailer check out.
//
// RollBackJournal applies a journal only to the file it belongs to: page 0 as
// recorded, a size between the sizes before and after the change, and every
// journalled page holding its old image or its new one (sector by sector, as
// a write torn by a power cut leaves it). It then puts every old image back,
// truncates the database to its old size, makes that durable and removes the
// journal: after it the file is exactly as before the interrupted change.
// Running it again after a crash in the middle is safe. A journal that does
// not match the file (the file was replaced or changed by another program
// after the crash) is not applied and not removed: the file is not touched
// and Refused is thrown naming the journal, so the operator decides. An
// incomplete journal was cut short while being written, before any
// journalled page changed: it is removed when the file still holds the old
// image of every record it does hold, and refused like a foreign one
// otherwise; it is never applied, not even in part. Other failures throw
// base::Exception(IO); the journal is then left in place for the next
// attempt. One thread; the caller holds the database's exclusive lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/jet/pages/JetPageFile.h"

namespace data::jet::writer {

struct JournalPage {
  std::uint32_t page = 0;
  std::string oldImage;
  std::string newImage;
};

// What ties a journal to its database besides the pages.
struct JournalBinding {
  std::uint32_t pageSize = 0;
  std::uint64_t sizeBefore = 0;
  std::uint64_t sizeAfter = 0;
  std::uint32_t page0Crc = 0;
};

// `mode`: the permission bits the journal gets, those of the database (the
// journal holds its pages; it must not be readable by anyone who cannot
// read the database). A journal path that is a symbolic link is refused.
void WriteJournal(const std::string& journalPath, const JournalBinding& binding,
                  const std::vector<JournalPage>& pages, unsigned mode = 0600);

// Returns true when a journal was rolled back, false when there was no
// journal or only an incomplete one (removed). Throws Refused for a journal
// that does not belong to the file as it is now.
// The pages go back through `database`, the one place the writer writes
// database pages.
// `ours`: the journal was written by this process under the lock it still
// holds (a change that failed part-way), so it belongs to the file even
// where a failed write left a page neither old nor new; it is applied
// without the match.
bool RollBackJournal(JetPageFile& database, const std::string& journalPath, bool ours = false);

// Deletes the journal and makes the deletion durable: the commit point.
void RemoveJournal(const std::string& journalPath);

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0);

}  // namespace data::jet::writer
