// Test helpers for the data-access tests: a scratch folder, a SQLite database
// written with libsqlite3 directly (not through the layer under test), and
// running the sqlite3 command to read back what the layer wrote.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace data::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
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
  // Runs one statement with the parameters bound as blobs (nullptr-free:
  // every value is bound as a blob of its bytes).
  void ExecWithBlobs(const std::string& sql, const std::vector<std::string>& blobs);
  sqlite3* Handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// The connection string the connection dialog composes for a database file.
std::string JetConnectionString(const std::string& path);

// Runs a program (no shell) and returns what it wrote to stdout; throws when
// it cannot be started or ends with a non-zero status.
std::string RunProgram(const std::vector<std::string>& argv);

// The sqlite3 command's output for one query, trailing newline removed.
std::string Sqlite3Query(const std::string& dbPath, const std::string& sql);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string Hex(const std::string& bytes);
// All 256 byte values, then `extra` bytes of a simple pattern.
std::string AllByteValues(size_t extra = 0);

}  // namespace data::testing
