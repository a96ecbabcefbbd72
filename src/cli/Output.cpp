#include "cli/Output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Exception.h"
#include "base/FileIo.h"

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
  const int err = base::WriteAll(fd_, std::string_view(buffer_.get(), used_));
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
    std::memcpy(buffer_.get() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

}  // namespace cli
