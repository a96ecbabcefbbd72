#include "cli/StreamDump.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "base/Exception.h"
#include "cli/Output.h"
#include "inspect/HexDump.h"

namespace cli {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
constexpr size_t kLocalDigits = 6;  // a chunk's own offsets: below 0x1000000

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

// Writes `offset` in uppercase hex with at least six digits.
size_t PutOffset(char* p, std::uint64_t offset) {
  int digits = 6;
  while (digits < 16 && (offset >> (4 * digits)) != 0) ++digits;
  for (int d = digits - 1; d >= 0; --d) *p++ = kDigits[(offset >> (4 * d)) & 15];
  return static_cast<size_t>(digits);
}

}  // namespace

std::uint64_t DumpStream(int fd, Output& out, const std::function<void(std::uint64_t)>& progress,
                         size_t chunkBytes) {
  chunkBytes = chunkBytes / 16 * 16;
  if (chunkBytes == 0 || chunkBytes >= 0x1000000) chunkBytes = kDumpChunkBytes;
  std::unique_ptr<char[]> chunk(new char[chunkBytes]);
  std::uint64_t base = 0;
  for (;;) {
    const size_t got = ReadFull(fd, chunk.get(), chunkBytes);
    // A full chunk may be followed by more: its own last line (the blank one
    // at its end) belongs to no line of the whole dump, so it is dropped.
    const bool last = got < chunkBytes;
    const std::uint64_t lines = got / 16 + (last ? 1 : 0);
    std::uint64_t line = 0;
    inspect::BuildHexDumpLines(std::string_view(chunk.get(), got), got,
                               [&](std::string_view text) {
                                 if (line++ >= lines) return;
                                 const std::string_view rest = text.substr(kLocalDigits);
                                 char* p = out.Reserve(16 + rest.size() + 1);
                                 size_t n = PutOffset(p, base + (line - 1) * 16);
                                 std::memcpy(p + n, rest.data(), rest.size());
                                 n += rest.size();
                                 p[n++] = '\n';
                                 out.Commit(n);
                               });
    base += got;
    if (progress) progress(base);
    if (last) break;
  }
  return base;
}

}  // namespace cli
