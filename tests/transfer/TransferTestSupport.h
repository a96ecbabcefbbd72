// Helpers for the transfer and command-line tests: the long values of an
// Access table as `mdb-export -b hex` gives them (read by a program that is
// not ours), and the shared scratch folder, file helpers and test-written
// SQLite database under the names these tests use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/data/SqliteTestDb.h"

namespace transfer_test {

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test: the data tests' own.
using ScratchDir = data::testing::TempDir;

// The path of an Access test file in the shared test data.
std::string AccessFile(const std::string& name);

// Copies an Access test file into `dir` and returns the copy's path.
std::string CopyAccessFile(const std::string& name, const ScratchDir& dir);

// One column of an Access table through `mdb-export -b hex`: per row (in
// the file's order) the decoded bytes, or nullopt for an empty cell (null).
std::vector<std::optional<std::string>> MdbExportColumn(const std::string& file,
                                                        const std::string& table,
                                                        const std::string& column);

// A text column the same way: the texts as mdb-export prints them.
std::vector<std::optional<std::string>> MdbExportTextColumn(const std::string& file,
                                                            const std::string& table,
                                                            const std::string& column);

using testsupport::ReadFile;
using testsupport::WriteFile;

// The names in a folder, sorted.
std::vector<std::string> ListDir(const std::string& path);

// A database written by the test itself; every call throws on an error.
using data::testing::SqliteDb;

// The connection string the connection dialog composes for a database file.
using data::testing::JetConnectionString;

// Runs a shell command and returns its standard output; throws on a non-zero
// exit.
std::string RunCommand(const std::string& command);

// A word safe to pass to a shell inside single quotes.
std::string ShellQuote(const std::string& text);

// What sqlite3 (a program that is not ours) prints for `sql` on `db`.
std::string SqliteQuery(const std::string& db, const std::string& sql);

// `n` pseudo-random bytes, the same for the same seed.
std::string Random(size_t n, unsigned seed);

// The bytes in uppercase hexadecimal, as sqlite3's hex() gives them.
inline std::string Hex(std::string_view bytes) { return testsupport::Hex(bytes); }

}  // namespace transfer_test
