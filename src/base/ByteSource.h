// A value's bytes read in pieces, so that a value of hundreds of megabytes
// travels from a file to the database without being held whole.
//
// Contract: Size() is fixed for the life of the source. ReadAt fills `out`
// with exactly `n` bytes starting at `offset` (offset + n <= Size()); it may
// be called any number of times, in any order, from one thread at a time.
// A source that can no longer give the bytes it promised (the file behind it
// was cut or changed since it was opened) throws base::Exception, kind IO,
// with a message in the tool's words; a writer that meets it must leave the
// database as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <string>
#include <string_view>

namespace base {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  virtual void ReadAt(std::uint64_t offset, char* out, size_t n) const = 0;
};

// Bytes already in memory (a small value, a test).
class StringByteSource final : public ByteSource {
 public:
  explicit StringByteSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  void ReadAt(std::uint64_t offset, char* out, size_t n) const override;
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A regular file, opened once: another file put at its name afterwards is
// not read. Each read checks that the file still has the size and change
// time it had when opened, so a file rewritten under the writer is refused
// rather than stored half old, half new (the change time also moves when the
// file is renamed, linked, removed or its mode changes, which are refused
// alike: nothing else tells them from a rewrite whose writer put the
// modification time back, as cp -p does). Throws
// base::Exception (IO, with the errno; NotFound for a missing file) naming
// the path; a directory, device, pipe or socket is refused (a pipe is
// spooled into a scratch file by the caller first).
class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(const std::string& path);
  // Takes an open descriptor (closed by the source), e.g. a scratch file;
  // `name` is how messages name it.
  FileByteSource(int fd, std::string name);
  ~FileByteSource() override;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  std::uint64_t Size() const override { return size_; }
  void ReadAt(std::uint64_t offset, char* out, size_t n) const override;
  const std::string& Name() const { return name_; }

 private:
  void Adopt(int fd);
  void CheckUnchanged() const;
  [[noreturn]] void ThrowChanged() const;

  int fd_ = -1;
  std::string name_;
  std::uint64_t size_ = 0;
  std::int64_t changeSeconds_ = 0;
  long changeNanoseconds_ = 0;
};

// Reads the whole source into memory (for consumers that need the bytes
// whole: a text column's conversion, a provider without piecewise writes).
std::string ReadAllBytes(const ByteSource& source);

}  // namespace base
