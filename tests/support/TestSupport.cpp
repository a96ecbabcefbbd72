/*
 * Helpers shared by the tests: scratch folders, whole-file reading and writing, hex and byte
 * patterns, running programs, and catching expected errors. Setup that cannot go on throws a
 * runtime_error, while a missing expected error is recorded as a test failure and the call
 * returns. ProgramOutput builds on RunProgram, and MessageOf on ErrorOf.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string& hint) {
  // mkdtemp overwrites the six X's in place, so the template has to be a writable string;
  // afterwards it holds the real path.
  std::string tmpl = (fs::temp_directory_path() / (hint + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a scratch folder");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(path_, ec)) {
    // Rights are added before the iterator steps into the entry, so a folder closed by a test can
    // still be entered. Links are left out because the change would reach their target, which may
    // lie outside the scratch folder.
    if (!e.is_symlink(ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::Names() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes the buffer, so a full disk shows in the check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::string Hex(std::string_view bytes, bool lowerCase) {
  const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The byte must be unsigned: a negative char shifted by 4 would index before the digits. 0xAF
  // gives 'A' and 'F'.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string HexDecode(std::string_view hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(hex.size() / 2);
  // Works on whole pairs and ignores an odd last digit, so "ABC" gives the single byte 0xAB.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = nibble(hex[i]);
    const int lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) {
      // Marks the test as failed but returns the bytes decoded so far.
      ADD_FAILURE() << "not hex at " << i;
      return out;
    }
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

std::string PatternBytes(size_t size) {
  std::string s(size, '\0');
  // Gives 7, 138, 13 and so on, as 2 * 131 + 7 = 269 wraps to 13. The factor is odd, so 256 bytes
  // in a row hold each value once.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

// Holds the values 0 to 255 in order, then extra bytes starting 3, 10, 17.
std::string AllByteValues(size_t extra) {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  for (size_t i = 0; i < extra; ++i) s.push_back(static_cast<char>((i * 7 + 3) & 0xff));
  return s;
}

// Reads both outputs side by side. Draining one to its end first could block for good once the
// child had filled the other pipe.
ProgramResult RunProgram(const std::vector<std::string>& argv) {
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec drops the child's original pipe ends. The copies that dup2 makes on 1 and 2 do
  // not carry the flag and stay open.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    throw std::runtime_error("pipe failed");
  }
  // The list is built before the fork, so the child has only system calls left to make. It points
  // into argv's strings and ends with the null that execvp requires.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ProgramResult r;
  if (pid < 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return r;
  }
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[1 << 16];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report only POLLHUP, so that must lead to a read as well; the read then
      // returns 0 and ends the stream.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the finished pipe no longer wakes the loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A signal is reported the way a shell does it: death by signal 9 gives 137. A program that
  // could not be started gives 127.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string ProgramOutput(const std::vector<std::string>& argv) {
  ProgramResult r = RunProgram(argv);
  if (r.status != 0) {
    throw std::runtime_error(argv[0] + " failed with status " + std::to_string(r.status) + ": " + r.err);
  }
  return r.out;
}

// Only base::Exception is caught; other types pass on to the caller.
std::optional<base::Exception> ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const base::Exception& e) {
    return e;
  }
  ADD_FAILURE() << "no error";
  return std::nullopt;
}

// kind and detail may be null, and both stay untouched when the call raises no error.
std::string MessageOf(const std::function<void()>& call, base::ErrorKind* kind, std::string* detail) {
  const std::optional<base::Exception> e = ErrorOf(call);
  if (!e) return {};
  if (kind) *kind = e->Kind();
  if (detail) *detail = e->Detail();
  return e->Message();
}

// Closing a bound socket leaves its file behind with nobody listening. Binding fails when the path
// already exists, and the result is then false.
bool MakeStaleSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Refusing a path of full length keeps one byte of the zeroed address as its terminator.
  if (path.size() >= sizeof addr.sun_path) {
    ::close(fd);
    return false;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return bound && std::filesystem::exists(path);
}

}  // namespace testsupport
