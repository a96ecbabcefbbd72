/*
 * Keeps bytes in a nameless file reached only through its descriptor. The counted size, not the
 * file's real length, says what is valid: writes go to it and reads are clipped to it.
 */
#include "automation/SpillFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/Exception.h"
#include "base/FileIo.h"

namespace automation {
namespace {

constexpr const char* kWriteError = "无法写入工作表的临时文件";

int CreateUnnamed() {
  std::string name;
  const int fd = base::CreateScratchFile("varnook-sheet", &name);
  if (fd < 0) base::ThrowIOError(kWriteError, errno);
  if (!name.empty()) ::unlink(name.c_str());
  return fd;
}

}  // namespace

SpillFile::~SpillFile() {
  if (fd_ >= 0) ::close(fd_);
}

void SpillFile::Append(std::string_view bytes) {
  if (fd_ < 0) fd_ = CreateUnnamed();
  // Writing at size_ means that bytes left by a failed write lie past the counted end, where the
  // next append overwrites them.
  if (const int err = base::WriteAllAt(fd_, bytes.data(), bytes.size(), size_)) {
    base::ThrowIOError(kWriteError, err);
  }
  size_ += bytes.size();
}

size_t SpillFile::Read(std::uint64_t offset, char* buffer, size_t size) const {
  // Keeps the subtraction below from wrapping, and covers a file not yet created, whose size_ is
  // 0.
  if (offset >= size_) return 0;
  const size_t wanted = static_cast<size_t>(std::min<std::uint64_t>(size, size_ - offset));
  size_t got = 0;
  if (const int err = base::ReadFullAt(fd_, buffer, wanted, offset, &got)) {
    base::ThrowIOError("无法读取工作表的临时文件", err);
  }
  return got;
}

void SpillFile::Clear() {
  if (fd_ >= 0 && base::TruncateFile(fd_, 0) != 0) {
    // The bytes stay on the disk until the file is closed; nothing reads them.
  }
  size_ = 0;
}

}  // namespace automation
