// Byte sources: reads at any offset give the file's bytes; a file changed,
// cut or grown after the open is refused at the next read; what is not a
// regular file is refused at the open.
#include "base/ByteSource.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/TestSupport.h"

namespace base {
namespace {

std::string ReadAt(const ByteSource& source, std::uint64_t offset, size_t n) {
  std::string out(n, '\0');
  source.ReadAt(offset, out.data(), n);
  return out;
}

ErrorKind KindOf(const std::function<void()>& call, std::string* message = nullptr) {
  try {
    call();
  } catch (const Exception& e) {
    if (message) *message = e.Message();
    return e.Kind();
  }
  ADD_FAILURE() << "no error";
  return ErrorKind::Generic;
}

TEST(ByteSource, ReadsAtOffsetsGiveTheBytesThere) {
  testsupport::ScratchDir dir;
  const std::string bytes = testsupport::PatternBytes(3 * 1000 * 1000 + 5);
  const std::string path = dir.File("f.bin");
  testsupport::WriteFile(path, bytes);
  const FileByteSource file(path);
  const StringByteSource held(bytes);
  for (const ByteSource* source : {static_cast<const ByteSource*>(&file), static_cast<const ByteSource*>(&held)}) {
    EXPECT_EQ(source->Size(), bytes.size());
    // Out of order, across the end, empty reads, the last byte.
    for (const auto& [offset, n] : {std::pair<std::uint64_t, size_t>{2000000, 70000}, {0, 1}, {17, 0},
                                    {bytes.size() - 1, 1}, {bytes.size(), 0}, {1, bytes.size() - 1}}) {
      EXPECT_TRUE(ReadAt(*source, offset, n) == bytes.substr(offset, n)) << offset << "+" << n;
    }
    EXPECT_TRUE(ReadAllBytes(*source) == bytes);
    EXPECT_EQ(KindOf([&] { ReadAt(*source, bytes.size() - 2, 3); }), ErrorKind::Range);
    EXPECT_EQ(KindOf([&] { ReadAt(*source, bytes.size() + 1, 0); }), ErrorKind::Range);
  }
  EXPECT_EQ(file.Name(), path);
}

TEST(ByteSource, ADescriptorHandedOverIsReadAndNamedAsTold) {
  testsupport::ScratchDir dir;
  const std::string path = dir.File("f.bin");
  testsupport::WriteFile(path, "spooled input");
  // An unnamed scratch file, as the spooled standard input is.
  const int fd = ::open(dir.Path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "spooled input", 13), 13);
  const FileByteSource adopted(fd, "标准输入");
  EXPECT_EQ(ReadAllBytes(adopted), "spooled input");
  EXPECT_EQ(adopted.Name(), "标准输入");
}

TEST(ByteSource, AFileChangedAfterTheOpenIsRefusedAtTheNextRead) {
  testsupport::ScratchDir dir;
  const std::string bytes = testsupport::PatternBytes(100000);
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;
  };
  const Case cases[] = {
      {"appended to", [](const std::string& p) {
         const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
         ASSERT_EQ(::write(fd, "x", 1), 1);
         ::close(fd);
       }},
      {"cut", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 5000), 0); }},
      {"rewritten in place, same size", [&](const std::string& p) {
         // Older kernels stamp the change time with a coarse clock tick.
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_EQ(::pwrite(fd, "ZZ", 2, 50000), 2);
         ::close(fd);
       }},
      // A new name (or none) changes the file's change time too: taken as
      // a change, since no other trace tells it from a rewrite.
      {"renamed", [&](const std::string& p) {
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         ASSERT_EQ(::rename(p.c_str(), (p + ".moved").c_str()), 0);
       }},
      {"mode changed", [&](const std::string& p) {
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         ASSERT_EQ(::chmod(p.c_str(), 0400), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string(c.name) + ".bin");
    testsupport::WriteFile(path, bytes);
    const FileByteSource source(path);
    EXPECT_EQ(ReadAt(source, 0, 10), bytes.substr(0, 10));
    c.change(path);
    std::string message;
    // Every read is refused from now on, also one of bytes still there.
    for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{60000}}) {
      EXPECT_EQ(KindOf([&] { ReadAt(source, at, 10); }, &message), ErrorKind::IO);
      EXPECT_NE(message.find("在读取期间被修改，未写入任何内容"), std::string::npos) << message;
      EXPECT_NE(message.find(path), std::string::npos) << message;
    }
  }
}

TEST(ByteSource, WhatIsNoRegularFileIsRefusedAtTheOpen) {
  testsupport::ScratchDir dir;
  std::string message;
  EXPECT_EQ(KindOf([&] { FileByteSource s(dir.File("missing")); }, &message), ErrorKind::NotFound);
  EXPECT_NE(message.find(dir.File("missing")), std::string::npos) << message;
  EXPECT_EQ(KindOf([&] { FileByteSource s(dir.Path()); }, &message), ErrorKind::IO);
  EXPECT_NE(message.find("是一个文件夹"), std::string::npos) << message;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened for reading and writing so that the open does not wait for a writer.
  const int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(KindOf([&] { FileByteSource s(fd, fifo); }, &message), ErrorKind::IO);
  EXPECT_NE(message.find("不是普通文件"), std::string::npos) << message;
  EXPECT_EQ(KindOf([&] { FileByteSource s("/dev/null"); }), ErrorKind::IO);
}

}  // namespace
}  // namespace base
