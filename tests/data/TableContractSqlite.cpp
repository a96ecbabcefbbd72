// The SQL back ends' common parts, and the SQLite fixture of the contract
// cases, shared by the SQLite provider and the SQLite ODBC driver.
#include <memory>
#include <sstream>

#include "SqliteTestDb.h"
#include "TableContract.h"

namespace data::contract {

// Sets only the table names and the default text. The functions make and storedRows stay unset
// here, so a caller has to fill them in before the cases can run, as SqliteFileBackend does.
Backend SqlBackend(const std::string& name) {
  Backend b;
  b.name = name;
  b.three = "three";
  b.one = "one";
  b.empty = "empty";
  b.keyless = "loose";
  b.defaultText = "无名";
  return b;
}

// Splits each line at the bars into a plain key and two hex fields. "1|6E616D6531|-" gives key
// "1", text "name1" and a null value, while an empty field gives an empty string, not a null.
std::vector<StoredRow> ParseStoredRows(const std::string& text) {
  auto decode = [](const std::string& hex) -> std::optional<std::string> {
    if (hex == "-") return std::nullopt;
    return testsupport::HexDecode(hex);
  };
  std::vector<StoredRow> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key, name, data;
    std::getline(fields, key, '|');
    std::getline(fields, name, '|');
    std::getline(fields, data, '|');
    rows.push_back({key, decode(name), decode(data)});
  }
  return rows;
}

Backend SqliteFileBackend(const std::string& name, std::function<std::string(const std::string& path)> connect,
                          bool keyless) {
  // The path is known only once make runs. The three lambdas share this string, so storedRows and
  // refuseUpdates find the file that make created last, also in copies of the Backend; make has to
  // run first.
  auto path = std::make_shared<std::string>();
  Backend b = SqlBackend(name);
  if (!keyless) b.keyless.clear();
  b.make = [path, connect, keyless](const std::string& dir) {
    *path = dir + "/contract.sqlite";
    testing::SqliteDb db(*path);
    // These names must match the ones SqlBackend sets.
    for (auto [table, rows] : {std::pair{"empty", 0}, {"one", 1}, {"three", 3}}) {
      db.Exec(std::string("CREATE TABLE ") + table +
              "(id INTEGER PRIMARY KEY, name TEXT DEFAULT '无名', data BLOB)");
      for (int id = 1; id <= rows; ++id) {
        db.ExecWithBlobs(std::string("INSERT INTO ") + table + "(id, name, data) VALUES (" +
                             std::to_string(id) + ", 'name" + std::to_string(id) + "', ?1)",
                         {BlobFor(id)});
      }
    }
    if (keyless) {
      // The two b rows differ only in f and data, and the c row has a null n. The keyless case
      // counts on both, and on these four rows.
      db.Exec("CREATE TABLE loose(label VARCHAR(20), n INTEGER, f REAL, data BLOB);"
              "INSERT INTO loose VALUES ('a', 1, 1.0, x'01'), ('b', 2, 2.0, x'02'),"
              " ('b', 2, 3.0, x'03'), ('c', NULL, 4.0, x'04');");
    }
    return connect(*path);
  };
  b.storedRows = [path](const std::string& table) {
    const bool loose = table == "loose";
    // One line a row: key, text and value in hex ("-" for a null).
    const std::string key = loose ? "f" : "id";
    const std::string text = loose ? "label" : "name";
    // The order by key fixes which row an index means: for the keyless table 0 is a, 1 and 2 are
    // b, 3 is c.
    const std::string out = testing::Sqlite3Query(
        *path, "SELECT " + key + ", coalesce(hex(CAST(" + text + " AS BLOB)), '-'), "
               "coalesce(hex(data), '-') FROM " + table + " ORDER BY " + key);
    return ParseStoredRows(out);
  };
  b.refuseUpdates = [path](const std::string& table) {
    testing::SqliteDb db(*path);
    // RAISE(ABORT) undoes the statement and hands its text to the caller as the error. The update
    // text must equal refusalText below.
    db.Exec("CREATE TRIGGER refuse_" + table + " BEFORE UPDATE ON " + table +
            " BEGIN SELECT RAISE(ABORT, '不许修改'); END;"
            "CREATE TRIGGER refuse_ins_" + table + " BEFORE INSERT ON " + table +
            " BEGIN SELECT RAISE(ABORT, '不许添加'); END;");
  };
  b.refusalText = "不许修改";
  return b;
}

}  // namespace data::contract
