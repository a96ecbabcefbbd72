/*
 * Keeps one process-wide handler and routes the exception in flight to it, or to stderr when none
 * is installed. HandleCurrentException takes the exception as a pointer, so a handler can rethrow
 * it to learn its type. What the handler itself throws is written to stderr and goes no further.
 */
#include "platform/ErrorHandler.h"

#include <cstdio>

#include "base/Exception.h"

namespace platform {
namespace {

ExceptionHandler& Handler() {
  static ExceptionHandler handler;
  return handler;
}

void WriteToStderr(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const base::Exception& e) {
    if (e.Kind() != base::ErrorKind::Abort) std::fprintf(stderr, "%s\n", ErrorBoxText(e.Message()).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "未知的错误\n");
  }
}

}  // namespace

std::string ErrorBoxText(const std::string& message) {
  // Without the cast a UTF-8 tail byte such as 0x80 would be negative where char is signed, and a
  // message ending in Chinese would get no dot.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

ExceptionHandler SetExceptionHandler(ExceptionHandler handler) {
  ExceptionHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

void HandleCurrentException() {
  std::exception_ptr error = std::current_exception();
  if (!error) return;
  // A copy: the handler may install another one while it runs.
  ExceptionHandler handler = Handler();
  if (handler) {
    try {
      handler(error);
    } catch (...) {
      WriteToStderr(std::current_exception());
    }
  } else {
    WriteToStderr(error);
  }
}

}  // namespace platform
