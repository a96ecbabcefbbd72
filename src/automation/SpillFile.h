// automation::SpillFile: an unnamed scratch file that a worksheet moves its
// finished rows into, so that its memory does not grow with the rows.
//
// The file is created without a name (O_TMPFILE) in $TMPDIR or /tmp, or
// created under a random name and unlinked at once where the file system
// has no unnamed files; it disappears with its descriptor, whatever way the
// program ends. Bytes are appended in order and read back from any offset.
// An append either lands whole or, on a failed write (a full disk), throws
// base::Exception(IO) and leaves the file's logical size as it was.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

namespace automation {

class SpillFile {
 public:
  SpillFile() = default;
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // Appends `bytes`; creates the file at the first call.
  void Append(std::string_view bytes);
  // Reads up to `size` bytes from `offset`; returns the count (short only at
  // the end).
  size_t Read(std::uint64_t offset, char* buffer, size_t size) const;
  std::uint64_t Size() const { return size_; }
  // Forgets everything (the file shrinks to nothing).
  void Clear();

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace automation
