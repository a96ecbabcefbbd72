/*
 * Collects sequential writes in a buffer and puts them into the file at explicit offsets, so the
 * descriptor's own position is not relied on. fileOffset_ is where the first buffered byte will
 * land, while position_ counts the bytes handed to Write.
 */
#include "automation/ByteSink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Exception.h"
#include "base/FileIo.h"

namespace automation {
namespace {

constexpr size_t kBufferSize = 1 << 20;

void WriteFully(int fd, const std::string& path, std::uint64_t offset, const std::uint8_t* data,
                size_t size) {
  if (const int err = base::WriteAllAt(fd, data, size, offset)) {
    base::ThrowIOError("无法写入文件" + base::QuotedPath(path), err);
  }
}

}  // namespace

void ByteSink::Zeros(size_t count) {
  // A count of 1300 goes out as 512, 512 and 276.
  static const std::uint8_t kZeros[512] = {};
  while (count > 0) {
    size_t n = count < sizeof kZeros ? count : sizeof kZeros;
    Write(kZeros, n);
    count -= n;
  }
}

FileSink::FileSink(int fd, std::string pathForErrors, std::uint64_t fileOffset)
    : fd_(fd), path_(std::move(pathForErrors)), fileOffset_(fileOffset), buffer_(kBufferSize) {}

// Writes nothing: buffered bytes reach the file only if Flush is called first.
FileSink::~FileSink() = default;

void FileSink::Write(const void* data, size_t size) {
  if (size == 0) return;  // an empty record body may come with no buffer at all
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  position_ += size;
  // Draining first keeps the bytes in order; a block at least as large as the buffer then skips
  // the copy.
  if (used_ + size > buffer_.size()) {
    Drain();
    if (size >= buffer_.size()) {
      WriteFully(fd_, path_, fileOffset_, bytes, size);
      fileOffset_ += size;
      return;
    }
  }
  std::memcpy(buffer_.data() + used_, bytes, size);
  used_ += size;
}

void FileSink::Drain() {
  if (used_ == 0) return;
  WriteFully(fd_, path_, fileOffset_, buffer_.data(), used_);
  // Reached only when the write succeeded, since WriteFully throws otherwise.
  fileOffset_ += used_;
  used_ = 0;
}

void FileSink::Flush() { Drain(); }

// Bypasses the buffer and leaves both counters alone. Flush before patching a range still
// buffered, or the later drain overwrites the patch.
void FileSink::WriteAt(std::uint64_t fileOffset, const void* data, size_t size) {
  WriteFully(fd_, path_, fileOffset, static_cast<const std::uint8_t*>(data), size);
}

}  // namespace automation
