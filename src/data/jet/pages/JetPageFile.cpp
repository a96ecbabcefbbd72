#include "data/jet/pages/JetPageFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/Exception.h"
#include "base/FileIo.h"
#include "base/TextCodec.h"
#include "data/jet/pages/JetFileLock.h"
#include "data/jet/pages/JetPagesBytes.h"

namespace data::jet {
namespace {

std::string LowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

[[noreturn]] void ThrowFileError(const std::string& what, const std::string& path, int err) {
  throw base::Exception(FormatText(what, {path}), base::ErrorKind::IO, std::strerror(err));
}

// Page 0 as the writer needs it: a file it can read, and may write.
JetFormat ReadWritableFormat(std::string_view page0, const std::string& path) {
  const JetFormat f =
      ReadPageZero(std::span(reinterpret_cast<const std::uint8_t*>(page0.data()), page0.size()), path);
  if (f.encrypted) ThrowRefused("数据库文件已加密，无法写入", path);
  if (f.passwordSet) ThrowRefused("数据库设有密码，无法写入", path);
  return f;
}

}  // namespace

std::string FindAccessLockFile(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path p(path);
  std::string ext = LowerAscii(p.extension().string());
  std::string stem = LowerAscii(p.stem().string());
  std::vector<std::string> wanted;
  if (ext == ".accdb" || ext == ".accde" || ext == ".accdr") {
    wanted = {stem + ".laccdb"};
  } else if (ext == ".mdb" || ext == ".mde") {
    wanted = {stem + ".ldb"};
  } else {
    wanted = {stem + ".ldb", stem + ".laccdb"};
  }
  fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
  DIR* d = opendir(dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = readdir(d)) {
    std::string name = LowerAscii(e->d_name);
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) {
      found = (dir / e->d_name).string();
      break;
    }
  }
  closedir(d);
  return found;
}

int OpenLockedForWriting(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) ThrowFileError("无法以写入方式打开数据库文件 %1", path, errno);
  try {
    LockForWriting(fd, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  return fd;
}

void WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset, const std::string& path) {
  if (const int err = base::WriteAllAt(fd, bytes.data(), bytes.size(), offset)) {
    ThrowFileError("写入文件 %1 失败", path, err);
  }
}

std::string ReadAt(int fd, std::uint64_t offset, size_t size, const std::string& path) {
  std::string out(size, '\0');
  size_t got = 0;
  if (const int err = base::ReadFullAt(fd, out.data(), size, offset, &got)) {
    ThrowFileError("读取文件 %1 失败", path, err);
  }
  out.resize(got);
  return out;
}

void SyncFd(int fd, const std::string& path) {
  if (const int err = base::SyncData(fd)) ThrowFileError("无法把文件 %1 写入磁盘", path, err);
}

void SyncDirectoryOf(const std::string& path) {
  std::filesystem::path p(path);
  std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowFileError("无法打开文件夹 %1", dir.string(), errno);
  const int err = base::SyncFile(fd);
  ::close(fd);
  // Some file systems cannot sync a directory; the entry is then as durable
  // as they make it.
  if (err != 0 && err != EINVAL && err != EROFS) ThrowFileError("无法把文件夹 %1 写入磁盘", dir.string(), err);
}

