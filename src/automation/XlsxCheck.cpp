#include "automation/XlsxCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/Exception.h"
#include "base/FileIo.h"
#include "base/LittleEndian.h"

namespace automation {
namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;

std::uint16_t Get16(const std::string& b, size_t at) { return base::LoadLe16(b.data() + at); }
std::uint32_t Get32(const std::string& b, size_t at) { return base::LoadLe32(b.data() + at); }

class Checker {
 public:
  Checker(const std::string& path, const std::string& shown) : shown_(base::QuotedPath(shown)) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) base::ThrowIOError("无法读回刚保存的工作簿" + shown_, errno);
    struct stat st;
    if (::fstat(fd, &st) == 0) bytes_.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    int err = base::ReadFullAt(fd, bytes_.data(), bytes_.size(), 0, &got);
    if (err == 0 && got < bytes_.size()) err = EIO;  // the file is shorter than it said
    if (err != 0) {
      ::close(fd);
      base::ThrowIOError("无法读回刚保存的工作簿" + shown_, err);
    }
    ::close(fd);
  }

  void Run() {
    size_t eocd = FindEndOfDirectory();
    const std::uint16_t entries = Get16(bytes_, eocd + 10);
    const std::uint32_t directorySize = Get32(bytes_, eocd + 12);
    const std::uint32_t directoryAt = Get32(bytes_, eocd + 16);
    if (directoryAt == 0xFFFFFFFF || entries == 0xFFFF) return;  // zip64: not checked
    if (std::uint64_t{directoryAt} + directorySize > bytes_.size()) Fail("目录越界");
    size_t at = directoryAt;
    for (std::uint16_t i = 0; i < entries; ++i) {
      Require(at, 46);
      if (Get32(bytes_, at) != kDirectoryEntry) Fail("目录项损坏");
      const std::uint16_t method = Get16(bytes_, at + 10);
      const std::uint32_t compressed = Get32(bytes_, at + 20);
      const std::uint32_t size = Get32(bytes_, at + 24);
      const std::uint16_t nameLength = Get16(bytes_, at + 28);
      const std::uint16_t extraLength = Get16(bytes_, at + 30);
      const std::uint16_t commentLength = Get16(bytes_, at + 32);
      const std::uint32_t local = Get32(bytes_, at + 42);
      Require(at + 46, nameLength);
      std::string name = bytes_.substr(at + 46, nameLength);
      CheckPart(name, method, local, compressed, size);
      at += 46 + nameLength + extraLength + commentLength;
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& why) {
    throw base::Exception("无法保存工作簿" + shown_ + "：写入的内容不完整（磁盘空间可能不足）",
                          base::ErrorKind::IO, why);
  }

  void Require(size_t at, size_t length) {
    if (at + length > bytes_.size()) Fail("文件过短");
  }

  size_t FindEndOfDirectory() {
    if (bytes_.size() < 22) Fail("不是 zip 文件");
    for (size_t at = bytes_.size() - 22;; --at) {
      if (Get32(bytes_, at) == kEndOfDirectory) return at;
      if (at == 0 || bytes_.size() - at > 22 + 0xFFFF) break;
    }
    Fail("找不到 zip 目录");
  }

  // Inflates one part, keeping only its start and its end.
  void CheckPart(const std::string& name, std::uint16_t method, std::uint32_t local,
                 std::uint32_t compressed, std::uint32_t size) {
    Require(local, 30);
    if (Get32(bytes_, local) != kLocalHeader) Fail("局部头损坏：" + name);
    const size_t data = local + 30 + Get16(bytes_, local + 26) + Get16(bytes_, local + 28);
    Require(data, compressed);
    std::string head, tail;
    std::uint64_t total = 0;
    auto take = [&](const char* p, size_t n) {
      total += n;
      if (head.size() < 512) head.append(p, std::min(n, 512 - head.size()));
      tail.append(p, n);
      if (tail.size() > 256) tail.erase(0, tail.size() - 256);
    };
    if (method == 0) {
      take(bytes_.data() + data, compressed);
    } else if (method == 8) {
      z_stream z{};
      if (inflateInit2(&z, -MAX_WBITS) != Z_OK) Fail("zlib");
      z.next_in = reinterpret_cast<Bytef*>(bytes_.data() + data);
      z.avail_in = compressed;
      char out[16384];
      int rc = Z_OK;
      while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = sizeof out;
        rc = inflate(&z, Z_NO_FLUSH);
        take(out, sizeof out - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
      }
      inflateEnd(&z);
      if (rc != Z_STREAM_END) Fail("压缩数据损坏：" + name);
    } else {
      Fail("未知的压缩方式：" + name);
    }
    if (total != size) Fail("长度不符：" + name);
    const bool xml = name.size() > 4 && (name.ends_with(".xml") || name.ends_with(".rels"));
    if (xml && !EndsWithRootClose(head, tail)) Fail("部件不完整：" + name);
  }

  // The text's last element closes the first one (the root).
  static bool EndsWithRootClose(const std::string& head, std::string tail) {
    size_t open = 0;
    for (;;) {
      open = head.find('<', open);
      if (open == std::string::npos || open + 1 >= head.size()) return false;
      char c = head[open + 1];
      if (c != '?' && c != '!') break;
      ++open;
    }
    size_t end = head.find_first_of(" \t\r\n/>", open + 1);
    if (end == std::string::npos) return false;
    const std::string root = head.substr(open + 1, end - open - 1);
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' '))
      tail.pop_back();
    return tail.ends_with("</" + root + ">");
  }

  std::string shown_;
  std::string bytes_;
};

}  // namespace

void CheckXlsxComplete(const std::string& path, const std::string& pathForErrors) {
  Checker(path, pathForErrors).Run();
}

}  // namespace automation
