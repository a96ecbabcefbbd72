// Helpers every test folder uses: a scratch folder, whole-file read and
// write, hex text, running a program (no shell) and catching the error text
// of a call. One copy for all the test programs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Exception.h"

namespace testsupport {

// A fresh private folder under the system's temporary folder, removed with
// everything in it at the end (permissions a test took away are given back
// first, so the removal works).
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& hint = "varnook-test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The names in the folder, sorted (hidden ones included).
  std::vector<std::string> Names() const;

 private:
  std::string path_;
};

// The whole file; throws std::runtime_error when it cannot be read.
std::string ReadFile(const std::string& path);
// Creates or truncates the file and writes the bytes; throws on failure.
void WriteFile(const std::string& path, std::string_view bytes);
// Whether the path names something (a link: what it points to).
bool FileExists(const std::string& path);

// Two hex digits a byte, upper case unless asked for lower case.
std::string Hex(std::string_view bytes, bool lowerCase = false);
// The bytes of hex text (either case); an odd last digit is dropped, and a
// character that is no hex digit fails the test (the bytes before it are
// returned).
std::string HexDecode(std::string_view hex);

// All 256 byte values, then `extra` bytes of a simple pattern.
std::string AllByteValues(size_t extra = 0);
// `size` bytes of a pattern that repeats only every 256 bytes and differs
// from its neighbours (a shifted or missing piece shows).
std::string PatternBytes(size_t size);

struct ProgramResult {
  int status = -1;  // exit status, or 128 + signal; 127 when it cannot start
  std::string out;
  std::string err;
};
// Runs a program found on PATH, with no shell, and collects both streams.
ProgramResult RunProgram(const std::vector<std::string>& argv);
// Its standard output; throws std::runtime_error unless it exits with 0.
std::string ProgramOutput(const std::vector<std::string>& argv);

// Binds a Unix socket at `path` and closes it unlistened, as a killed
// process leaves its socket file; true when the file is there.
bool MakeStaleSocket(const std::string& path);

// The error a call throws, or nullopt (and a test failure) when it returns.
std::optional<base::Exception> ErrorOf(const std::function<void()>& call);
// The message of that error ("" when none); its kind and detail on request.
std::string MessageOf(const std::function<void()>& call, base::ErrorKind* kind = nullptr,
                      std::string* detail = nullptr);

}  // namespace testsupport
