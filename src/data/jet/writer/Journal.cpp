#include "data/jet/writer/Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/Exception.h"
#include "data/jet/pages/JetPagesBytes.h"
#include "data/jet/pages/JetPagesFile.h"
#include "data/jet/writer/JetWriterFaultHook.h"

namespace data::jet::writer {
namespace {

constexpr char kMagic[] = "VNJETJ01";
constexpr char kTrailer[] = "VNJETEND";
constexpr std::uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 8 + 4 + 4 + 8 + 4 + 4;

std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

[[noreturn]] void ThrowJournalError(const std::string& what, const std::string& path, int err) {
  throw base::Exception(FormatText(what, {path}), base::ErrorKind::IO, std::strerror(err));
}

std::string Header(std::uint32_t pageSize, std::uint64_t databaseSize, std::uint32_t count) {
  std::string h(kMagic, 8);
  Append32(h, kVersion);
  Append32(h, pageSize);
  Append32(h, static_cast<std::uint32_t>(databaseSize & 0xFFFFFFFFu));
  Append32(h, static_cast<std::uint32_t>(databaseSize >> 32));
  Append32(h, count);
  Append32(h, Crc32(h));
  return h;
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
  static const std::array<std::uint32_t, 256> table = MakeCrcTable();
  crc = ~crc;
  for (char ch : bytes) crc = table[(crc ^ static_cast<std::uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void WriteJournal(const std::string& journalPath, std::uint32_t pageSize, std::uint64_t databaseSize,
                  const std::vector<JournalPage>& pages, unsigned mode) {
  int fd = ::open(journalPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) ThrowJournalError("无法创建日志文件 %1，未作任何修改", journalPath, errno);
  try {
    if (::fchmod(fd, static_cast<mode_t>(mode & 0666)) != 0) {
      ThrowJournalError("无法设置日志文件 %1 的权限，未作任何修改", journalPath, errno);
    }
    std::uint64_t pos = 0;
    const bool onePerWrite = FaultHookArmed();
    std::string buffer = Header(pageSize, databaseSize, static_cast<std::uint32_t>(pages.size()));
    if (onePerWrite) {
      WriteAllAt(fd, buffer, pos, journalPath);
      pos += buffer.size();
      buffer.clear();
      NotePageWritten();
    }
    std::string crcs;
    for (const auto& p : pages) {
      if (p.image.size() != pageSize) ThrowCorrupt("journal page of the wrong size");
      const std::uint32_t crc = Crc32(p.image);
      Append32(buffer, p.page);
      Append32(buffer, crc);
      buffer += p.image;
      Append32(crcs, crc);
      if (onePerWrite || buffer.size() >= (1u << 20)) {
        WriteAllAt(fd, buffer, pos, journalPath);
        pos += buffer.size();
        buffer.clear();
        if (onePerWrite) NotePageWritten();
      }
    }
    buffer.append(kTrailer, 8);
    Append32(buffer, Crc32(crcs));
    WriteAllAt(fd, buffer, pos, journalPath);
    if (onePerWrite) NotePageWritten();
    if (::fsync(fd) != 0) ThrowJournalError("无法把日志文件 %1 写入磁盘，未作任何修改", journalPath, errno);
    ::close(fd);
    fd = -1;
    SyncDirectoryOf(journalPath);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(journalPath.c_str());
    throw;
  }
}

void RemoveJournal(const std::string& journalPath) {
  if (::unlink(journalPath.c_str()) != 0 && errno != ENOENT) {
    ThrowJournalError("无法删除日志文件 %1", journalPath, errno);
  }
  SyncDirectoryOf(journalPath);
}

bool RollBackJournal(JetPagesFile& database, const std::string& journalPath) {
  int fd = ::open(journalPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    ThrowJournalError("无法读取日志文件 %1，数据库可能处于未完成的修改中", journalPath, errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    ThrowJournalError("无法读取日志文件 %1，数据库可能处于未完成的修改中", journalPath, err);
  }
  std::string j;
  try {
    j = ReadAt(fd, 0, static_cast<size_t>(st.st_size), journalPath);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);

  // Check every part before touching the database.
  bool valid = j.size() >= kHeaderSize && j.compare(0, 8, kMagic, 8) == 0 &&
               Crc32(std::string_view(j).substr(0, kHeaderSize - 4)) == Get32(j, kHeaderSize - 4) &&
               Get32(j, 8) == kVersion;
  std::uint32_t pageSize = 0;
  std::uint64_t databaseSize = 0;
  std::vector<std::pair<std::uint32_t, size_t>> records;  // page, offset of image
  if (valid) {
    pageSize = Get32(j, 12);
    databaseSize = Get32(j, 16) | (static_cast<std::uint64_t>(Get32(j, 20)) << 32);
    const std::uint32_t count = Get32(j, 24);
    valid = pageSize == 2048 || pageSize == 4096;
    std::string crcs;
    size_t pos = kHeaderSize;
    for (std::uint32_t i = 0; valid && i < count; ++i) {
      if (pos + 8 + pageSize > j.size()) {
        valid = false;
        break;
      }
      const std::uint32_t page = Get32(j, pos);
      const std::uint32_t crc = Get32(j, pos + 4);
      if (Crc32(std::string_view(j).substr(pos + 8, pageSize)) != crc) {
        valid = false;
        break;
      }
      Append32(crcs, crc);
      records.emplace_back(page, pos + 8);
      pos += 8 + pageSize;
    }
    valid = valid && pos + 12 == j.size() && j.compare(pos, 8, kTrailer, 8) == 0 && Get32(j, pos + 8) == Crc32(crcs);
  }
  if (!valid) {
    // Cut short while it was written: the database was not touched yet.
    RemoveJournal(journalPath);
    return false;
  }
  for (const auto& [page, offset] : records) database.WritePages(page, std::string_view(j).substr(offset, pageSize));
  database.Truncate(databaseSize);
  database.Sync();
  RemoveJournal(journalPath);
  return true;
}

}  // namespace data::jet::writer
