// The rollback journal: old page images kept beside the database while it
// is being changed.
//
// File "<database>.varnook-journal":
//   header  "VNJETJ01", u32 version 1, u32 page size, u64 database size
//           before the change, u32 page count, u32 CRC-32 of the previous bytes
//   records {u32 page number, u32 CRC-32 of the image, page image} x count
//   trailer "VNJETEND", u32 CRC-32 over the record CRCs
// WriteJournal writes it whole and makes it durable (file and directory)
// before returning; only then may the database pages change. A journal is
// valid only when header, every record and the trailer check out; a journal
// that does not was cut short while being written, before any database page
// changed, and is simply removed.
//
// RollBackJournal puts every recorded page back, truncates the database to
// its old size, makes that durable, then removes the journal: after it the
// file is exactly as before the interrupted change. Running it again after a
// crash in the middle is safe. Both throw base::Exception(IO) on failure;
// the journal is then left in place for the next attempt. One thread; the
// caller holds the database's exclusive lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/jet/pages/JetPagesFile.h"

namespace data::jet::writer {

struct JournalPage {
  std::uint32_t page = 0;
  std::string image;
};

// `mode`: the permission bits the journal gets, those of the database (the
// journal holds its pages; it must not be readable by anyone who cannot
// read the database). A journal path that is a symbolic link is refused.
void WriteJournal(const std::string& journalPath, std::uint32_t pageSize, std::uint64_t databaseSize,
                  const std::vector<JournalPage>& pages, unsigned mode = 0600);

// Returns true when a valid journal was rolled back, false when there was no
// journal or only an incomplete one (removed).
// The pages go back through `database`, the one place the writer writes
// database pages.
bool RollBackJournal(JetPagesFile& database, const std::string& journalPath);

// Deletes the journal and makes the deletion durable: the commit point.
void RemoveJournal(const std::string& journalPath);

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0);

}  // namespace data::jet::writer
