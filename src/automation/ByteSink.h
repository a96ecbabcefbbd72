// Byte sinks for the workbook writers: a buffered file writer and a counter.
//
// A sink receives bytes in order and knows how many it has received
// (Position), which the BIFF writer needs for the stream offsets it records.
// FileSink writes to an open file descriptor from a given file offset through
// a 1 MiB buffer; every failure throws base::Exception(IO) naming the file,
// with the system's reason as detail. CountingSink only counts (used to size
// a part of a stream before writing it). Little-endian helpers append
// integers. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/LittleEndian.h"

namespace automation {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(const void* data, size_t size) = 0;
  virtual std::uint64_t Position() const = 0;

  void U8(std::uint8_t v) { Write(&v, 1); }
  void U16(std::uint16_t v) {
    std::uint8_t b[2];
    base::StoreLe16(b, v);
    Write(b, 2);
  }
  void U32(std::uint32_t v) {
    std::uint8_t b[4];
    base::StoreLe32(b, v);
    Write(b, 4);
  }
  void Zeros(size_t count);
};

class CountingSink : public ByteSink {
 public:
  void Write(const void*, size_t size) override { position_ += size; }
  std::uint64_t Position() const override { return position_; }

 private:
  std::uint64_t position_ = 0;
};

class FileSink : public ByteSink {
 public:
  // Writes start at `fileOffset`; Position() counts from there (0 at start).
  FileSink(int fd, std::string pathForErrors, std::uint64_t fileOffset);
  ~FileSink() override;  // does not flush: call Flush() to finish

  void Write(const void* data, size_t size) override;
  std::uint64_t Position() const override { return position_; }
  void Flush();
  // Writes bytes at an absolute file offset, outside the buffered stream.
  void WriteAt(std::uint64_t fileOffset, const void* data, size_t size);

 private:
  void Drain();

  int fd_;
  std::string path_;
  std::uint64_t fileOffset_;  // where the buffer's first byte goes
  std::uint64_t position_ = 0;
  std::vector<std::uint8_t> buffer_;
  size_t used_ = 0;
};

// Little-endian append to a byte vector, for building record data.
inline void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) { base::AppendLe16(out, v); }
inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) { base::AppendLe32(out, v); }

}  // namespace automation
