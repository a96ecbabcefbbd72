#include "cli/StreamDump.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "base/Exception.h"
#include "base/FileIo.h"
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

// A mapped window of the input file, unmapped when dropped.
struct Mapping {
  void* region = MAP_FAILED;
  size_t length = 0;
  int error = 0;
  Mapping() = default;
  Mapping(Mapping&& other) noexcept { *this = std::move(other); }
  Mapping& operator=(Mapping&& other) noexcept {
    if (this != &other) {
      Reset();
      region = std::exchange(other.region, MAP_FAILED);
      length = std::exchange(other.length, 0);
      error = other.error;
    }
    return *this;
  }
  ~Mapping() { Reset(); }
  void Reset() {
    if (region != MAP_FAILED) ::munmap(region, length);
    region = MAP_FAILED;
    length = 0;
  }
};

Mapping MapWindow(int fd, std::uint64_t at, size_t length) {
  Mapping m;
  m.region = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, static_cast<off_t>(at));
  if (m.region == MAP_FAILED) {
    m.error = errno;
    return m;
  }
  m.length = length;
  ::madvise(m.region, length, MADV_SEQUENTIAL);
  return m;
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
    const auto size = static_cast<std::uint64_t>(st.st_size);
    Mapping current = MapWindow(fd, 0, static_cast<size_t>(std::min<std::uint64_t>(window, size)));
    if (current.region != MAP_FAILED) {  // else this file cannot be mapped: read it instead
      struct sigaction bus {}, oldBus {};
      bus.sa_handler = OnMappedFileTruncated;
      sigemptyset(&bus.sa_mask);
      sigaction(SIGBUS, &bus, &oldBus);
      struct RestoreBus {
        struct sigaction old;
        ~RestoreBus() { sigaction(SIGBUS, &old, nullptr); }
      } restore{oldBus};
      std::uint64_t base = 0;
      Mapping done;  // the window formatted last
      for (;;) {
        // The next window is mapped, and the last one unmapped, by a helper
        // thread while this one is formatted: filling and tearing down the
        // page tables is half the work of a dump to /dev/null.
        const std::uint64_t nextAt = base + current.length;
        std::future<Mapping> next;
        if (nextAt < size) {
          const auto length = static_cast<size_t>(std::min<std::uint64_t>(window, size - nextAt));
          next = std::async(std::launch::async, [fd, nextAt, length, old = std::move(done)]() mutable {
            old.Reset();
            return MapWindow(fd, nextAt, length);
          });
        }
        const char* map = static_cast<const char*>(current.region);
        for (size_t at = 0; at < current.length; at += chunkBytes) {
          // Only the file's end can cut a chunk short: windows hold whole chunks.
          const size_t n = std::min(chunkBytes, current.length - at);
          WriteChunk(out, std::string_view(map + at, n), base + at, n < chunkBytes);
        }
        done = std::move(current);
        base = nextAt;
        if (progress) progress(base);
        if (base == size) {
          // A size of whole chunks still ends with the blank last line.
          if (size % chunkBytes == 0) WriteChunk(out, {}, base, true);
          return base;
        }
        current = next.get();
        if (current.region == MAP_FAILED) base::ThrowIOError("读取输入时出错", current.error);
      }
    }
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

std::uint64_t DumpBytes(std::string_view bytes, Output& out,
                        const std::function<void(std::uint64_t)>& progress) {
  WidenPipe(out.Fd());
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
