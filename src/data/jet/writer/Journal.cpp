/*
 * Keeps old and new page images in a side file while a database is being changed, and uses them to
 * undo a change that did not finish. WriteJournal lays out header, records and trailer with CRCs
 * and syncs them; RemoveJournal deletes the file once it is no longer needed. RollBackJournal
 * reads it back through ParseJournal, compares it with the database in Mismatch, then restores the
 * old images. The order of steps carries the guarantee: the journal is durable before pages
 * change, and the restored pages are synced before the journal goes.
 */
#include "data/jet/writer/Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/Exception.h"
#include "base/FileIo.h"
#include "data/jet/pages/JetPagesBytes.h"
#include "data/jet/pages/JetPageFile.h"
#include "data/jet/writer/JetWriterFaultHook.h"

namespace data::jet::writer {
namespace {

constexpr char kMagic[] = "VNJETJ02";
constexpr char kTrailer[] = "VNJETEND";
constexpr std::uint32_t kVersion = 2;
// Magic, version, page size, size before, size after, page 0 CRC, count, header CRC: 44 bytes in
// all. ParseJournal reads these fields at fixed offsets (8, 12, 16, 24, 32, 36, 40), so a change
// here must be made there and in Header too.
constexpr size_t kHeaderSize = 8 + 4 + 4 + 8 + 8 + 4 + 4 + 4;
constexpr size_t kRecordHead = 12;
// The unit a power cut may tear a page write into.
constexpr size_t kSector = 512;

std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // 0xEDB88320 is the CRC-32 polynomial with its bits reversed, which is why the shift goes
    // right and the low bit is tested.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

[[noreturn]] void ThrowJournalError(const std::string& what, const std::string& path, int err) {
  throw base::Exception(FormatText(what, {path}), base::ErrorKind::IO, std::strerror(err));
}

// Low half first, as Get64 expects: 0x100000002 is stored as 2, then 1.
void Append64(std::string& out, std::uint64_t v) {
  Append32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
  Append32(out, static_cast<std::uint32_t>(v >> 32));
}

std::uint64_t Get64(std::string_view in, size_t at) {
  return Get32(in, at) | (static_cast<std::uint64_t>(Get32(in, at + 4)) << 32);
}

std::string Header(const JournalBinding& b, std::uint32_t count) {
  std::string h(kMagic, 8);
  Append32(h, kVersion);
  Append32(h, b.pageSize);
  Append64(h, b.sizeBefore);
  Append64(h, b.sizeAfter);
  Append32(h, b.page0Crc);
  Append32(h, count);
  // The CRC is computed before it is appended, so it covers the 40 bytes ahead of it.
  Append32(h, Crc32(h));
  return h;
}

// A journal as read back: its binding and the records that check out.
struct ParsedJournal {
  // headerValid without complete means the journal was cut short or damaged after its header;
  // complete is never set without headerValid.
  bool headerValid = false;
  bool complete = false;
  JournalBinding binding;
  // The images are views into the buffer given to ParseJournal, which must outlive the records.
  struct Record {
    std::uint32_t page;
    std::string_view oldImage;
    std::string_view newImage;
  };
  std::vector<Record> records;
};

ParsedJournal ParseJournal(std::string_view j) {
  ParsedJournal out;
  // The size test comes first, so the fixed-offset reads after it stay inside the buffer.
  out.headerValid = j.size() >= kHeaderSize && j.compare(0, 8, std::string_view(kMagic, 8)) == 0 &&
                    Crc32(j.substr(0, kHeaderSize - 4)) == Get32(j, kHeaderSize - 4) && Get32(j, 8) == kVersion;
  if (!out.headerValid) return out;
  JournalBinding& b = out.binding;
  b.pageSize = Get32(j, 12);
  b.sizeBefore = Get64(j, 16);
  b.sizeAfter = Get64(j, 24);
  b.page0Crc = Get32(j, 32);
  const std::uint32_t count = Get32(j, 36);
  if (b.pageSize != 2048 && b.pageSize != 4096) {
    out.headerValid = false;
    return out;
  }
  std::string crcs;
  size_t pos = kHeaderSize;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Returning here keeps the records already accepted, with complete still false, so that
    // RollBackJournal can compare them with the file. With 4096-byte pages a record takes 12 + 2 *
    // 4096 = 8204 bytes.
    if (pos + kRecordHead + 2 * size_t{b.pageSize} > j.size()) return out;
    const std::string_view oldImage = j.substr(pos + kRecordHead, b.pageSize);
    const std::string_view newImage = j.substr(pos + kRecordHead + b.pageSize, b.pageSize);
    const std::uint32_t oldCrc = Get32(j, pos + 4);
    const std::uint32_t newCrc = Get32(j, pos + 8);
    if (Crc32(oldImage) != oldCrc || Crc32(newImage) != newCrc) return out;
    Append32(crcs, oldCrc);
    Append32(crcs, newCrc);
    out.records.push_back({Get32(j, pos), oldImage, newImage});
    pos += kRecordHead + 2 * size_t{b.pageSize};
  }
  // The trailer must end exactly at the end of the file: one 4096-byte page gives 44 + 8204 + 12 =
  // 8260 bytes, and a single byte more makes the journal incomplete.
  out.complete = pos + 12 == j.size() && j.compare(pos, 8, std::string_view(kTrailer, 8)) == 0 &&
                 Get32(j, pos + 8) == Crc32(crcs);
  return out;
}

// Every sector of `now` is that of `oldImage` or, when `newImage` is given,
// that of `newImage`.
bool HoldsOldOrNew(std::string_view now, std::string_view oldImage, const std::string_view* newImage) {
  if (now.size() != oldImage.size()) return false;
  for (size_t at = 0; at < now.size(); at += kSector) {
    const std::string_view sector = now.substr(at, kSector);
    // Each sector is judged alone, so a 4096-byte page whose first three sectors are new and last
    // five old still passes.
    if (sector == oldImage.substr(at, kSector)) continue;
    if (newImage && sector == newImage->substr(at, kSector)) continue;
    return false;
  }
  return true;
}

// Why the journal does not belong to the file as it is now, or "" when it
// does. `allowNew`: the journalled pages may hold their new images.
std::string Mismatch(JetPageFile& database, const ParsedJournal& p, bool allowNew) {
  const JournalBinding& b = p.binding;
  if (b.pageSize != database.PageSize()) return "page size differs";
  const std::uint64_t size = database.FileSize();
  // A change may have grown the file before it stopped. With sizes 8192 before and 16384 after,
  // anything between passes when allowNew is set; otherwise just 8192 does.
  const std::uint64_t most = allowNew ? std::max(b.sizeBefore, b.sizeAfter) : b.sizeBefore;
  if (size < b.sizeBefore || size > most) {
    return "file size " + std::to_string(size) + ", journal expects " + std::to_string(b.sizeBefore) +
           (most != b.sizeBefore ? " to " + std::to_string(most) : "");
  }
  if (Crc32(database.ReadPage(0)) != b.page0Crc) return "page 0 differs";
  for (const auto& r : p.records) {
    // Computed in 64 bits so that a huge page number cannot wrap, and tested before the page is
    // read. Page 3 of 4096 bytes needs a file of at least 16384.
    if ((static_cast<std::uint64_t>(r.page) + 1) * b.pageSize > size) {
      return "page " + std::to_string(r.page) + " is missing";
    }
    if (!HoldsOldOrNew(database.ReadPage(r.page), r.oldImage, allowNew ? &r.newImage : nullptr)) {
      return "page " + std::to_string(r.page) + " holds neither the journalled old nor new image";
    }
  }
  return {};
}

[[noreturn]] void ThrowForeignJournal(JetPageFile& database, const std::string& journalPath,
                                      const std::string& why) {
  ThrowRefused(FormatText("日志文件 %1 与数据库 %2 现在的内容不符（数据库可能在一次中断的修改之后被替换或改动过），"
                          "未作任何修改。请确认数据库无误后移走该日志文件再打开",
                          {journalPath, database.Path()}),
               journalPath + ": " + why);
}

}  // namespace

