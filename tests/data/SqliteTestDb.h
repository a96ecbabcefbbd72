// Test helpers for the data-access tests: a SQLite database written with
// libsqlite3 directly (not through the layer under test), and running the
// sqlite3 command to read back what the layer wrote; the shared scratch
// folder and file helpers under the names these tests use.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace data::testing {

// The shared scratch folder, its path as a filesystem path.
class TempDir : public testsupport::ScratchDir {
 public:
  TempDir() : ScratchDir("varnook-data-test") {}
  std::filesystem::path Path() const { return ScratchDir::Path(); }
};

// A database written by the test itself. Every call fails the test (through
// an exception) when SQLite reports an error.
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
  // The same with every parameter a blob.
  void ExecWithBlobs(const std::string& sql, const std::vector<std::string>& blobs);
  sqlite3* Handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// The connection string the connection dialog composes for a database file.
std::string JetConnectionString(const std::string& path);

// Runs a program (no shell) and returns what it wrote to stdout; throws when
// it cannot be started or ends with a non-zero status.
inline std::string RunProgram(const std::vector<std::string>& argv) { return testsupport::ProgramOutput(argv); }

// The sqlite3 command's output for one query, trailing newline removed.
std::string Sqlite3Query(const std::string& dbPath, const std::string& sql);

inline std::string ReadFileBytes(const std::string& path) { return testsupport::ReadFile(path); }
inline void WriteFileBytes(const std::string& path, const std::string& bytes) { testsupport::WriteFile(path, bytes); }
// Upper-case hex, as sqlite3's hex() prints it.
inline std::string Hex(const std::string& bytes) { return testsupport::Hex(bytes); }
using testsupport::AllByteValues;

}  // namespace data::testing
