/*
 * Obtains a password from the environment or from a terminal prompt. While a prompt waits, the
 * saved terminal settings sit in globals, where the signal handler can reach them. Echo goes off
 * only after the handlers are installed, and comes back before the old ones return.
 */
#include "cli/Password.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/FileIo.h"

namespace cli {
namespace {

struct termios g_saved;
volatile sig_atomic_t g_restore = 0;

// Raising the signal again under its default action lets the process end by that signal.
void RestoreAndRaise(int sig) {
  if (g_restore) tcsetattr(0, TCSAFLUSH, &g_saved);
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

std::optional<std::string> TakePasswordFromEnvironment() {
  char* value = std::getenv(kPasswordVariable);
  if (!value) return std::nullopt;
  // Copied first, since getenv points into the very text wiped below.
  std::string password(value);
  // The block /proc/<pid>/environ shows is the process's own memory: wiping
  // the text there takes it out of sight too.
  std::memset(value, 0, std::strlen(value));
  ::unsetenv(kPasswordVariable);
  return password;
}

bool StdinIsTerminal() { return ::isatty(0) == 1; }

std::optional<std::string> PromptPassword(const std::string& prompt) {
  if (!StdinIsTerminal()) return std::nullopt;
  if (tcgetattr(0, &g_saved) != 0) return std::nullopt;
  struct termios quiet = g_saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // The newline of Enter is still echoed, so later output starts on a fresh line.
  quiet.c_lflag |= ECHONL;

  struct sigaction restore {};
  restore.sa_handler = RestoreAndRaise;
  sigemptyset(&restore.sa_mask);
  struct sigaction oldInt {}, oldTerm {}, oldHup {};
  sigaction(SIGINT, &restore, &oldInt);
  sigaction(SIGTERM, &restore, &oldTerm);
  sigaction(SIGHUP, &restore, &oldHup);
  g_restore = 1;
  tcsetattr(0, TCSAFLUSH, &quiet);

  (void)!::write(2, prompt.data(), prompt.size());
  std::string line;
  bool complete = false;
  char c;
  for (;;) {
    size_t got = 0;
    // Single bytes, so that nothing after the line is consumed.
    if (base::ReadFull(0, &c, 1, &got) != 0 || got == 0) break;
    if (c == '\n') {
      complete = true;
      break;
    }
    line.push_back(c);
  }

  tcsetattr(0, TCSAFLUSH, &g_saved);
  g_restore = 0;
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGHUP, &oldHup, nullptr);
  // A bare Enter gives an empty password, not nullopt.
  if (!complete && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace cli
