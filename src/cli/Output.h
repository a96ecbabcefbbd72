// Buffered output to a file descriptor (standard output, standard error).
//
// Text goes into one buffer of fixed size and out with write(2) when the
// buffer is full, on Flush and on destruction; memory does not grow with
// the amount written. A failed write (a full disk behind a redirection)
// throws base::Exception(IO) from the call that met it; later calls write
// nothing more. A closed pipe ends the process through SIGPIPE, as for any
// command in a pipeline. Single-threaded.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace cli {

class Output {
 public:
  explicit Output(int fd, size_t capacity = 1 << 16);
  ~Output();  // flushes; an error there is dropped
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Write(std::string_view text);
  void Line(std::string_view text) {
    Write(text);
    Write("\n");
  }
  // Room for at least `n` bytes at the end of the buffer; Commit(m) with
  // m <= n keeps the first m of them. REQUIRES: n <= the capacity.
  char* Reserve(size_t n) {
    if (used_ + n > capacity_) Flush();
    return buffer_.get() + used_;
  }
  void Commit(size_t n) { used_ += n; }
  void Flush();
  int Fd() const { return fd_; }
  size_t Capacity() const { return capacity_; }
  // Called before each write that empties the buffer (to take a progress
  // bar off the terminal first).
  void SetBeforeFlush(std::function<void()> hook) { beforeFlush_ = std::move(hook); }

 private:
  int fd_;
  size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  bool failed_ = false;
  std::function<void()> beforeFlush_;
};

}  // namespace cli