// Passing an earlier result as `crc` continues it: Crc32(b, Crc32(a)) equals the CRC of a followed
// by b, because the first inversion undoes the last one. Empty input returns `crc` unchanged.
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
  static const std::array<std::uint32_t, 256> table = MakeCrcTable();
  crc = ~crc;
  for (char ch : bytes) crc = table[(crc ^ static_cast<std::uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void WriteJournal(const std::string& journalPath, const JournalBinding& binding,
                  const std::vector<JournalPage>& pages, unsigned mode) {
  // Opened outside the try block, so a failed open does not unlink whatever is at the path.
  int fd = ::open(journalPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) ThrowJournalError("无法创建日志文件 %1，未作任何修改", journalPath, errno);
  try {
    // fchmod is not narrowed by the umask as the mode given to open is. The mask drops execute and
    // special bits, so 0755 becomes 0644. It runs before any page image is written.
    if (::fchmod(fd, static_cast<mode_t>(mode & 0666)) != 0) {
      ThrowJournalError("无法设置日志文件 %1 的权限，未作任何修改", journalPath, errno);
    }
    std::uint64_t pos = 0;
    // With the fault hook armed, the header and each record go out as separate writes; otherwise
    // records are gathered into writes of about 1 MiB, some 128 records of 4096-byte pages.
    const bool onePerWrite = FaultHookArmed();
    std::string buffer = Header(binding, static_cast<std::uint32_t>(pages.size()));
    if (onePerWrite) {
      WriteAllAt(fd, buffer, pos, journalPath);
      pos += buffer.size();
      buffer.clear();
    }
    std::string crcs;
    for (const auto& p : pages) {
      // ParseJournal finds images by position alone, so one of another length would shift
      // everything after it.
      if (p.oldImage.size() != binding.pageSize || p.newImage.size() != binding.pageSize) {
        ThrowCorrupt("journal page of the wrong size");
      }
      const std::uint32_t oldCrc = Crc32(p.oldImage);
      const std::uint32_t newCrc = Crc32(p.newImage);
      Append32(buffer, p.page);
      Append32(buffer, oldCrc);
      Append32(buffer, newCrc);
      buffer += p.oldImage;
      buffer += p.newImage;
      Append32(crcs, oldCrc);
      Append32(crcs, newCrc);
      if (onePerWrite || buffer.size() >= (1u << 20)) {
        WriteAllAt(fd, buffer, pos, journalPath);
        pos += buffer.size();
        buffer.clear();
      }
    }
    buffer.append(kTrailer, 8);
    Append32(buffer, Crc32(crcs));
    WriteAllAt(fd, buffer, pos, journalPath);
    if (const int err = base::SyncFile(fd)) {
      ThrowJournalError("无法把日志文件 %1 写入磁盘，未作任何修改", journalPath, err);
    }
    ::close(fd);
    // Marks the descriptor as closed, so the handler below does not close it again if the
    // directory sync throws.
    fd = -1;
    SyncDirectoryOf(journalPath);
  } catch (...) {
    // Whatever failed, the partial journal is removed and the original error passed on.
    if (fd >= 0) ::close(fd);
    ::unlink(journalPath.c_str());
    throw;
  }
}

void RemoveJournal(const std::string& journalPath) {
  // A journal already gone counts as removed, but the directory is still synced.
  if (::unlink(journalPath.c_str()) != 0 && errno != ENOENT) {
    ThrowJournalError("无法删除日志文件 %1", journalPath, errno);
  }
  SyncDirectoryOf(journalPath);
}

bool RollBackJournal(JetPageFile& database, const std::string& journalPath, bool ours) {
  int fd = ::open(journalPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    ThrowJournalError("无法读取日志文件 %1，数据库可能处于未完成的修改中", journalPath, errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, since close may overwrite errno.
    int err = errno;
    ::close(fd);
    ThrowJournalError("无法读取日志文件 %1，数据库可能处于未完成的修改中", journalPath, err);
  }
  // Must outlive `parsed`, whose records point into it.
  std::string j;
  try {
    j = ReadAt(fd, 0, static_cast<size_t>(st.st_size), journalPath);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);

  // Check every part, and that it belongs to this file, before touching it.
  const ParsedJournal parsed = ParseJournal(j);
  if (!parsed.complete) {
    // Cut short while it was written, so no journalled page was changed yet:
    // the file must still hold every old image the journal got to.
    if (parsed.headerValid) {
      const std::string why = Mismatch(database, parsed, false);
      if (!why.empty()) ThrowForeignJournal(database, journalPath, "incomplete journal; " + why);
    }
    RemoveJournal(journalPath);
    return false;
  }
  if (!ours) {
    const std::string why = Mismatch(database, parsed, true);
    if (!why.empty()) ThrowForeignJournal(database, journalPath, why);
  }
  // The journal goes last: a crash at any step before that leaves it whole, and the next run
  // writes the same images again. Truncate cuts off pages the change had added.
  for (const auto& r : parsed.records) database.WritePages(r.page, r.oldImage);
  database.Truncate(parsed.binding.sizeBefore);
  database.Sync();
  RemoveJournal(journalPath);
  return true;
}

}  // namespace data::jet::writer
