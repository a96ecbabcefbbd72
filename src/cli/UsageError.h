// A command line the program cannot run: a missing or unknown argument, a
// value of the wrong form, a password written on the command line. It ends
// the program with exit code 2 and its message (Chinese, UTF-8) on standard
// error, followed by a pointer to the command's help.
#pragma once

#include <stdexcept>
#include <string>

namespace cli {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace cli
