#include "cli/StreamDump.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "base/FileIo.h"
#include "base/Exception.h"
#include "cli/Output.h"
#include "inspect/HexDump.h"

namespace cli {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
constexpr size_t kLocalDigits = 6;  // a chunk's own offsets: below 0x1000000
// A regular file is mapped this much at a time instead of copied by read():
// the pages stay the file system's, and the mapping is bounded.
constexpr size_t kMapWindow = 8u << 20;

// Reads until `buf` is full or the stream ends; returns the bytes read.
size_t ReadFull(int fd, char* buf, size_t size) {
  size_t got = 0;
  if (const int err = base::ReadFull(fd, buf, size, &got)) base::ThrowIOError("读取输入时出错", err);
  return got;
}

// Writes `value` in uppercase hex with at least `width` digits.
size_t PutOffsetDigits(char* p, std::uint64_t value, int width) {
  int digits = width;
  while (digits < 16 && (value >> (4 * digits)) != 0) ++digits;
  for (int d = digits - 1; d >= 0; --d) *p++ = kDigits[(value >> (4 * d)) & 15];
  return static_cast<size_t>(digits);
}

// Writes the lines of one chunk that starts at stream offset `base`. A chunk
// of a multiple of 16 bytes followed by more content yields its full lines
// only (its own last, blank line belongs to no line of the whole dump); the
// chunk that ends the stream yields its last line too.
class ChunkWriter {
 public:
  ChunkWriter(Output& out, size_t chunkBytes) : out_(out) {
    // With chunks of 16^k bytes, a chunk's own offsets end in the same k
    // digits as the stream's offsets, and the digits before them are the
    // chunk's number: no arithmetic per line.
    for (int k = 1; k <= 5; ++k) {
      if (chunkBytes == (size_t{1} << (4 * k))) powerOf16_ = k;
    }
  }

  void Write(std::string_view chunk, std::uint64_t base, bool last) {
    const std::uint64_t lines = chunk.size() / 16 + (last ? 1 : 0);
    std::uint64_t line = 0;
    if (powerOf16_ == 0) {
      inspect::BuildHexDumpLines(chunk, chunk.size(), [&](std::string_view text) {
        if (line++ >= lines) return;
        const std::string_view rest = text.substr(kLocalDigits);
        char* p = out_.Reserve(16 + rest.size() + 1);
        size_t n = PutOffsetDigits(p, base + (line - 1) * 16, 6);
        std::memcpy(p + n, rest.data(), rest.size());
        n += rest.size();
        p[n++] = '\n';
        out_.Commit(n);
      });
      return;
    }
    char prefix[16] = {};
    const size_t prefixLength =
        PutOffsetDigits(prefix, base >> (4 * powerOf16_), std::max(6 - powerOf16_, 1));
    const size_t skip = kLocalDigits - static_cast<size_t>(powerOf16_);
    constexpr size_t kFullRest = 71 - 1;  // a full line less its first offset digit
    Output& out = out_;
    inspect::BuildHexDumpLines(chunk, chunk.size(), [&out, prefix, prefixLength, skip, lines,
                                                     line](std::string_view text) mutable {
      if (line++ >= lines) return;
      const size_t rest = text.size() - skip;
      // The whole prefix buffer is copied (a size known here) and the part
      // past the prefix overwritten by the line.
      char* p = out.Reserve(sizeof prefix + rest + 1);
      std::memcpy(p, prefix, sizeof prefix);
      p += prefixLength;
      if (skip == 1 && rest == kFullRest) {
        std::memcpy(p, text.data() + 1, kFullRest);  // the usual line: a size known here
      } else {
        std::memcpy(p, text.data() + skip, rest);
      }
      p[rest] = '\n';
      out.Commit(prefixLength + rest + 1);
    });
  }

 private:
  Output& out_;
  int powerOf16_ = 0;
};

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
  if (chunkBytes == 0 || chunkBytes >= 0x1000000) chunkBytes = kDumpChunkBytes;
  ChunkWriter writer(out, chunkBytes);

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
        writer.Write(std::string_view(map + at, n), base + at, n < chunkBytes);
      }
      ::munmap(region, length);
      base += length;
      if (progress) progress(base);
      if (base == size) {
        // A size of whole chunks still ends with the blank last line.
        if (size % chunkBytes == 0) writer.Write({}, base, true);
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
    writer.Write(std::string_view(chunk.get(), got), base, last);
    base += got;
    if (progress) progress(base);
    if (last) break;
  }
  return base;
}

}  // namespace cli
