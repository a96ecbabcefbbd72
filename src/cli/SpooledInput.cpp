/*
 * Copies a descriptor to its end into a scratch file, chunk by chunk, and hands out sources that
 * read the copy. The constructor does all the copying, so an object that exists holds the complete
 * input. Release() does the cleanup for both the destructor and the constructor's failures.
 */
#include "cli/SpooledInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/Exception.h"
#include "base/FileIo.h"
#include "cli/Commands.h"

namespace cli {
namespace {

constexpr size_t kChunk = 1 << 20;

}  // namespace

SpooledInput::SpooledInput(int in) {
  std::string name;
  fd_ = base::CreateScratchFile("varnook-input", &name);
  if (fd_ < 0) base::ThrowIOError("无法在临时文件夹中创建文件来存放标准输入", errno);
  named_ = !name.empty();
  path_ = name;

  // Signals ask for a stop between reads instead of ending the program, so
  // that the named file is removed on the way out.
  InterruptGuard guard;
  std::unique_ptr<char[]> chunk(new char[kChunk]);
  for (;;) {
    if (Interrupted()) {
      // A constructor that throws gets no destructor call, so each failure inside the loop
      // releases the file itself.
      Release();
      throw base::Exception("读取标准输入时被中断：没有写入任何内容", base::ErrorKind::IO);
    }
    const ssize_t n = ::read(in, chunk.get(), kChunk);
    if (n < 0) {
      // Goes back to the Interrupted() check, so a signal that asks for a stop is noticed before
      // the next read.
      if (errno == EINTR) continue;
      // Saved first, since unlink and close in Release() may change errno.
      const int err = errno;
      Release();
      base::ThrowIOError("读取标准输入时出错：没有写入任何内容", err);
    }
    if (n == 0) break;
    if (const int err = base::WriteAll(fd_, std::string_view(chunk.get(), static_cast<size_t>(n)))) {
      Release();
      base::ThrowIOError("把标准输入写入临时文件时出错：没有写入任何内容", err);
    }
  }
}

SpooledInput::~SpooledInput() { Release(); }

std::shared_ptr<const base::ByteSource> SpooledInput::Source() const {
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) base::ThrowIOError("无法读取存放标准输入的临时文件", errno);
  return std::make_shared<base::FileByteSource>(fd, "标准输入");
}

void SpooledInput::Release() {
  if (named_) ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
  named_ = false;
  fd_ = -1;
}

}  // namespace cli
