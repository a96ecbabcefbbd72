// A scratch SQLite file with a connection and a table over it, and files to
// load values from: what the SQLite provider's own tests start from.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "SqliteTestDb.h"
#include "data/Connection.h"
#include "data/Table.h"

namespace data::testing {

class SqliteTableFixture : public ::testing::Test {
 protected:
  explicit SqliteTableFixture(const char* fileName) : path(dir.File(fileName)) {}

  // A new file in the scratch folder holding `bytes`; its path.
  std::string Source(const std::string& bytes) {
    const std::string p = dir.File("source" + std::to_string(++sources) + ".bin");
    WriteFileBytes(p, bytes);
    return p;
  }

  TempDir dir;
  std::string path;
  Connection conn;
  Table table{&conn};
  int sources = 0;  // files made so far (their names count up)
};

}  // namespace data::testing
