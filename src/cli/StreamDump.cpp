#include "cli/StreamDump.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "base/Exception.h"
#include "cli/Output.h"
#include "inspect/HexDumpFormat.h"

namespace cli {
namespace {

// A regular file is mapped this much at a time instead of copied by read():
// the pages stay the file system's, and the mapping is bounded.
constexpr size_t kMapWindow = 8u << 20;
// Lines are formatted into the output's buffer this many at a time.
constexpr size_t kBlockLines = 512;
// The pipe buffer asked for: 1 MiB, the system's default ceiling for users
// (/proc/sys/fs/pipe-max-size). A pipe's default 64 KiB makes the writer and
// the reader take turns every 64 KiB.
constexpr int kPipeBytes = 1 << 20;

// Reads until `buf` is full or the stream ends; returns the bytes read.
size_t ReadFull(int fd, char* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buf + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      base::ThrowIOError("读取输入时出错", errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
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

// A file cut short by another program while it is mapped raises SIGBUS on
// the missing pages: end with a message instead of a crash.
void OnMappedFileTruncated(int) {
  static const char kText[] = "varnook-cli: 读取输入时出错：文件在显示时被截短\n";
  (void)!::write(2, kText, sizeof kText - 1);
  ::_exit(1);
}

}  // namespace

std::uint64_t DumpStream(int fd, Output& out, const std::function<void(std::uint64_t)>& progress,
                         size_t chunkBytes) {
  chunkBytes = chunkBytes / 16 * 16;
  if (chunkBytes == 0) chunkBytes = kDumpChunkBytes;
  WidenPipe(fd);
  WidenPipe(out.Fd());

  struct stat st {};
  const long page = ::sysconf(_SC_PAGESIZE);
  const size_t window = kMapWindow / chunkBytes * chunkBytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && window > 0 &&
      window % static_cast<size_t>(page) == 0 && ::lseek(fd, 0, SEEK_CUR) == 0) {
    struct sigaction bus {}, oldBus {};
    bus.sa_handler = OnMappedFileTruncated;
    sigemptyset(&bus.sa_mask);
    sigaction(SIGBUS, &bus, &oldBus);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t base = 0;
    bool mapped = true;
    while (mapped) {
      const size_t length = static_cast<size_t>(std::min<std::uint64_t>(window, size - base));
      void* region = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd,
                            static_cast<off_t>(base));
      if (region == MAP_FAILED) {
        if (base == 0) {
          mapped = false;  // this file cannot be mapped: read it instead
          break;
        }
        sigaction(SIGBUS, &oldBus, nullptr);
        base::ThrowIOError("读取输入时出错", errno);
      }
      ::madvise(region, length, MADV_SEQUENTIAL);
      const char* map = static_cast<const char*>(region);
      for (size_t at = 0; at < length; at += chunkBytes) {
        // Only the file's end can cut a chunk short: windows hold whole chunks.
        const size_t n = std::min(chunkBytes, length - at);
        WriteChunk(out, std::string_view(map + at, n), base + at, n < chunkBytes);
      }
      ::munmap(region, length);
      base += length;
      if (progress) progress(base);
      if (base == size) {
        // A size of whole chunks still ends with the blank last line.
        if (size % chunkBytes == 0) WriteChunk(out, {}, base, true);
        sigaction(SIGBUS, &oldBus, nullptr);
        return base;
      }
    }
    sigaction(SIGBUS, &oldBus, nullptr);
  }

  std::unique_ptr<char[]> chunk(new char[chunkBytes]);
  std::uint64_t base = 0;
  for (;;) {
    const size_t got = ReadFull(fd, chunk.get(), chunkBytes);
    const bool last = got < chunkBytes;
    WriteChunk(out, std::string_view(chunk.get(), got), base, last);
    base += got;
    if (progress) progress(base);
    if (last) break;
  }
  return base;
}

}  // namespace cli
