/*
 * Gives page-wise reading and writing of a database file while holding the lock that suits the
 * mode. Open takes the lock, checks page 0, the length and page 2, and hands the descriptor to the
 * object, whose destructor closes it. Reads through ReadPage are served from a window of pages
 * read ahead; every method that changes the file empties that window first. The free functions do
 * the retrying and error reporting for whole reads, writes and syncs on a bare descriptor.
 */
#include "data/jet/pages/JetLockedPageFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/Exception.h"
#include "base/TextCodec.h"
#include "data/jet/pages/JetFileLock.h"
#include "data/jet/pages/JetPagesBytes.h"

namespace data::jet {
namespace {

// Changes only A to Z, so the bytes of other characters in a UTF-8 name stay intact.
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
  // Open calls this in both modes, so an encrypted or password-protected file is refused for
  // reading as well.
  const JetFormat f =
      ReadPageZero(std::span(reinterpret_cast<const std::uint8_t*>(page0.data()), page0.size()), path);
  if (f.encrypted) ThrowRefused("数据库文件已加密，无法写入", path);
  if (f.passwordSet) ThrowRefused("数据库设有密码，无法写入", path);
  return f;
}

}  // namespace

// Lists the directory and compares lower-cased names, because on a case-sensitive file system a
// direct lookup of data.ldb would miss DATA.LDB. The result carries the spelling found on disk. It
// is empty when there is no match and also when the directory cannot be opened.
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
    // The extension does not tell which kind of lock file belongs to it, so either one counts.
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

// The caller owns the returned descriptor and with it the locks. The file has to exist already, as
// it is not created here.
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

// pwrite may take only part of the bytes, so the loop goes on from where it stopped: after 3000 of
// 4096 bytes, the next call writes 1096 at offset + 3000.
void WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset, const std::string& path) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileError("写入文件 %1 失败", path, errno);
    }
    done += static_cast<size_t>(n);
  }
}

// Returns fewer bytes than asked for when the file ends first, and an empty string past the end.
// That is not an error here, so callers that need the full size must compare it.
std::string ReadAt(int fd, std::uint64_t offset, size_t size, const std::string& path) {
  std::string out(size, '\0');
  const long long done = PreadFully(fd, out.data(), size, offset);
  if (done < 0) ThrowFileError("读取文件 %1 失败", path, errno);
  out.resize(static_cast<size_t>(done));
  return out;
}

void SyncFd(int fd, const std::string& path) {
  while (::fdatasync(fd) != 0) {
    if (errno == EINTR) continue;
    ThrowFileError("无法把文件 %1 写入磁盘", path, errno);
  }
}

// Syncing a file does not by itself make its directory entry durable, so after a file is created
// or removed the folder needs its own sync.
void SyncDirectoryOf(const std::string& path) {
  std::filesystem::path p(path);
  std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowFileError("无法打开文件夹 %1", dir.string(), errno);
  int rc = ::fsync(fd);
  // Saved at once, since close may overwrite errno.
  int err = errno;
  ::close(fd);
  // Some file systems cannot sync a directory; the entry is then as durable
  // as they make it.
  if (rc != 0 && err != EINVAL && err != EROFS) ThrowFileError("无法把文件夹 %1 写入磁盘", dir.string(), err);
}

JetLockedPageFile::JetLockedPageFile(std::string path, int fd, JetFormat format)
    : path_(std::move(path)), fd_(fd), format_(format) {}

JetLockedPageFile::~JetLockedPageFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<JetLockedPageFile> JetLockedPageFile::Open(const std::string& path, Mode mode) {
  int fd = -1;
  if (mode == Mode::Write) {
    // Looked for before the file is opened, and only for writing; a reader is not stopped by a
    // lock file.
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
    std::unique_ptr<JetLockedPageFile> file(new JetLockedPageFile(path, fd, format));
    // The object owns the descriptor from here on. Setting the local to -1 keeps the handler below
    // from closing it a second time when a later check throws.
    fd = -1;
    std::uint64_t size = file->FileSize();
    if (size % format.pageSize != 0 || size < 3ull * format.pageSize) {
      ThrowCorrupt(path + ": file size is not a whole number of pages");
    }
    std::string page2 = file->ReadPage(2);
    // Page 2 holds the catalogue's definition, so its first two bytes are known in advance. Other
    // values mean that the page content cannot be used as it stands.
    if (Get8(page2, 0) != 0x02 || Get8(page2, 1) != 0x01) {
      ThrowRefused("数据库文件已加密或已损坏，无法写入", path + ": page 2 is not a table definition");
    }
    return file;
  } catch (...) {
    if (fd >= 0) ::close(fd);
    throw;
  }
}

std::uint64_t JetLockedPageFile::FileSize() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) ThrowFileError("无法读取文件 %1 的信息", path_, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

unsigned JetLockedPageFile::PermissionBits() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) ThrowFileError("无法读取文件 %1 的信息", path_, errno);
  return static_cast<unsigned>(st.st_mode & 07777);
}

// Asks the system for the size on each call, so growth through writes is seen. A partial page at
// the end is not counted.
std::uint32_t JetLockedPageFile::PageCount() const {
  return static_cast<std::uint32_t>(FileSize() / format_.pageSize);
}

