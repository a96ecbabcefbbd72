// Buffered output to a file descriptor (standard output, standard error).
//
// Text goes into one buffer of fixed size and out with write(2) when the
// buffer is full, on Flush and on destruction; memory does not grow with
// the amount written. A failed write (a full disk behind a redirection)
// throws base::Exception(IO) from the call that met it; later calls write
// nothing more. A closed pipe ends the process through SIGPIPE, as for any
// command in a pipeline.
//
// Into a pipe, SpliceIntoPipe lets large flushes hand the buffer's pages to
// the pipe (vmsplice) instead of copying them in. Single-threaded.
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
    return buffer_ + used_;
  }
  void Commit(size_t n) { used_ += n; }
  void Flush();
  int Fd() const { return fd_; }
  size_t Capacity() const { return capacity_; }
  // Called before each write that empties the buffer (to take a progress
  // bar off the terminal first).
  void SetBeforeFlush(std::function<void()> hook) { beforeFlush_ = std::move(hook); }
  // Where the descriptor is a pipe and the system backs a buffer with huge
  // pages, switches to a 2 MiB buffer whose flushes of at least half of it
  // are spliced into the pipe; returns whether it did. Anywhere else, and
  // when the system refuses the splice, the output keeps to write(2).
  bool SpliceIntoPipe();

 private:
  int fd_;
  size_t capacity_;
  std::unique_ptr<char[]> owned_;
  char* buffer_;  // owned_, or a mapping of kSpliceBlock bytes when splicing
  size_t used_ = 0;
  bool mapped_ = false;    // buffer_ is a mapping
  bool splicing_ = false;  // large flushes are spliced
  bool failed_ = false;
  std::function<void()> beforeFlush_;

  bool Splice();
};

}  // namespace cli
