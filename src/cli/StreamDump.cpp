#include "cli/StreamDump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "base/Exception.h"
#include "base/FileIo.h"
#include "cli/Output.h"
#include "inspect/HexDumpFormat.h"

namespace cli {
namespace {

// Lines are formatted into the output's buffer this many at a time.
constexpr size_t kBlockLines = 512;
// The pipe buffer asked for: 1 MiB, the system's default ceiling for users
// (/proc/sys/fs/pipe-max-size). A pipe's default 64 KiB makes the writer and
// the reader take turns every 64 KiB.
constexpr int kPipeBytes = 1 << 20;

// Reads until `buf` is full or the stream ends; returns the bytes read.
size_t ReadFull(int fd, char* buf, size_t size) {
  size_t got = 0;
  if (const int err = base::ReadFull(fd, buf, size, &got)) base::ThrowIOError("读取输入时出错", err);
  return got;
}

// Widens a pipe's buffer where the system allows it; a refusal (a lower
// ceiling, the user's pipe quota) leaves it as it was.
void WidenPipe(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const int now = ::fcntl(fd, F_GETPIPE_SZ);
  if (now >= 0 && now < kPipeBytes) (void)::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
}

// Writes the lines of one chunk that starts at stream offset `base`, formatted
// straight into the output's buffer. A chunk of a multiple of 16 bytes
// followed by more content yields its full lines only (its own last, blank
// line belongs to no line of the whole dump); the chunk that ends the stream
// yields its last line too.
void WriteChunk(Output& out, std::string_view chunk, std::uint64_t base, bool last) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.data());
  const size_t full = chunk.size() / 16;
  constexpr size_t kLineRoom = inspect::kHexDumpMaxLineLength + 1;
  const size_t block = std::clamp<size_t>(out.Capacity() / kLineRoom, 1, kBlockLines);
  for (size_t done = 0; done < full;) {
    const size_t n = std::min(block, full - done);
    char* p = out.Reserve(n * kLineRoom);
    const char* end = inspect::FormatHexDumpFullLines(bytes + 16 * done, n, base + 16 * done, p);
    out.Commit(static_cast<size_t>(end - p));
    done += n;
  }
  if (!last) return;
  char* p = out.Reserve(inspect::kHexDumpMaxLineLength + 8 + 1);
  const size_t n = inspect::FormatHexDumpLine(bytes + 16 * full, base + 16 * full,
                                              static_cast<unsigned>(chunk.size() % 16), p);
  p[n] = '\n';
  out.Commit(n + 1);
}

}  // namespace

std::uint64_t DumpStream(int fd, Output& out, const std::function<void(std::uint64_t)>& progress,
                         size_t chunkBytes) {
  chunkBytes = chunkBytes / 16 * 16;
  if (chunkBytes == 0) chunkBytes = kDumpChunkBytes;
  WidenPipe(fd);
  WidenPipe(out.Fd());
  out.SpliceIntoPipe();
  // A file and a pipe alike are read a chunk at a time into one buffer, in
  // this thread: the copy out of the page cache costs less than mapping the
  // file (filling and tearing down a page table entry for every 4 KiB page
  // costs more than copying it), the chunk stays in the processor's cache
  // while it is formatted, and a process that never waits for a thread of
  // its own keeps its turn on a busy machine.
  //
  // A file that ends before the size it had at the start was cut short by
  // another program while it was dumped: the lines shown are then no whole
  // state of it, which the dump says after them.
  struct stat st {};
  std::uint64_t expected = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && at < st.st_size) expected = static_cast<std::uint64_t>(st.st_size - at);
  }
  std::unique_ptr<char[]> chunk(new char[chunkBytes]);
  std::uint64_t dumped = 0;
  for (;;) {
    const size_t got = ReadFull(fd, chunk.get(), chunkBytes);
    const bool last = got < chunkBytes;
    WriteChunk(out, std::string_view(chunk.get(), got), dumped, last);
    dumped += got;
    if (progress) progress(dumped);
    if (last) break;
  }
  if (dumped < expected) {
    throw base::Exception("读取输入时出错：文件在显示时被截短", base::ErrorKind::IO);
  }
  return dumped;
}

std::uint64_t DumpBytes(std::string_view bytes, Output& out,
                        const std::function<void(std::uint64_t)>& progress) {
  WidenPipe(out.Fd());
  out.SpliceIntoPipe();
  std::uint64_t base = 0;
  for (;;) {
    const size_t n = std::min(kDumpChunkBytes, bytes.size() - static_cast<size_t>(base));
    const bool last = n < kDumpChunkBytes;
    WriteChunk(out, bytes.substr(static_cast<size_t>(base), n), base, last);
    base += n;
    if (progress) progress(base);
    if (last) return base;
  }
}

}  // namespace cli