// Returns a copy of one page, filling the window when the page is not in it. The method is const
// but changes the window, so even concurrent reads on one object need outside locking.
std::string JetLockedPageFile::ReadPage(std::uint32_t page) const {
  constexpr std::uint32_t kReadAheadPages = 64;
  const size_t ps = format_.pageSize;
  // With a window of 64 pages starting at 10, pages 10 to 73 are served from memory and page 74
  // starts a new window at 74.
  if (page < windowFirst_ || page >= windowFirst_ + windowCount_) {
    // Emptied before the read, so if that throws, the next call does not take old bytes for valid
    // pages.
    windowCount_ = 0;
    window_ = ReadAt(fd_, static_cast<std::uint64_t>(page) * ps, ps * kReadAheadPages, path_);
    windowFirst_ = page;
    // Near the end of the file fewer pages arrive, and a partial last page is dropped by the
    // division. Zero means that the requested page itself is not there in full.
    windowCount_ = static_cast<std::uint32_t>(window_.size() / ps);
    if (windowCount_ == 0) {
      ThrowCorrupt(FormatText("%1: page %2 lies past the end of the file", {path_, std::to_string(page)}));
    }
  }
  return window_.substr(static_cast<size_t>(page - windowFirst_) * ps, ps);
}

// Reads straight from the file and leaves the window alone, which suits a caller that needs just a
// few bytes of a page.
std::string JetLockedPageFile::ReadPageStart(std::uint32_t page, size_t n) const {
  const size_t want = std::min<size_t>(n, format_.pageSize);
  std::string out = ReadAt(fd_, static_cast<std::uint64_t>(page) * format_.pageSize, want, path_);
  if (out.size() != want) {
    ThrowCorrupt(FormatText("%1: page %2 lies past the end of the file", {path_, std::to_string(page)}));
  }
  return out;
}

void JetLockedPageFile::WritePages(std::uint32_t firstPage, std::string_view bytes) {
  // Done before the write, so that even one that fails halfway leaves no outdated pages to be
  // served.
  windowCount_ = 0;
  WriteAllAt(fd_, bytes, static_cast<std::uint64_t>(firstPage) * format_.pageSize, path_);
}

// Writes scattered pieces as one continuous run without joining them in memory first. A piece may
// have any length, but together they must fill whole pages. The views have to stay valid until the
// call returns.
void JetLockedPageFile::WritePageRun(std::uint32_t firstPage, const std::vector<std::string_view>& pieces) {
  windowCount_ = 0;
  const size_t ps = format_.pageSize;
  size_t total = 0;
  for (const auto& p : pieces) total += p.size();
  if (total % ps != 0) ThrowCorrupt(path_ + ": pieces do not fill whole pages");
  std::uint64_t offset = static_cast<std::uint64_t>(firstPage) * ps;
  size_t next = 0;
  while (next < pieces.size()) {
    // One pwritev call accepts at most IOV_MAX pieces. If that is 1024, 2500 pieces go out in
    // batches of 1024, 1024 and 452.
    const size_t n = std::min<size_t>(pieces.size() - next, IOV_MAX);
    std::vector<iovec> iov(n);
    size_t batch = 0;
    for (size_t i = 0; i < n; ++i) {
      // The cast is needed because iovec has no const form; pwritev only reads from the buffer.
      iov[i].iov_base = const_cast<char*>(pieces[next + i].data());
      iov[i].iov_len = pieces[next + i].size();
      batch += iov[i].iov_len;
    }
    size_t done = 0;
    size_t first = 0;
    while (done < batch) {
      ssize_t w = ::pwritev(fd_, iov.data() + first, static_cast<int>(n - first), static_cast<off_t>(offset + done));
      if (w < 0) {
        if (errno == EINTR) continue;
        ThrowFileError("写入文件 %1 失败", path_, errno);
      }
      done += static_cast<size_t>(w);
      // Skip the pieces written whole; trim a partly written one.
      size_t left = static_cast<size_t>(w);
      // Example: with pieces of 100 and 50 bytes and 120 written, the first is skipped and the
      // second moves on by 20, leaving 30 for the next call.
      while (left > 0 && first < n) {
        if (left >= iov[first].iov_len) {
          left -= iov[first].iov_len;
          ++first;
        } else {
          iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
          iov[first].iov_len -= left;
          left = 0;
        }
      }
      while (first < n && iov[first].iov_len == 0) ++first;
    }
    offset += batch;
    next += n;
  }
}

// Overwrites only the leading bytes; the rest of the page on disk keeps its content.
void JetLockedPageFile::WritePageStart(std::uint32_t page, std::string_view bytes) {
  if (bytes.size() > format_.pageSize) ThrowCorrupt(path_ + ": more than a page for the start of a page");
  windowCount_ = 0;
  WriteAllAt(fd_, bytes, static_cast<std::uint64_t>(page) * format_.pageSize, path_);
}

void JetLockedPageFile::Sync() { SyncFd(fd_, path_); }

// Sets the length exactly: a longer file is cut and a shorter one is extended with zeros. The
// window goes first, as it may hold pages that will no longer exist.
void JetLockedPageFile::Truncate(std::uint64_t size) {
  windowCount_ = 0;
  while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    if (errno == EINTR) continue;
    ThrowFileError("无法恢复数据库文件 %1 的长度", path_, errno);
  }
}

}  // namespace data::jet