std::uint16_t GetU16(std::span<const std::uint8_t> b, size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t GetU24(std::span<const std::uint8_t> b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (static_cast<std::uint32_t>(b[at + 2]) << 16);
}

std::uint32_t GetU32(std::span<const std::uint8_t> b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

const JetPageLayout& JetPage::Layout() const {
  if (!layoutRead_) {
    try {
      ReadPageLayout(file_->Format(), Image(), number_, layout_);
    } catch (const base::Exception& e) {
      file_->RewordCorrupt(e);
      throw;
    }
    layoutRead_ = true;
  }
  return layout_;
}

std::uint16_t JetPage::RowCount() const { return static_cast<std::uint16_t>(Layout().rows.size()); }

RowSlot JetPage::Row(unsigned row) const {
  const auto& rows = Layout().rows;
  if (row >= rows.size()) {
    file_->Corrupt("page " + std::to_string(number_) + " has no row " + std::to_string(row) + " (row count " +
                   std::to_string(rows.size()) + ")");
  }
  const JetRowExtent& r = rows[row];
  RowSlot slot;
  slot.row = static_cast<std::uint16_t>(row);
  slot.flags = r.flags;
  slot.start = r.start;
  slot.end = static_cast<std::uint16_t>(r.start + r.length);
  return slot;
}

JetPageFile::JetPageFile(const std::string& path) : path_(path) {
  header_ = ReadJetHeader(path);
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) base::ThrowIOError("无法读取数据库文件" + base::QuotedPath(path), errno);
  pageCount_ = static_cast<std::uint32_t>(header_.fileSize / header_.pageSize);
}

JetPageFile::JetPageFile(std::string path, int fd, const JetFormat& format)
    : path_(std::move(path)), fd_(fd), readersFile_(false) {
  static_cast<JetFormat&>(header_) = format;
  header_.fileSize = FileSize();
  pageCount_ = static_cast<std::uint32_t>(header_.fileSize / header_.pageSize);
}

JetPageFile::~JetPageFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<JetPageFile> JetPageFile::Open(const std::string& path, Mode mode) {
  int fd = -1;
  if (mode == Mode::Write) {
    std::string lockFile = FindAccessLockFile(path);
    if (!lockFile.empty()) {
      ThrowRefused(FormatText("数据库正被其他程序打开（存在锁定文件 %1），无法写入", {lockFile}), lockFile);
    }
    fd = OpenLockedForWriting(path);
  } else {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      if (err == ENOENT || err == ENOTDIR) {
        base::ThrowDatabaseFileMissing(base::SanitizeUtf8(path), err);
      }
      ThrowFileError("无法打开数据库文件 %1", path, err);
    }
    try {
      LockForReading(fd, path);
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  try {
    const std::string head = ReadAt(fd, 0, 4096, path);
    const JetFormat format = ReadWritableFormat(head, path);
    std::unique_ptr<JetPageFile> file(new JetPageFile(path, fd, format));
    fd = -1;
    const std::uint64_t size = file->header_.fileSize;
    if (size % format.pageSize != 0 || size < 3ull * format.pageSize) {
      ThrowCorrupt(path + ": file size is not a whole number of pages");
    }
    JetPage page2;
    file->ReadPage(2, page2);
    if (page2.Type() != kPageTableDef || page2.Bytes()[1] != 0x01) {
      ThrowRefused("数据库文件已加密或已损坏，无法写入", path + ": page 2 is not a table definition");
    }
    return file;
  } catch (...) {
    if (fd >= 0) ::close(fd);
    throw;
  }
}

void JetPageFile::Corrupt(const std::string& why) const {
  if (readersFile_) ThrowCorrupt(path_, why);
  ThrowCorrupt(path_ + ": " + why);
}

void JetPageFile::RewordCorrupt(const std::exception& e) const {
  const auto* b = dynamic_cast<const base::Exception*>(&e);
  // Our own texts name the file at the start of their detail.
  if (b && b->Kind() == base::ErrorKind::Corrupt && b->Detail().rfind(path_, 0) != 0) Corrupt(b->Detail());
}

std::uint32_t JetPageFile::RefreshPageCount() const {
  struct stat st{};
  if (::fstat(fd_, &st) == 0) pageCount_ = static_cast<std::uint32_t>(st.st_size / PageSize());
  return pageCount_;
}

std::uint64_t JetPageFile::FileSize() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) ThrowFileError("无法读取文件 %1 的信息", path_, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

unsigned JetPageFile::PermissionBits() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) ThrowFileError("无法读取文件 %1 的信息", path_, errno);
  return static_cast<unsigned>(st.st_mode & 07777);
}

