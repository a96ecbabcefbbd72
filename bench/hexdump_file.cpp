// hexdump_file FILE: writes the hex dump of FILE to standard output, one line
// per line, through the same BuildHexDumpLines the window uses. The file is
// mapped, not copied, and the lines go out through one 1 MiB buffer.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/Exception.h"
#include "inspect/HexDump.h"

namespace {

class Output {
 public:
  ~Output() { Flush(); }
  void Line(std::string_view line) {
    if (used_ + line.size() + 1 > sizeof buf_) Flush();
    std::memcpy(buf_ + used_, line.data(), line.size());
    used_ += line.size();
    buf_[used_++] = '\n';
  }
  void Flush() {
    size_t off = 0;
    while (off < used_) {
      ssize_t n = write(1, buf_ + off, used_ - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    used_ = 0;
  }

 private:
  char buf_[1 << 20];
  size_t used_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hexdump_file FILE\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  struct stat st {};
  fstat(fd, &st);
  const size_t size = static_cast<size_t>(st.st_size);
  const char* data = "";
  void* map = nullptr;
  if (size > 0) {
    map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) {
      std::perror("mmap");
      return 1;
    }
    data = static_cast<const char*>(map);
  }
  static Output out;
  try {
    inspect::BuildHexDumpLines(std::string_view(data, size), size,
                               [](std::string_view line) { out.Line(line); });
  } catch (const base::Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return 1;
  }
  out.Flush();
  if (map) munmap(map, size);
  close(fd);
  return 0;
}
