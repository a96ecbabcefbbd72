// Helpers for the Access reader tests: copies of the shared test files in a
// private temporary folder, and the reference reader (mdbtools' command-line
// programs, which do not share our code) run on the same file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace jettest {

// The folder of the real Access test files.
std::string AccessDataDir();

// The Access test files (.mdb, .accdb) in that folder, sorted by name.
std::vector<std::string> AccessFileNames();

// The shared scratch folder, able to take copies of the test files.
class ScratchDir : public testsupport::ScratchDir {
 public:
  ScratchDir() : testsupport::ScratchDir("varnook-jet") {}
  // Copies a test file into the folder and returns the copy's path.
  std::string Copy(const std::string& fileName) const;
};

using testsupport::ReadFile;
using testsupport::WriteFile;

// Runs a program (no shell) and returns what it wrote to standard output.
// Fails the test (returns nullopt) when it cannot be run or exits non-zero.
std::optional<std::string> Run(const std::vector<std::string>& argv);

// `mdb-tables -1`: every table name, one per line.
std::vector<std::string> MdbTables(const std::string& file);

// A table as `mdb-export -b hex` prints it: the header row (column names)
// and every row, a null as an empty optional. Binary and OLE values are
// decoded from hex to bytes; dates are printed "%Y-%m-%d %H:%M:%S".
struct ExportedTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
};
ExportedTable MdbExport(const std::string& file, const std::string& table);

using testsupport::HexDecode;

}  // namespace jettest
