// Helpers for the transfer and command-line tests: a scratch folder, the
// long values of an Access table as `mdb-export -b hex` gives them (read by
// a program that is not ours), a SQLite database written with libsqlite3
// directly, and small file helpers.
#pragma once

#include <sqlite3.h>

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

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// The names in a folder, sorted.
std::vector<std::string> ListDir(const std::string& path);

// A database written by the test itself; every call throws on an error.
class SqliteDb {
 public:
  explicit SqliteDb(const std::string& path);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  void Exec(const std::string& sql);
  // Runs one statement with the parameters bound in order: a value as a
  // blob of its bytes, nullopt as NULL.
  void Run(const std::string& sql, const std::vector<std::optional<std::string>>& params);

 private:
  sqlite3* db_ = nullptr;
};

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
std::string Hex(std::string_view bytes);

}  // namespace transfer_test
