#include "OdbcTestSupport.h"

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace data::odbc::testing {

std::string Pattern(unsigned seed, size_t size) {
  constexpr size_t kBlock = 65536;
  std::uint32_t x = static_cast<std::uint32_t>(seed * 2654435761u + 1u);
  std::string base(kBlock, '\0');
  for (size_t i = 0; i < kBlock; ++i) {
    x = x * 1103515245u + 12345u;
    base[i] = static_cast<char>((x >> 16) & 0xFF);
  }
  std::string out;
  out.reserve(size + kBlock);
  for (std::uint64_t block = 0; out.size() < size; ++block) {
    std::string b = base;
    for (int k = 0; k < 8; ++k) b[static_cast<size_t>(k)] = static_cast<char>((block >> (8 * k)) & 0xFF);
    out += b;
  }
  out.resize(size);
  return out;
}

ProgramResult RunCapture(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  ProgramResult r;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace data::odbc::testing
