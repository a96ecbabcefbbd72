// Runs the real varnook-cli program as a child process, as a script would,
// and collects its exit code, standard output and standard error.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cli_test {

struct CliResult {
  int code = -1;        // exit code, or 128 + signal
  std::string out;
  std::string err;
};

struct CliOptions {
  std::map<std::string, std::string> env;  // added to (or replacing) the test's environment
  std::vector<std::string> unsetEnv;       // removed from it
  std::optional<std::string> input;        // standard input; /dev/null when absent
  std::string workingDirectory;            // empty: the test's
  int inputFd = -1;  // StartCli: standard input from this descriptor (the test keeps the other end)
  int outputFd = -1;  // StartCli: standard output to this descriptor instead of the file
};

// The path of the varnook-cli program under test.
std::string CliPath();

CliResult RunCli(const std::vector<std::string>& args, const CliOptions& options = {});

// Starts the program without waiting: standard output and error go to the
// given files (empty: /dev/null). Returns its process id.
pid_t StartCli(const std::vector<std::string>& args, const CliOptions& options,
               const std::string& outFile = {}, const std::string& errFile = {});

// Waits for a started program; returns its exit code or 128 + signal.
int WaitCli(pid_t pid);

// The lines of a text, without their line breaks.
std::vector<std::string> Lines(const std::string& text);

}  // namespace cli_test
