/*
 * Reads a finished zip back from disk and throws when a part it checks is damaged or cut short.
 * The end record at the back of the file leads to the directory, each directory entry to a local
 * header, and that header to the stored or deflated data. Bytes stream through in windows, and a
 * part is judged by its length, its first 512 bytes and its last 256. All steps share one
 * descriptor and the file size taken at opening.
 */
#include "automation/XlsxCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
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

// No bounds test here: callers make sure the bytes exist first, with Require or by reading a block
// of known length.
std::uint16_t Get16(const std::string& b, size_t at) { return base::LoadLe16(b.data() + at); }
std::uint32_t Get32(const std::string& b, size_t at) { return base::LoadLe32(b.data() + at); }

// The file is read a window at a time, never whole: a sheet of a million
// rows is a zip of tens of megabytes, and the check must not hold it.
class Checker {
 public:
  Checker(const std::string& path, const std::string& shown) : shown_(base::QuotedPath(shown)) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) base::ThrowIOError("无法读回刚保存的工作簿" + shown_, errno);
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      // close may change errno, so it is saved first. The descriptor is closed by hand because no
      // destructor runs when a constructor throws.
      const int err = errno;
      ::close(fd_);
      base::ThrowIOError("无法读回刚保存的工作簿" + shown_, err);
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
  }
  ~Checker() { ::close(fd_); }
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  void Run() {
    const std::string end = FindEndOfDirectory();
    const std::uint16_t entries = Get16(end, 10);
    const std::uint32_t directorySize = Get32(end, 12);
    const std::uint32_t directoryAt = Get32(end, 16);
    if (directoryAt == 0xFFFFFFFF || entries == 0xFFFF) return;  // zip64: not checked
    const std::string directory = Read(directoryAt, directorySize, "目录越界");
    size_t at = 0;
    for (std::uint16_t i = 0; i < entries; ++i) {
      Require(directory, at, 46);
      if (Get32(directory, at) != kDirectoryEntry) Fail("目录项损坏");
      const std::uint16_t method = Get16(directory, at + 10);
      const std::uint32_t compressed = Get32(directory, at + 20);
      const std::uint32_t size = Get32(directory, at + 24);
      const std::uint16_t nameLength = Get16(directory, at + 28);
      const std::uint16_t extraLength = Get16(directory, at + 30);
      const std::uint16_t commentLength = Get16(directory, at + 32);
      const std::uint32_t local = Get32(directory, at + 42);
      Require(directory, at + 46, nameLength);
      std::string name = directory.substr(at + 46, nameLength);
      CheckPart(name, method, local, compressed, size);
      // An entry is 46 fixed bytes and three fields of varying length: a 19-byte name with no
      // extra field or comment moves on by 65.
      at += 46 + nameLength + extraLength + commentLength;
    }
  }

 private:
  static constexpr size_t kWindow = 256 * 1024;

  [[noreturn]] void Fail(const std::string& why) {
    throw base::Exception("无法保存工作簿" + shown_ + "：写入的内容不完整（磁盘空间可能不足）",
                          base::ErrorKind::IO, why);
  }

  void Require(const std::string& bytes, size_t at, size_t length) {
    if (at + length > bytes.size()) Fail("文件过短");
  }

  // LENGTH bytes from AT; past the end of the file is the fault WHY.
  std::string Read(std::uint64_t at, size_t length, const char* why) {
    if (at + length > size_) Fail(why);
    std::string out;
    ReadInto(out, at, length);
    return out;
  }

  void ReadInto(std::string& out, std::uint64_t at, size_t length) {
    out.resize(length);
    size_t got = 0;
    int err = base::ReadFullAt(fd_, out.data(), length, at, &got);
    if (err == 0 && got < length) err = EIO;  // the file is shorter than it said
    if (err != 0) base::ThrowIOError("无法读回刚保存的工作簿" + shown_, err);
  }

  // The end-of-directory record, from its signature on.
  std::string FindEndOfDirectory() {
    if (size_ < 22) Fail("不是 zip 文件");
    // The record is 22 bytes plus a comment of at most 65535, so it starts within the last 65557
    // bytes.
    const size_t span = static_cast<size_t>(std::min<std::uint64_t>(size_, 22 + 0xFFFF));
    const std::string last = Read(size_ - span, span, "文件过短");
    // Goes back from the last place where 22 bytes still fit. The test for 0 stands before the
    // decrement because the index is unsigned and would wrap.
    for (size_t at = span - 22;; --at) {
      if (Get32(last, at) == kEndOfDirectory) return last.substr(at);
      if (at == 0) break;
    }
    Fail("找不到 zip 目录");
  }

  // Inflates one part, keeping only its start and its end.
  void CheckPart(const std::string& name, std::uint16_t method, std::uint32_t local,
                 std::uint32_t compressed, std::uint32_t size) {
    const std::string header = Read(local, 30, "文件过短");
    if (Get32(header, 0) != kLocalHeader) Fail("局部头损坏：" + name);
    // The lengths come from the local header, whose extra field may differ from the directory's.
    // With the header at 0, a 19-byte name and no extra field, the data starts at 49.
    const std::uint64_t data = std::uint64_t{local} + 30 + Get16(header, 26) + Get16(header, 28);
    if (data + compressed > size_) Fail("文件过短");
    std::string head, tail;
    std::uint64_t total = 0;
    auto take = [&](const char* p, size_t n) {
      total += n;
      if (head.size() < 512) head.append(p, std::min(n, 512 - head.size()));
      if (n >= 256) {
        tail.assign(p + n - 256, 256);
      } else {
        // A short piece is joined to what was kept, so a closing tag split between two pieces
        // survives. After pieces of 300 and 100 bytes the tail grows from 256 to 356 and is cut
        // back to 256.
        tail.append(p, n);
        if (tail.size() > 256) tail.erase(0, tail.size() - 256);
      }
    };
    std::string in;
    std::uint32_t read = 0;
    auto next = [&] {
      const size_t n = std::min<size_t>(kWindow, compressed - read);
      ReadInto(in, data + read, n);
      read += static_cast<std::uint32_t>(n);
    };
    if (method == 0) {
      while (read < compressed) {
        next();
        take(in.data(), in.size());
      }
    } else if (method == 8) {
      z_stream z{};
      // Negative window bits select raw deflate, since zip data has no zlib header or trailer.
      if (inflateInit2(&z, -MAX_WBITS) != Z_OK) Fail("zlib");
      std::vector<char> out(kWindow);
      int rc = Z_OK;
      try {
        while (rc == Z_OK) {
          // Input is fetched once the old is used up, because next overwrites the buffer zlib
          // points into. With nothing left to read, inflate still runs to drain pending output
          // until it returns something other than Z_OK.
          if (z.avail_in == 0 && read < compressed) {
            next();
            z.next_in = reinterpret_cast<Bytef*>(in.data());
            z.avail_in = static_cast<uInt>(in.size());
          }
          z.next_out = reinterpret_cast<Bytef*>(out.data());
          z.avail_out = static_cast<uInt>(out.size());
          rc = inflate(&z, Z_NO_FLUSH);  // Z_BUF_ERROR: the input ended before the stream
          take(out.data(), out.size() - z.avail_out);
        }
      } catch (...) {
        // ReadInto can throw inside the loop, and zlib's state has no destructor to release it.
        inflateEnd(&z);
        throw;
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
    // Passes over the XML declaration and comments to the first real element. If that is
    // worksheet, the tail must end with the closing tag of worksheet.
    size_t open = 0;
    for (;;) {
      open = head.find('<', open);
      if (open == std::string::npos || open + 1 >= head.size()) return false;
      char c = head[open + 1];
      if (c != '?' && c != '!') break;
      ++open;
    }
    // With no delimiter in the kept 512 bytes the root name may be cut, so the part counts as
    // incomplete.
    size_t end = head.find_first_of(" \t\r\n/>", open + 1);
    if (end == std::string::npos) return false;
    const std::string root = head.substr(open + 1, end - open - 1);
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' '))
      tail.pop_back();
    return tail.ends_with("</" + root + ">");
  }

  std::string shown_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace

void CheckXlsxComplete(const std::string& path, const std::string& pathForErrors) {
  // The temporary lives to the end of the statement, so the file is closed even when Run throws.
  Checker(path, pathForErrors).Run();
}

}  // namespace automation
