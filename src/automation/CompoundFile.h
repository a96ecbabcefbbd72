// CompoundFileWriter: a compound file (CFB version 3, 512-byte sectors)
// holding exactly one stream, written straight to a file.
//
// The stream's bytes are written first, from the first sector on, as they
// come (Stream()); Finish() then appends the directory, the FAT and, past
// 109 FAT sectors, the DIFAT sectors, and writes the header at the start.
// Layout: stream sectors, one directory sector (Root Entry and the stream,
// both black, no siblings), FAT sectors, DIFAT sectors. A stream shorter
// than the 4096-byte mini-stream cutoff is padded with zero bytes to 4096
// and declared at that size, so it always lives in regular sectors (readers
// choose mini or regular sectors from the declared size alone). The file is
// a whole number of sectors. No mini stream, no other streams.
//
// Failures throw base::Exception(IO) naming the file; the file is then
// incomplete and the caller discards it. REQUIRES: the descriptor is open for
// writing on an empty file; the stream stays below 2^32 bytes.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "automation/ByteSink.h"

namespace automation {

class CompoundFileWriter {
 public:
  CompoundFileWriter(int fd, std::string pathForErrors);

  // Receives the stream's bytes; Position() is the offset inside the stream.
  ByteSink& Stream() { return sink_; }

  // Completes the file; `streamName` is at most 31 UTF-16 units.
  void Finish(const std::u16string& streamName);

 private:
  FileSink sink_;
};

}  // namespace automation
