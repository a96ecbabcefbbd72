// The contract every provider gives data::Table, written once and run on
// each back end the tests can start (TableContractTest.cpp holds the cases).
//
// A back end supplies its own fixture: a database holding tables in some of
// the roles below, each with a key, a short text and a long value column,
// and a way to read what is stored with a program other than the layer
// under test. A role a back end cannot fill is left empty and the cases that
// need it are skipped there.
//  - three: exactly 3 rows, distinct long values, none of them null (the
//    cursor cases count on the number);
//  - many: 3 rows or more, the same otherwise (the three-row table where
//    the back end names none);
//  - one: exactly 1 row, a non-null long value;
//  - empty: no rows; a new row gets its key from the table (a default);
//  - keyless: no primary key or unique index, the columns label (text),
//    n (integer), f (float) and data (long value), rows
//    ("a", 1, 1.0), ("b", 2, 2.0), ("b", 2, 3.0), ("c", null, 4.0), the two
//    "b" rows telling apart only by the float.
// The SQL back ends fill the role tables' rows with keys 1, 2, 3, texts
// "name<key>" and long values BlobFor(key).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/Connection.h"
#include "data/Table.h"
#include "tests/support/TestSupport.h"

namespace data::contract {

// "blob-<id>", a zero byte, then the bytes 1..255.
std::string BlobFor(int id);

// One stored row as the back end's own reader sees it.
struct StoredRow {
  std::string key;                  // the key (keyless: the float) as text
  std::optional<std::string> text;  // the text column (keyless: label)
  std::optional<std::string> data;  // the long value; nullopt for a null
};

struct Backend {
  std::string name;
  // Table names by role; empty where the back end has none.
  std::string three, many, one, empty, keyless;
  // The column names of the role tables (the keyless table's are fixed).
  std::string keyColumn = "id", textColumn = "name", dataColumn = "data";
  // Makes the database in the folder; returns the connection string. May
  // replace the connection's provider choice (undone after each case).
  std::function<std::string(const std::string& dir)> make;
  // Every row of a table in the table's own order (key order; the keyless
  // table by its float), read by a program that is not ours.
  std::function<std::vector<StoredRow>(const std::string& table)> storedRows;
  // Makes the database refuse changes to `table` (updates and inserts);
  // the refusal's text contains refusalText and has refusalKind. Unset
  // when it cannot.
  std::function<void(const std::string& table)> refuseUpdates;
  std::string refusalText;
  base::ErrorKind refusalKind = base::ErrorKind::Refused;
  // The text column a new row of the empty table gets by default (unset:
  // the back end gives none worth checking).
  std::optional<std::string> defaultText;
  // A connection string with the password `wrong`, and what the server says
  // to it; unset for a back end without a login.
  std::function<std::string(const std::string& wrong)> withPassword;
  std::string loginRefusalText;
  // The long values can be written (and another writer can change them).
  bool writable = true;
};

class TableContractTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;
  void TearDown() override;

  void OpenTable(const std::string& name);
  // A source file for LoadFromFile holding `bytes`.
  std::string WriteSource(const std::string& bytes);
  // The stored long value of row `row` of `table`, "<no row>" when absent.
  std::optional<std::string> StoredData(const std::string& table, size_t row) const;
  size_t StoredCount(const std::string& table) const;
  bool Has(const std::string& role) const { return !role.empty(); }
  // The table of three rows or more ("" when none).
  const std::string& Many() const { return Has(backend.many) ? backend.many : backend.three; }
  // That table, or else the one-row table, for the cases that need rows but
  // not how many.
  const std::string& Any() const { return Has(Many()) ? Many() : backend.one; }

  testsupport::ScratchDir dir;
  Backend backend;
  Connection conn;
  Table table{&conn};
  int scrolls = 0;
  int sources = 0;
};

}  // namespace data::contract

namespace data::contract {

// A SQLite database written with libsqlite3 and read back with the sqlite3
// command. `connect` turns the file's path into the connection string (and
// may replace the provider choice, for a driver in between). With `keyless`
// the database also holds the keyless table "loose".
// Back ends print as their name in test reports.
inline void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

// A back end with the SQL fixture's roles: "three", "one", "empty" (its
// text defaulting to "无名") and the keyless "loose".
Backend SqlBackend(const std::string& name);

// The rows of a reader's text: a line a row, "key|text|data", the text and
// the data in hex and "-" for a null.
std::vector<StoredRow> ParseStoredRows(const std::string& text);

// The name a back end's cases carry.
inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) { return info.param.name; }

Backend SqliteFileBackend(const std::string& name, std::function<std::string(const std::string& path)> connect,
                          bool keyless);

}  // namespace data::contract
