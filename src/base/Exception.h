// The one exception family of the program.
//
// Every failure that reaches the operator is a base::Exception (or derives
// from it). It carries:
//  - Message(): the text exactly as the product shows it, UTF-8;
//  - Kind(): what went wrong, for code and tests to branch on (never parse
//    the text to decide);
//  - Detail(): a technical addition (a path, an errno text, a provider
//    message) for logs and tests; it is never shown on its own and never
//    holds a password;
//  - Errno(): the system error it came from, 0 when none.
// The standard error box shows Message() only. The named constructors make
// the common kinds; a path (or any name from outside) goes into a message
// through QuotedPath, so every message shows one the same way.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace base {

enum class ErrorKind {
  Generic,          // anything without a more specific kind
  NotFound,         // a named thing (field, table, file) does not exist
  Closed,           // an operation on a closed dataset or connection
  InvalidArgument,  // a value the operation cannot take
  InvalidCast,      // a field used as a kind it is not (a large object)
  Range,            // an index or size past the end of the data
  Corrupt,          // stored data that is not as its format says
  Unsupported,      // a format, provider or feature this build cannot handle
  IO,               // a file or device operation failed
  Refused,          // the database or server refused the operation
  Usage,            // a command line the program cannot run
  Abort,            // a silent abort: unwinds without being shown
};

class Exception : public std::exception {
 public:
  explicit Exception(std::string message, ErrorKind kind = ErrorKind::Generic,
                     std::string detail = {}, int error = 0);

  // Kind IO; the detail is strerror(err), and err is kept.
  static Exception IO(std::string message, int err);
  static Exception NotFound(std::string message, std::string detail = {});
  static Exception InvalidArgument(std::string message, std::string detail = {});
  static Exception Unsupported(std::string message, std::string detail = {});
  static Exception Corrupt(std::string message, std::string detail = {});
  static Exception Refused(std::string message, std::string detail = {});

  const std::string& Message() const noexcept { return message_; }
  ErrorKind Kind() const noexcept { return kind_; }
  const std::string& Detail() const noexcept { return detail_; }
  int Errno() const noexcept { return errno_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  ErrorKind kind_;
  std::string detail_;
  int errno_;
};

// Throws Exception::IO(message, err).
[[noreturn]] void ThrowIOError(const std::string& message, int err);

// Throws the one NotFound text for a database file that is not there (every
// opener of a database file says it the same way). `shownPath` as it may
// appear in a message (valid UTF-8); the detail holds strerror(err).
[[noreturn]] void ThrowDatabaseFileMissing(const std::string& shownPath, int err);

// A path as a message shows it: between Chinese quotation marks, with what
// is not valid UTF-8 replaced by U+FFFD (a name from outside may hold any
// bytes).
std::string QuotedPath(std::string_view path);

}  // namespace base
