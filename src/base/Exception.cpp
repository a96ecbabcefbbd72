/*
 * Builds the program's exceptions. The named constructors fix the kind and pass through to the one
 * real constructor, and the Throw functions add the throw for callers that have just an errno and
 * a message. Outside of IO and the missing database file, the errno stays at the header's default
 * of 0.
 */
#include "base/Exception.h"

#include <cstring>
#include <utility>

#include "base/TextCodec.h"

namespace base {

Exception::Exception(std::string message, ErrorKind kind, std::string detail, int error)
    : message_(std::move(message)), kind_(kind), detail_(std::move(detail)), errno_(error) {}

Exception Exception::IO(std::string message, int err) {
  return Exception(std::move(message), ErrorKind::IO, std::strerror(err), err);
}

Exception Exception::NotFound(std::string message, std::string detail) {
  return Exception(std::move(message), ErrorKind::NotFound, std::move(detail));
}

Exception Exception::InvalidArgument(std::string message, std::string detail) {
  return Exception(std::move(message), ErrorKind::InvalidArgument, std::move(detail));
}

Exception Exception::Unsupported(std::string message, std::string detail) {
  return Exception(std::move(message), ErrorKind::Unsupported, std::move(detail));
}

Exception Exception::Corrupt(std::string message, std::string detail) {
  return Exception(std::move(message), ErrorKind::Corrupt, std::move(detail));
}

Exception Exception::Refused(std::string message, std::string detail) {
  return Exception(std::move(message), ErrorKind::Refused, std::move(detail));
}

void ThrowIOError(const std::string& message, int err) { throw Exception::IO(message, err); }

// SanitizeUtf8 runs before the quotes go on, so the result can be joined to any UTF-8 message.
std::string QuotedPath(std::string_view path) { return "“" + SanitizeUtf8(path) + "”"; }

// Takes shownPath as it stands, without the cleaning QuotedPath does, so the caller passes text
// already fit to show.
void ThrowDatabaseFileMissing(const std::string& shownPath, int err) {
  throw Exception("数据库文件“" + shownPath + "”不存在", ErrorKind::NotFound, std::strerror(err), err);
}

}  // namespace base
