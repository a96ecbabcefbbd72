// The commands of varnook-cli, one function each, and what they share.
//
// Each command takes the words after its name and returns the exit code:
// 0 success, 1 a failure (reported on standard error as it happens). A
// command line it cannot run throws UsageError (exit code 2); a failure that
// ends the command throws base::Exception, which the caller reports. Every
// message to standard error goes through ReportError, in the tool's words
// (the same as the window's boxes where the same thing failed).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Exception.h"

namespace cli {

class Output;

struct CommandContext {
  Output& out;                                    // standard output
  const std::optional<std::string>& environmentPassword;  // taken at start
};

using Words = std::vector<std::string>;

int RunDetect(CommandContext& context, const Words& words);
int RunDump(CommandContext& context, const Words& words);
int RunTables(CommandContext& context, const Words& words);
int RunFields(CommandContext& context, const Words& words);
int RunExport(CommandContext& context, const Words& words);
int RunReplace(CommandContext& context, const Words& words);
int RunImport(CommandContext& context, const Words& words);
int RunWorkbook(CommandContext& context, const Words& words);

struct DatabaseArgument;
// The DATABASE word resolved with the context's password (or a prompt).
DatabaseArgument DatabaseFromWords(CommandContext& context, const std::string& word);

// "varnook-cli: " + message on standard error.
void ReportError(const std::string& message);
// The text shown for an error: its message, with the technical detail of a
// file or type error after it.
std::string ErrorText(const base::Exception& error);

// The help texts (UTF-8, ending in a line break).
const char* ProgramHelp();
// nullptr for an unknown command.
const char* CommandHelp(const std::string& command);

// Set by SIGINT, SIGTERM and SIGHUP while a long command runs that stops
// cleanly between steps; see InterruptGuard.
bool Interrupted();

// While alive, the three signals ask the running command to stop at its next
// step (a second one ends the program at once).
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};

}  // namespace cli
