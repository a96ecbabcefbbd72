// Test support shared by the ODBC tests: the byte pattern that the TDS test
// server generates too, and the shared way of running a helper program.
#pragma once

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace data::odbc::testing {

// The bytes of tds_server.py's pattern(seed, size): a pseudo-random 64 KiB
// block, repeated, each block starting with its number (so zero bytes occur
// all through it and a shifted or repeated block is caught).
std::string Pattern(unsigned seed, size_t size);

// Runs a program (no shell); returns its exit status and what it wrote,
// standard output followed by standard error.
struct ProgramResult {
  int status = -1;
  std::string output;
};
inline ProgramResult RunCapture(const std::vector<std::string>& argv) {
  testsupport::ProgramResult r = testsupport::RunProgram(argv);
  return {r.status, r.out + r.err};
}

}  // namespace data::odbc::testing
