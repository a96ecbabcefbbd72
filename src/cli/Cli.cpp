/*
 * Turns the program's arguments into one command run and an exit code. Main takes the password
 * from the environment before it reads any argument, then looks the first word up in a table and
 * calls that entry with the remaining words and a context that refers to Main's own output and
 * password. Exceptions thrown by the command end here: usage errors give 2, base::Exception and
 * memory exhaustion give 1. The signal handler and Interrupted share one flag, which an
 * InterruptGuard clears when it is created, so a long command has to hold a guard while it polls.
 */
#include "cli/Cli.h"

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "cli/Password.h"
#include "cli/UsageError.h"

#ifndef VARNOOK_VERSION
#define VARNOOK_VERSION "0"
#endif

namespace cli {
namespace {

// The type the language lets a signal handler write; volatile makes each poll read it again.
volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

void WriteStderr(const std::string& text) {
  Output err(2, 4096);
  err.Write(text);
}

struct CommandEntry {
  const char* name;
  int (*run)(CommandContext&, const Words&);
};

constexpr CommandEntry kCommands[] = {
    {"detect", RunDetect}, {"dump", RunDump},       {"tables", RunTables},
    {"fields", RunFields}, {"export", RunExport},   {"replace", RunReplace},
    {"import", RunImport},   {"workbook", RunWorkbook},
};

// Runs before the command parses its words, so help works even when required arguments are
// missing. The search ends at "--": in "dump -- --help" the last word is a positional argument.
bool WantsHelp(const Words& words) {
  for (const std::string& w : words) {
    if (w == "--") return false;
    if (w == "--help" || w == "-h") return true;
  }
  return false;
}

}  // namespace

bool Interrupted() { return g_interrupted != 0; }

InterruptGuard::InterruptGuard() {
  // A signal caught under an earlier guard must not stop this run.
  g_interrupted = 0;
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sa.sa_flags = SA_RESETHAND;  // a second signal ends the program at once
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

InterruptGuard::~InterruptGuard() {
  // Restores the default action, not a handler that was there before, so guards must not be
  // nested.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
}

void ReportError(const std::string& message) { WriteStderr("varnook-cli: " + message + "\n"); }

std::string ErrorText(const base::Exception& error) {
  const bool withDetail =
      !error.Detail().empty() &&
      (error.Kind() == base::ErrorKind::IO || error.Kind() == base::ErrorKind::InvalidCast);
  return withDetail ? error.Message() + "（" + error.Detail() + "）" : error.Message();
}

int Main(int argc, char** argv) {
  const std::optional<std::string> password = TakePasswordFromEnvironment();
  // An export reads one value after another of the same size: keep freed
  // blocks for the next value instead of mapping and zeroing fresh pages for
  // each one (the allocator's default for blocks above 128 KiB).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // Freed memory at the top of the heap stays with the process up to 64 MiB; a lower limit would
  // hand it back between values.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  Words words(argv + (argc > 0 ? 1 : 0), argv + argc);

  if (words.empty()) {
    ReportError("没有指定命令");
    WriteStderr(std::string("\n") + ProgramHelp());
    return 2;
  }
  const std::string command = words.front();
  words.erase(words.begin());
  Output out(1);

  try {
    if (command == "--help" || command == "-h") {
      out.Write(ProgramHelp());
      return 0;
    }
    if (command == "help") {
      // Without a further word this is the program's help; an unknown name gives nullptr, which
      // becomes a usage error.
      const char* help = words.empty() ? ProgramHelp() : CommandHelp(words.front());
      if (!help) throw UsageError("没有“" + words.front() + "”这个命令");
      out.Write(help);
      return 0;
    }
    if (command == "--version") {
      out.Line("varnook-cli " VARNOOK_VERSION);
      return 0;
    }
    for (const CommandEntry& entry : kCommands) {
      if (command != entry.name) continue;
      if (WantsHelp(words)) {
        out.Write(CommandHelp(command));
        return 0;
      }
      CommandContext context{out, password};
      int code = 0;
      try {
        code = entry.run(context, words);
        out.Flush();
      } catch (const UsageError& e) {
        // Output already produced goes out before the error message.
        out.Flush();
        ReportError(e.what());
        WriteStderr("用“varnook-cli " + command + " --help”查看用法。\n");
        return 2;
      }
      return code;
    }
    throw UsageError("没有“" + command + "”这个命令");
  } catch (const UsageError& e) {
    ReportError(e.what());
    WriteStderr("用“varnook-cli --help”查看命令。\n");
    return 2;
  } catch (const base::Exception& e) {
    // The flush can fail too; the first error is the one to report.
    try {
      out.Flush();
    } catch (...) {
    }
    ReportError(ErrorText(e));
    return 1;
  } catch (const std::bad_alloc&) {
    ReportError("内存不足");
    return 1;
  }
}

}  // namespace cli
