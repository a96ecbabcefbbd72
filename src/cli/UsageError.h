// A command line the program cannot run: a missing or unknown argument, a
// value of the wrong form, a password written on the command line. It ends
// the program with exit code 2 and its message (Chinese, UTF-8) on standard
// error, followed by a pointer to the command's help. A member of the one
// exception family, of kind Usage.
#pragma once

#include <string>
#include <utility>

#include "base/Exception.h"

namespace cli {

class UsageError : public base::Exception {
 public:
  explicit UsageError(std::string message) : base::Exception(std::move(message), base::ErrorKind::Usage) {}
};

}  // namespace cli
