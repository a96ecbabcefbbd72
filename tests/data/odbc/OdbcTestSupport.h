// Test support shared by the ODBC tests: running a helper program and the
// byte pattern that the TDS test server generates too.
#pragma once

#include <string>
#include <vector>

namespace data::odbc::testing {

// The bytes of tds_server.py's pattern(seed, size): a pseudo-random 64 KiB
// block, repeated, each block starting with its number (so zero bytes occur
// all through it and a shifted or repeated block is caught).
std::string Pattern(unsigned seed, size_t size);

// Runs a program (no shell); returns its exit status and what it wrote to
// stdout and stderr.
struct ProgramResult {
  int status = -1;
  std::string output;
};
ProgramResult RunCapture(const std::vector<std::string>& argv);

}  // namespace data::odbc::testing
