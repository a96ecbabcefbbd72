// Standard input (or any descriptor) read to its end into a file of its own,
// for a command that must have the whole input before it changes anything.
//
// The file is unnamed where the file system allows (O_TMPFILE in the
// temporary folder, $TMPDIR or /tmp), so that nothing is left behind
// whatever ends the program; elsewhere it has a name there for as long as
// the object lives. Source() reads it, through a descriptor of its own.
//
// The constructor reads until the end of the input; it throws
// base::Exception (IO) when the input cannot be read or the file cannot be
// written, and when SIGINT, SIGTERM or SIGHUP arrive while it waits
// (Interrupted()), in which case the input is taken as cut short. Memory
// holds one chunk. Single-threaded.
#pragma once

#include <memory>
#include <string>

#include "base/ByteSource.h"

namespace cli {

class SpooledInput {
 public:
  explicit SpooledInput(int fd);
  ~SpooledInput();
  SpooledInput(const SpooledInput&) = delete;
  SpooledInput& operator=(const SpooledInput&) = delete;

  // The spooled bytes as a source on a descriptor of its own (messages call
  // it 标准输入), for a value read while it is written.
  std::shared_ptr<const base::ByteSource> Source() const;

 private:
  void Release();

  int fd_ = -1;
  std::string path_;  // the file's name, when it has one
  bool named_ = false;
};

}  // namespace cli
