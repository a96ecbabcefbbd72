/*
 * Serves byte ranges from a string in memory or from a regular file held open. A file source
 * records size and change time once in Adopt, which both constructors go through, and its ReadAt
 * compares the open file with that record after the bytes are in. ReadAllBytes is built on the
 * same Size and ReadAt calls, so it works for either source.
 */
#include "base/ByteSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Exception.h"
#include "base/FileIo.h"

namespace base {

void StringByteSource::ReadAt(std::uint64_t offset, char* out, size_t n) const {
  // The remaining room is found by subtraction because offset + n could wrap round. With 10 bytes,
  // offset 8 and n 3, 3 > 2 throws; offset 10 with n 0 passes.
  if (offset > bytes_.size() || n > bytes_.size() - offset) {
    throw Exception("读取超出了值的末尾", ErrorKind::Range);
  }
  if (n) std::memcpy(out, bytes_.data() + offset, n);
}

FileByteSource::FileByteSource(const std::string& path) : name_(path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Held first, since building the message may change errno.
    const int err = errno;
    if (err == ENOENT) throw Exception("找不到文件" + QuotedPath(path), ErrorKind::NotFound, std::strerror(err), err);
    ThrowIOError("无法打开文件" + QuotedPath(path), err);
  }
  Adopt(fd);
}

FileByteSource::FileByteSource(int fd, std::string name) : name_(std::move(name)) { Adopt(fd); }

FileByteSource::~FileByteSource() {
  if (fd_ >= 0) ::close(fd_);
}

// Owns fd from the first line on. A constructor that throws gets no destructor call, so each
// failure here closes the descriptor itself.
void FileByteSource::Adopt(int fd) {
  fd_ = fd;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    ThrowIOError("无法读取文件" + QuotedPath(name_) + "的信息", err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw Exception(QuotedPath(name_) + (S_ISDIR(st.st_mode) ? "是一个文件夹，不是文件" : "不是普通文件"),
                    ErrorKind::IO);
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  changeSeconds_ = st.st_ctim.tv_sec;
  changeNanoseconds_ = st.st_ctim.tv_nsec;
}

void FileByteSource::CheckUnchanged() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) ThrowIOError("无法读取文件" + QuotedPath(name_) + "的信息", errno);
  if (static_cast<std::uint64_t>(st.st_size) != size_ || st.st_ctim.tv_sec != changeSeconds_ ||
      st.st_ctim.tv_nsec != changeNanoseconds_) {
    ThrowChanged();
  }
}

void FileByteSource::ThrowChanged() const {
  throw Exception("文件" + QuotedPath(name_) + "在读取期间被修改，未写入任何内容", ErrorKind::IO);
}

void FileByteSource::ReadAt(std::uint64_t offset, char* out, size_t n) const {
  if (offset > size_ || n > size_ - offset) throw Exception("读取超出了值的末尾", ErrorKind::Range);
  size_t got = 0;
  if (const int err = ReadFullAt(fd_, out, n, offset, &got)) {
    ThrowIOError("读取文件" + QuotedPath(name_) + "时出错", err);
  }
  // A short read means the file ended before the recorded size, so it was cut after opening.
  if (got != n) ThrowChanged();
  CheckUnchanged();
}

std::string ReadAllBytes(const ByteSource& source) {
  std::string out;
  out.resize(static_cast<size_t>(source.Size()));
  if (!out.empty()) source.ReadAt(0, out.data(), out.size());
  return out;
}

}  // namespace base
