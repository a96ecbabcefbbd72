#include "cli/Output.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "base/Exception.h"
#include "base/FileIo.h"

namespace cli {

namespace {

// A spliced buffer is one huge page: faulted in (and cleared) at one go, and
// released at one go once the pipe's readers have let go of its last bytes.
constexpr size_t kSpliceBlock = 2u << 20;

// A fresh mapping of kSpliceBlock bytes at a huge page boundary, asked to be
// backed by a huge page; nullptr when the system gives none.
char* MapSpliceBlock() {
  void* m = ::mmap(nullptr, 2 * kSpliceBlock, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  auto* at = static_cast<char*>(m);
  const size_t misalign = reinterpret_cast<std::uintptr_t>(at) % kSpliceBlock;
  const size_t skip = misalign == 0 ? 0 : kSpliceBlock - misalign;
  if (skip > 0) ::munmap(at, skip);
  ::munmap(at + skip + kSpliceBlock, kSpliceBlock - skip);
  (void)::madvise(at + skip, kSpliceBlock, MADV_HUGEPAGE);
  return at + skip;
}

// Huge pages for anonymous memory unless the system turned them off: made
// of 4 KiB pages, a fresh buffer's faults cost more than the copy a
// write(2) makes.
bool HugePagesOffered() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string mode;
  std::getline(in, mode);
  return !mode.empty() && mode.find("[never]") == std::string::npos;
}

}  // namespace

Output::Output(int fd, size_t capacity)
    : fd_(fd), capacity_(capacity), owned_(new char[capacity]), buffer_(owned_.get()) {}

Output::~Output() {
  try {
    Flush();
  } catch (...) {
  }
  if (mapped_) ::munmap(buffer_, kSpliceBlock);
}

// Splicing hands the pipe references to the buffer's pages, not a copy: the
// pipe's reader may take them on into another pipe (splice, tee) or a
// socket and hold them for as long as it likes, so no count of the bytes
// that went in after them can tell when they are free again. A spliced
// buffer is therefore never written again: it is unmapped right after the
// splice (the pages live on as long as something refers to them) and the
// next lines go into a fresh mapping. One 2 MiB huge page costs one fault and
// one clearing, less than write(2)'s copy into a fresh pipe page for every
// 4 KiB; the reader then copies straight out of our pages, and the pipe's
// lock is held only to link them in, so that it and we no longer take turns
// copying.
bool Output::SpliceIntoPipe() {
  if (splicing_) return true;
  if (::fcntl(fd_, F_GETPIPE_SZ) < 0 || !HugePagesOffered()) return false;
  char* block = MapSpliceBlock();
  if (block == nullptr) return false;
  std::memcpy(block, buffer_, used_);
  owned_.reset();
  buffer_ = block;
  capacity_ = kSpliceBlock;
  mapped_ = splicing_ = true;
  return true;
}

// Splices the buffer into the pipe and moves to a fresh one; false (nothing
// spliced) where the system does not splice this descriptor.
bool Output::Splice() {
  char* next = MapSpliceBlock();
  if (next == nullptr) return false;
  size_t done = 0;
  while (done < used_) {
    iovec piece{buffer_ + done, used_ - done};
    const ssize_t n = ::vmsplice(fd_, &piece, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && done == 0 && (errno == EINVAL || errno == ENOSYS)) {
      ::munmap(next, kSpliceBlock);
      return false;
    }
    if (n <= 0) {
      ::munmap(next, kSpliceBlock);
      failed_ = true;
      used_ = 0;
      base::ThrowIOError("写入标准输出时出错", n < 0 ? errno : EIO);
    }
    done += static_cast<size_t>(n);
  }
  ::munmap(buffer_, kSpliceBlock);
  buffer_ = next;
  used_ = 0;
  return true;
}

void Output::Flush() {
  if (failed_) {
    used_ = 0;
    return;
  }
  if (used_ > 0 && beforeFlush_) beforeFlush_();
  // A small flush (a progress bar's) is copied: not worth a fresh buffer.
  if (splicing_ && used_ >= kSpliceBlock / 2) {
    if (Splice()) return;
    splicing_ = false;  // kept as the buffer of plain writes
  }
  const int err = base::WriteAll(fd_, std::string_view(buffer_, used_));
  used_ = 0;
  if (err != 0) {
    failed_ = true;
    base::ThrowIOError(fd_ == 2 ? "写入标准错误时出错" : "写入标准输出时出错", err);
  }
}

void Output::Write(std::string_view text) {
  while (!text.empty()) {
    if (used_ == capacity_) Flush();
    const size_t n = std::min(text.size(), capacity_ - used_);
    std::memcpy(buffer_ + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

}  // namespace cli
