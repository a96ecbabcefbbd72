// Where an error that no command handles ends up, and the guard that sends
// it there.
//
// Qt's widget code is built without exception support, so an exception must
// never unwind through it. Every handler that a widget signal or an event
// override runs is therefore wrapped with Guarded(): an exception that
// escapes the handler is caught at that boundary and given to the installed
// exception handler (the application object installs one that shows the
// standard error box); the program then goes on. The application's event
// dispatch catches what slips past as well.
//
// ErrorBoxText is the standard error box's rule for its text. GUI thread
// only.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {

// The message with "." appended when it is not empty and its last character
// sorts after "." (so nothing is added after ".", "!", ")" or a blank; a
// message ending in a letter, a digit or a Chinese character gets one).
std::string ErrorBoxText(const std::string& message);

using ExceptionHandler = std::function<void(std::exception_ptr)>;

// Installs the handler (an empty one restores the default) and returns the
// previous one. The default writes the error to stderr.
ExceptionHandler SetExceptionHandler(ExceptionHandler handler);

// Gives the exception being handled to the installed handler. Call it only
// inside a catch block.
void HandleCurrentException();

// A callable that runs `f` and hands any exception that escapes it to
// HandleCurrentException. It passes its arguments on when `f` takes them and
// drops them otherwise (a handler without arguments on a signal with some).
template <class F>
auto Guarded(F f) {
  return [f = std::move(f)](auto&&... args) mutable {
    try {
      if constexpr (std::is_invocable_v<F&, decltype(args)...>) {
        f(std::forward<decltype(args)>(args)...);
      } else {
        f();
      }
    } catch (...) {
      HandleCurrentException();
    }
  };
}

// Runs `f` now, guarded as above.
template <class F>
void RunGuarded(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (...) {
    HandleCurrentException();
  }
}

}  // namespace platform