void JetPageFile::ReadPage(std::uint32_t number, JetPage& page) const {
  const size_t ps = PageSize();
  const bool current = page.file_ == this && page.changes_ == changes_ && page.windowCount_ > 0;
  if (current && number == page.number_) return;  // the page it holds, its offset table read once
  if (!current || number < page.windowFirst_ || number - page.windowFirst_ >= page.windowCount_) {
    // The page right after the window: a run of pages, read further ahead.
    std::uint32_t ahead = 1;
    if (current && number == page.windowFirst_ + page.windowCount_) {
      ahead = std::min(2 * page.windowCount_, kMostReadAhead);
    }
    if (number >= pageCount_) {
      RefreshPageCount();
      if (number >= pageCount_) {
        Corrupt("page " + std::to_string(number) + " lies past the end of the file (" +
                std::to_string(pageCount_) + " pages)");
      }
    }
    ahead = std::min(ahead, pageCount_ - number);
    page.windowCount_ = 0;
    page.file_ = this;
    const size_t want = ahead * ps;
    if (page.windowCapacity_ < want) {
      page.window_.reset();
      page.window_ = std::make_unique_for_overwrite<std::uint8_t[]>(want);
      page.windowCapacity_ = want;
    }
    size_t got = 0;
    if (const int err = base::ReadFullAt(fd_, page.window_.get(), want, static_cast<std::uint64_t>(number) * ps, &got)) {
      base::ThrowIOError("无法读取数据库文件" + base::QuotedPath(path_), err);
    }
    if (got < ps) Corrupt("page " + std::to_string(number) + " is cut short");
    page.windowFirst_ = number;
    page.windowCount_ = static_cast<std::uint32_t>(got / ps);
    page.changes_ = changes_;
  }
  page.number_ = number;
  page.layoutRead_ = false;
  page.bytes_ = std::span<const std::uint8_t>(page.window_.get() + (number - page.windowFirst_) * ps, ps);
}

std::string JetPageFile::ReadPage(std::uint32_t number) const {
  ReadPage(number, ahead_);
  return std::string(ahead_.Image());
}

std::string JetPageFile::ReadPageStart(std::uint32_t number, size_t n) const {
  // Through the read-ahead window: a walk along a chain of consecutive pages
  // then costs one read per run, not one per page.
  ReadPage(number, ahead_);
  return std::string(ahead_.Image().substr(0, std::min<size_t>(n, PageSize())));
}

void JetPageFile::WroteUpTo(std::uint64_t end) {
  pageCount_ = std::max(pageCount_, static_cast<std::uint32_t>(end / PageSize()));
}

void JetPageFile::WritePages(std::uint32_t firstPage, std::string_view bytes) {
  ++changes_;
  const std::uint64_t offset = static_cast<std::uint64_t>(firstPage) * PageSize();
  WriteAllAt(fd_, bytes, offset, path_);
  WroteUpTo(offset + bytes.size());
}

void JetPageFile::WritePageRun(std::uint32_t firstPage, const std::vector<std::string_view>& pieces) {
  ++changes_;
  const size_t ps = PageSize();
  size_t total = 0;
  for (const auto& p : pieces) total += p.size();
  if (total % ps != 0) ThrowCorrupt(path_ + ": pieces do not fill whole pages");
  const std::uint64_t offset = static_cast<std::uint64_t>(firstPage) * ps;
  if (const int err = base::WriteAllAt(fd_, pieces, offset)) ThrowFileError("写入文件 %1 失败", path_, err);
  WroteUpTo(offset + total);
}

void JetPageFile::WritePageStart(std::uint32_t page, std::string_view bytes) {
  if (bytes.size() > PageSize()) ThrowCorrupt(path_ + ": more than a page for the start of a page");
  ++changes_;
  const std::uint64_t offset = static_cast<std::uint64_t>(page) * PageSize();
  WriteAllAt(fd_, bytes, offset, path_);
  WroteUpTo(offset + bytes.size());
}

void JetPageFile::Sync() { SyncFd(fd_, path_); }

void JetPageFile::Truncate(std::uint64_t size) {
  ++changes_;
  if (const int err = base::TruncateFile(fd_, size)) ThrowFileError("无法恢复数据库文件 %1 的长度", path_, err);
  pageCount_ = static_cast<std::uint32_t>(size / PageSize());
}

}  // namespace data::jet
