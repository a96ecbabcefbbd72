/*
 * Runs the command-line program as a child process and hands back its exit code and output. RunCli
 * does it in one call, feeding and draining pipes until both outputs close. StartCli returns at
 * once with the child on files or given descriptors, and its pid then goes to WaitCli. Both build
 * the argument and environment arrays before the fork, so the child has only descriptors,
 * directory and exec left to do.
 */
#include "CliRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace cli_test {
namespace {

// Later steps win: the inherited environment, then the removals, then the settings, so a name in
// both unsetEnv and env ends up set. Entries split at the first '=', so a value may itself hold
// one.
std::vector<std::string> BuildEnvironment(const CliOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const std::string& name : options.unsetEnv) env.erase(name);
  for (const auto& [k, v] : options.env) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// The null-terminated array execve takes. The pointers lead into this object's own strings, so
// storage must not change afterwards, and a copy would still point into the original.
struct Argv {
  std::vector<std::string> storage;
  std::vector<char*> pointers;
  explicit Argv(std::vector<std::string> words) : storage(std::move(words)) {
    for (std::string& s : storage) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
};

// A child ended by a signal gives 128 plus its number, as in a shell: SIGKILL (9) becomes 137.
int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Never returns into the parent's code: 126 means the folder could not be entered, 127 that the
// exec failed. _exit leaves out the exit handlers and stdio buffers copied from the parent.
[[noreturn]] void ExecChild(const std::vector<std::string>& args, const CliOptions& options,
                            Argv& argv, Argv& envp) {
  (void)args;
  if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
    ::_exit(126);
  }
  ::execve(argv.pointers[0], argv.pointers.data(), envp.pointers.data());
  ::_exit(127);
}

}  // namespace

std::string CliPath() { return VARNOOK_CLI; }

CliResult RunCli(const std::vector<std::string>& args, const CliOptions& options) {
  std::vector<std::string> words{CliPath()};
  words.insert(words.end(), args.begin(), args.end());
  Argv argv(words);
  Argv envp(BuildEnvironment(options));

  // Close-on-exec keeps these ends out of the new program; the dup2 copies on 0, 1 and 2 don't
  // inherit the flag. The parent closes the child's ends after the fork, otherwise its reads would
  // never reach the end of the data.
  int inPipe[2], outPipe[2], errPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    ExecChild(args, options, argv, envp);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);

  // Feed standard input and drain both outputs together, so that no pipe
  // fills up and stalls the child.
  const std::string input = options.input.value_or("");
  size_t fed = 0;
  // Non-blocking, so a large input can't hold the parent in write while the child waits for its
  // output to be read.
  int inFd = inPipe[1];
  ::fcntl(inFd, F_SETFL, O_NONBLOCK);
  // With nothing to feed, closing now lets the child read end of file at once.
  if (input.empty()) {
    ::close(inFd);
    inFd = -1;
  }
  CliResult result;
  int outFd = outPipe[0], errFd = errPipe[0];
  char buf[1 << 16];
  // Ends when both outputs are closed, not when the child exits, so what is still in the pipes is
  // collected first.
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      // Any event counts, not just POLLIN: a hang-up leads to the read of 0 that closes the
      // stream.
      if (!fds[i].revents) continue;
      if (fds[i].fd == inFd) {
        const ssize_t w = ::write(inFd, input.data() + fed, input.size() - fed);
        if (w > 0) fed += static_cast<size_t>(w);
        if (w < 0 && errno != EAGAIN) fed = input.size();
        // Closing the pipe is what tells the child its input is over.
        if (fed == input.size()) {
          ::close(inFd);
          inFd = -1;
        }
        continue;
      }
      const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      // Picked before the close below, which sets the matching descriptor to -1.
      std::string& to = fds[i].fd == outFd ? result.out : result.err;
      if (r > 0) {
        to.append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        (fds[i].fd == outFd ? outFd : errFd) = -1;
      }
    }
  }
  if (inFd >= 0) ::close(inFd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.code = ExitCode(status);
  return result;
}

pid_t StartCli(const std::vector<std::string>& args, const CliOptions& options,
               const std::string& outFile, const std::string& errFile) {
  std::vector<std::string> words{CliPath()};
  words.insert(words.end(), args.begin(), args.end());
  Argv argv(words);
  Argv envp(BuildEnvironment(options));
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The files are opened before ExecChild changes folder, so relative names count from the
    // caller's folder. A descriptor in the options takes precedence over the file.
    const int in = options.inputFd >= 0 ? options.inputFd : ::open("/dev/null", O_RDONLY);
    const int out = options.outputFd >= 0
                        ? options.outputFd
                        : ::open(outFile.empty() ? "/dev/null" : outFile.c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errFile.empty() ? "/dev/null" : errFile.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ExecChild(args, options, argv, envp);
  }
  return pid;
}

int WaitCli(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ExitCode(status);
}

// A final newline adds no empty line, but empty lines within are kept: "a\n\nb\n" gives "a", ""
// and "b", and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace cli_test
