#include "cli/Output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Exception.h"

namespace cli {

Output::Output(int fd, size_t capacity)
    : fd_(fd), capacity_(capacity), buffer_(new char[capacity]) {}

Output::~Output() {
  try {
    Flush();
  } catch (...) {
  }
}

void Output::Flush() {
  if (failed_) {
    used_ = 0;
    return;
  }
  if (used_ > 0 && beforeFlush_) beforeFlush_();
  size_t off = 0;
  while (off < used_) {
    const ssize_t n = ::write(fd_, buffer_.get() + off, used_ - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      failed_ = true;
      used_ = 0;
      base::ThrowIOError(fd_ == 2 ? "写入标准错误时出错" : "写入标准输出时出错", err);
    }
    off += static_cast<size_t>(n);
  }
  used_ = 0;
}

void Output::Write(std::string_view text) {
  while (!text.empty()) {
    if (used_ == capacity_) Flush();
    const size_t n = std::min(text.size(), capacity_ - used_);
    std::memcpy(buffer_.get() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

}  // namespace cli
