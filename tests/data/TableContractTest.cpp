// The dataset rules every provider must give data::Table: cursor flags,
// after-scroll, errors, edit / post / settle, insertion on an empty table.
// The suite runs once per backend; a backend makes a database holding the
// tables "empty" (0 rows), "one" (1 row) and "three" (3 rows), each with the
// columns id (integer key), name (short text) and data (a long binary value
// "blob-<id>" followed by a zero byte and the bytes 1..255).
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "SqliteTestDb.h"
#include "base/Exception.h"
#include "data/Connection.h"
#include "data/Table.h"

namespace data {
namespace {

using testing::TempDir;

std::string BlobFor(int id) {
  std::string s = "blob-" + std::to_string(id);
  s.push_back('\0');
  for (int i = 1; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

struct Backend {
  std::string name;
  // Makes the database in the folder; returns its connection string.
  std::function<std::string(const std::string& dir)> make;
  // The stored data of row `id` of table `table`, read by a program other
  // than the layer under test; nullopt for a null, "<no row>" when absent.
  std::function<std::optional<std::string>(const std::string& table, int id)> storedData;
  // Number of rows of the table, read the same way.
  std::function<int(const std::string& table)> storedCount;
  // Makes updates of `table` refused by the database (returns false when the
  // backend cannot).
  std::function<bool(const std::string& table)> refuseUpdates;
  bool writable = true;
};

Backend SqliteBackend() {
  auto path = std::make_shared<std::string>();
  Backend b;
  b.name = "sqlite";
  b.make = [path](const std::string& dir) {
    *path = dir + "/contract.sqlite";
    testing::SqliteDb db(*path);
    for (auto [table, rows] : {std::pair{"empty", 0}, {"one", 1}, {"three", 3}}) {
      db.Exec(std::string("CREATE TABLE ") + table +
              "(id INTEGER PRIMARY KEY, name TEXT, data BLOB)");
      for (int id = 1; id <= rows; ++id) {
        db.ExecWithBlobs(std::string("INSERT INTO ") + table + "(id, name, data) VALUES (" +
                             std::to_string(id) + ", 'name" + std::to_string(id) + "', ?1)",
                         {BlobFor(id)});
      }
    }
    return testing::JetConnectionString(*path);
  };
  b.storedData = [path](const std::string& table, int id) -> std::optional<std::string> {
    std::string out = testing::Sqlite3Query(
        *path, "SELECT CASE WHEN count(*) = 0 THEN '<no row>' WHEN max(data) IS NULL THEN "
               "'<null>' ELSE hex(max(data)) END FROM " + table +
                   " WHERE id = " + std::to_string(id));
    if (out == "<null>") return std::nullopt;
    if (out == "<no row>") return out;
    std::string bytes;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
      bytes.push_back(static_cast<char>(std::stoi(out.substr(i, 2), nullptr, 16)));
    }
    return bytes;
  };
  b.storedCount = [path](const std::string& table) {
    return std::stoi(testing::Sqlite3Query(*path, "SELECT count(*) FROM " + table));
  };
  b.refuseUpdates = [path](const std::string& table) {
    testing::SqliteDb db(*path);
    db.Exec("CREATE TRIGGER refuse_" + table + " BEFORE UPDATE ON " + table +
            " BEGIN SELECT RAISE(ABORT, '不许修改'); END;"
            "CREATE TRIGGER refuse_ins_" + table + " BEFORE INSERT ON " + table +
            " BEGIN SELECT RAISE(ABORT, '不许添加'); END;");
    return true;
  };
  return b;
}

class TableContractTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    backend = GetParam();
    conn.SetConnectionString(backend.make(dir.Path().string()));
    table.SetAfterScroll([this] { ++scrolls; });
  }

  void OpenTable(const std::string& name) {
    table.SetTableName(name);
    table.Open();
  }

  std::string WriteSource(const std::string& bytes) {
    const std::string path = dir.File("source-" + std::to_string(++sources) + ".bin");
    testing::WriteFileBytes(path, bytes);
    return path;
  }

  TempDir dir;
  Backend backend;
  Connection conn;
  Table table{&conn};
  int scrolls = 0;
  int sources = 0;
};

struct FlagCase {
  const char* table;
  const char* calls;  // O open, C close, F First, L Last, P Prior, N Next
  bool bof, eof;
  int row;      // current row (0-based); -1 when closed or empty
  int scrolls;  // after-scroll calls over the whole sequence
};

TEST_P(TableContractTest, CursorFlagsFollowTheDatasetRules) {
  const FlagCase cases[] = {
      {"three", "", true, true, -1, 0},
      {"three", "O", true, false, 0, 1},
      {"three", "ON", false, false, 1, 2},
      {"three", "ONN", false, false, 2, 3},
      {"three", "ONNN", false, true, 2, 4},     // a Next that finds no row still scrolls
      {"three", "ONNNN", false, true, 2, 5},
      {"three", "OL", false, true, 2, 2},
      {"three", "OLF", true, false, 0, 3},      // First clears the at-end flag
      {"three", "OFL", false, true, 2, 3},      // Last clears the at-beginning flag
      {"three", "OLP", false, false, 1, 3},
      {"three", "ONP", false, false, 0, 3},     // back on the first row, not yet at its edge
      {"three", "ONPP", true, false, 0, 4},
      {"three", "OP", true, false, 0, 2},
      {"three", "OLNP", false, false, 1, 4},
      {"three", "OF", true, false, 0, 2},
      {"three", "ONC", true, true, -1, 2},
      {"three", "ONNCO", true, false, 0, 4},
      {"one", "O", true, false, 0, 1},
      {"one", "ON", false, true, 0, 2},
      {"one", "OP", true, false, 0, 2},
      {"one", "OL", false, true, 0, 2},
      {"one", "OLF", true, false, 0, 3},
      {"one", "ONP", true, false, 0, 3},
      {"empty", "O", true, true, -1, 0},        // an empty table opens without a scroll
      {"empty", "OF", true, true, -1, 1},
      {"empty", "OL", true, true, -1, 1},
      {"empty", "ON", true, true, -1, 1},
      {"empty", "OP", true, true, -1, 1},
      {"empty", "ONPLF", true, true, -1, 4},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.calls);
    table.Close();
    table.SetTableName(c.table);
    scrolls = 0;
    for (const char* p = c.calls; *p; ++p) {
      switch (*p) {
        case 'O': table.Open(); break;
        case 'C': table.Close(); break;
        case 'F': table.First(); break;
        case 'L': table.Last(); break;
        case 'P': table.Prior(); break;
        case 'N': table.Next(); break;
      }
    }
    EXPECT_EQ(table.Bof(), c.bof);
    EXPECT_EQ(table.Eof(), c.eof);
    EXPECT_EQ(scrolls, c.scrolls);
    if (c.row >= 0) {
      EXPECT_EQ(static_cast<int>(table.CurrentRow()), c.row);
      EXPECT_EQ(table.FieldByName("id").AsString(), std::to_string(c.row + 1));
    }
  }
}

TEST_P(TableContractTest, ClosedTableErrorsCarryTheComponentName) {
  const std::string closed = "ADOTable1: Cannot perform this operation on a closed dataset";
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"First", [&] { table.First(); }}, {"Last", [&] { table.Last(); }},
      {"Prior", [&] { table.Prior(); }}, {"Next", [&] { table.Next(); }},
      {"Edit", [&] { table.Edit(); }},   {"Post", [&] { table.Post(); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Message(), closed);
      EXPECT_EQ(e.Kind(), base::ErrorKind::Closed);
    }
  }
  EXPECT_TRUE(table.Bof());
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_EQ(scrolls, 0);

  // The field look-up reports the missing field, open or closed.
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "open" : "closed");
    if (open) OpenTable("three");
    try {
      table.FieldByName("图片");
      ADD_FAILURE() << "no error";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Message(), "ADOTable1: Field '图片' not found");
      EXPECT_EQ(e.Kind(), base::ErrorKind::NotFound);
    }
  }

  Table other(&conn, "ADOTable2");
  try {
    other.Last();
    ADD_FAILURE() << "no error";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Message(), "ADOTable2: Cannot perform this operation on a closed dataset");
  }
}

TEST_P(TableContractTest, FieldsReadTheCurrentRecord) {
  OpenTable("three");
  EXPECT_EQ(table.RecordCount(), 3);
  EXPECT_EQ(table.Fields().size(), 3u);
  Field& data = table.FieldByName("DATA");  // names compare without regard to case
  EXPECT_EQ(data.FieldName(), "data");
  for (int id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(data.AsString(), BlobFor(id));
    EXPECT_EQ(data.BlobSize(), static_cast<std::int64_t>(BlobFor(id).size()));
    EXPECT_EQ(table.FieldByName("name").AsString(), "name" + std::to_string(id));
    EXPECT_FALSE(data.IsNull());
    table.Next();
  }
}

TEST_P(TableContractTest, PostStoresTheLoadedFileAndDoesNotScroll) {
  if (!backend.writable) GTEST_SKIP() << "read-only backend";
  OpenTable("three");
  table.Next();
  const int before = scrolls;
  const std::string content = testing::AllByteValues(70000);
  table.Edit();
  EXPECT_EQ(table.GetState(), Table::State::Edit);
  table.FieldByName("data").LoadFromFile(WriteSource(content));
  // The pending value is what the field shows, before and after the post.
  EXPECT_EQ(table.FieldByName("data").AsString(), content);
  EXPECT_EQ(backend.storedData("three", 2), BlobFor(2));
  table.Post();
  EXPECT_EQ(table.GetState(), Table::State::Browse);
  EXPECT_EQ(scrolls, before);
  EXPECT_EQ(table.CurrentRow(), 1u);
  EXPECT_EQ(backend.storedData("three", 2), content);
  EXPECT_EQ(table.FieldByName("data").BlobSize(), static_cast<std::int64_t>(content.size()));
  // The other rows are untouched.
  EXPECT_EQ(backend.storedData("three", 1), BlobFor(1));
  EXPECT_EQ(backend.storedData("three", 3), BlobFor(3));

  // An empty file makes the content empty (not null).
  table.Edit();
  table.FieldByName("data").LoadFromFile(WriteSource(""));
  table.Post();
  EXPECT_EQ(backend.storedData("three", 2), std::string());
  EXPECT_EQ(table.FieldByName("data").BlobSize(), 0);
}

TEST_P(TableContractTest, LeavingAnEditedRecordSettlesIt) {
  if (!backend.writable) GTEST_SKIP() << "read-only backend";
  struct Case {
    const char* name;
    bool change;
    std::function<void(Table&)> leave;
  };
  const Case cases[] = {
      {"changed, Next", true, [](Table& t) { t.Next(); }},
      {"changed, Prior", true, [](Table& t) { t.Prior(); }},
      {"changed, First", true, [](Table& t) { t.First(); }},
      {"changed, Last", true, [](Table& t) { t.Last(); }},
      {"changed, MoveTo", true, [](Table& t) { t.MoveTo(0); }},
      {"changed, Close", true, [](Table& t) { t.Close(); }},
      {"unchanged, Next", false, [](Table& t) { t.Next(); }},
      {"unchanged, Close", false, [](Table& t) { t.Close(); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    table.Close();
    OpenTable("three");
    table.Next();  // row id 2
    const std::string content = "settled " + std::to_string(++n);
    table.Edit();
    if (c.change) table.FieldByName("data").LoadFromFile(WriteSource(content));
    const int before = scrolls;
    c.leave(table);
    if (table.Active()) {
      EXPECT_EQ(table.GetState(), Table::State::Browse);
      EXPECT_EQ(scrolls, before + 1);
    }
    auto stored = backend.storedData("three", 2);
    if (c.change) {
      EXPECT_EQ(stored, content);
    } else {
      EXPECT_NE(stored, content);
    }
  }
}

TEST_P(TableContractTest, RefusedPostKeepsStoredValueAndEditMode) {
  if (!backend.writable) GTEST_SKIP() << "read-only backend";
  if (!backend.refuseUpdates("three")) GTEST_SKIP() << "backend cannot refuse updates";
  OpenTable("three");
  table.Next();
  const std::string content = "never stored";
  table.Edit();
  table.FieldByName("data").LoadFromFile(WriteSource(content));
  try {
    table.Post();
    ADD_FAILURE() << "post succeeded";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Kind(), base::ErrorKind::Refused) << e.Message();
    EXPECT_NE(e.Message().find("不许修改"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(table.GetState(), Table::State::Edit);
  EXPECT_EQ(table.FieldByName("data").AsString(), content);  // still pending
  EXPECT_EQ(backend.storedData("three", 2), BlobFor(2));

  // Leaving the record posts again; refused again, the cursor stays and no
  // scroll happens.
  const int before = scrolls;
  EXPECT_THROW(table.Next(), base::Exception);
  EXPECT_THROW(table.Close(), base::Exception);
  EXPECT_TRUE(table.Active());
  EXPECT_EQ(table.CurrentRow(), 1u);
  EXPECT_EQ(scrolls, before);
  EXPECT_EQ(table.GetState(), Table::State::Edit);
  EXPECT_EQ(backend.storedData("three", 2), BlobFor(2));

  // Cancel gives the stored value back and frees the cursor.
  table.Cancel();
  EXPECT_EQ(table.FieldByName("data").AsString(), BlobFor(2));
  table.Next();
  EXPECT_EQ(table.CurrentRow(), 2u);
}

TEST_P(TableContractTest, EditOnAnEmptyTableStartsAnInsertion) {
  if (!backend.writable) GTEST_SKIP() << "read-only backend";
  OpenTable("empty");
  EXPECT_EQ(scrolls, 0);
  table.Edit();
  EXPECT_EQ(table.GetState(), Table::State::Insert);
  EXPECT_EQ(scrolls, 1);  // the new, empty record is shown
  Field& data = table.FieldByName("data");
  EXPECT_TRUE(data.IsNull());
  EXPECT_EQ(data.AsString(), "");
  EXPECT_EQ(data.BlobSize(), 0);
  const std::string content = testing::AllByteValues(10);
  data.LoadFromFile(WriteSource(content));
  table.Post();
  EXPECT_EQ(table.GetState(), Table::State::Browse);
  EXPECT_EQ(table.RecordCount(), 1);
  EXPECT_EQ(backend.storedCount("empty"), 1);
  EXPECT_EQ(table.FieldByName("data").AsString(), content);
  // The new row got the table's defaults (here its key).
  EXPECT_FALSE(table.FieldByName("id").IsNull());
  EXPECT_EQ(backend.storedData("empty", std::stoi(table.FieldByName("id").AsString())), content);
}

TEST_P(TableContractTest, AnUnchangedInsertionIsAbandoned) {
  if (!backend.writable) GTEST_SKIP() << "read-only backend";
  OpenTable("empty");
  table.Edit();
  table.Next();
  EXPECT_EQ(table.GetState(), Table::State::Browse);
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_TRUE(table.Bof() && table.Eof());
  EXPECT_EQ(backend.storedCount("empty"), 0);

  // A changed one is posted by leaving it.
  table.Edit();
  table.FieldByName("data").LoadFromFile(WriteSource("x"));
  table.Next();
  EXPECT_EQ(table.RecordCount(), 1);
  EXPECT_EQ(backend.storedCount("empty"), 1);
}

TEST_P(TableContractTest, RefusedInsertionStaysPending) {
  if (!backend.writable) GTEST_SKIP() << "read-only backend";
  if (!backend.refuseUpdates("empty")) GTEST_SKIP() << "backend cannot refuse inserts";
  OpenTable("empty");
  table.Edit();
  table.FieldByName("data").LoadFromFile(WriteSource("x"));
  EXPECT_THROW(table.Post(), base::Exception);
  EXPECT_EQ(table.GetState(), Table::State::Insert);
  EXPECT_EQ(table.FieldByName("data").AsString(), "x");
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_EQ(backend.storedCount("empty"), 0);
  table.Cancel();
  EXPECT_EQ(table.GetState(), Table::State::Browse);
  EXPECT_TRUE(table.FieldByName("data").IsNull());
}

TEST_P(TableContractTest, LargeObjectCallsOnOtherFieldsAreInvalidCasts) {
  OpenTable("three");
  table.Edit();
  Field& id = table.FieldByName("id");
  const std::string out = dir.File("out.bin");
  const std::string in = WriteSource("abc");
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"BlobSize", [&] { id.BlobSize(); }},
      {"SaveToFile", [&] { id.SaveToFile(out); }},
      {"LoadFromFile", [&] { id.LoadFromFile(in); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Message(), "Invalid class typecast");
      EXPECT_EQ(e.Kind(), base::ErrorKind::InvalidCast);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(out));  // refused before the file is made
  EXPECT_EQ(id.AsString(), "1");
  table.Cancel();
}

TEST_P(TableContractTest, SaveToFileWritesTheWholeContent) {
  OpenTable("three");
  const std::string out = dir.File("导出.Other");
  testing::WriteFileBytes(out, std::string(100000, 'x'));  // longer: must be truncated
  table.FieldByName("data").SaveToFile(out);
  EXPECT_EQ(testing::ReadFileBytes(out), BlobFor(1));

  const std::string bad = dir.File("no such folder/out.bin");
  try {
    table.FieldByName("data").SaveToFile(bad);
    ADD_FAILURE() << "no error";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Kind(), base::ErrorKind::IO);
    EXPECT_NE(e.Message().find(bad), std::string::npos) << e.Message();
  }
}

TEST_P(TableContractTest, LoadFromFileFailureChangesNothing) {
  OpenTable("three");
  Field& data = table.FieldByName("data");
  // Not in edit mode.
  EXPECT_THROW(data.LoadFromFile(WriteSource("x")), base::Exception);
  table.Edit();
  const std::string missing = dir.File("missing.bin");
  try {
    data.LoadFromFile(missing);
    ADD_FAILURE() << "no error";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Kind(), base::ErrorKind::IO);
    EXPECT_NE(e.Message().find(missing), std::string::npos) << e.Message();
  }
  EXPECT_EQ(table.GetState(), Table::State::Edit);
  EXPECT_EQ(data.AsString(), BlobFor(1));
  table.Next();  // unchanged: abandoned
  EXPECT_EQ(backend.storedData("three", 1), BlobFor(1));
}

TEST_P(TableContractTest, LongValuesAreReadForTheCurrentRecordOnly) {
  if (!backend.writable) GTEST_SKIP() << "needs a second writer";
  OpenTable("three");
  EXPECT_EQ(table.FieldByName("data").AsString(), BlobFor(1));
  // Another program changes rows 1 and 3 behind the open snapshot.
  {
    Connection other;
    other.SetConnectionString(conn.ConnectionString());
    Table t(&other, "Other");
    t.SetTableName("three");
    t.Open();
    t.Edit();
    t.FieldByName("data").LoadFromFile(WriteSource("changed-1"));
    t.Last();
    t.Edit();
    t.FieldByName("data").LoadFromFile(WriteSource("changed-3"));
    t.Post();
  }
  // Row 1's value stays as read while row 1 is current...
  EXPECT_EQ(table.FieldByName("data").AsString(), BlobFor(1));
  // ...row 3's was never taken into the snapshot...
  table.Last();
  EXPECT_EQ(table.FieldByName("data").AsString(), "changed-3");
  // ...and row 1's was released when it stopped being current.
  table.First();
  EXPECT_EQ(table.FieldByName("data").AsString(), "changed-1");
}

TEST_P(TableContractTest, ListenersHearOpenScrollChangeAndClose) {
  if (!backend.writable) GTEST_SKIP() << "read-only backend";
  std::vector<std::pair<Table::Change, size_t>> heard;
  const int id = table.AddListener([&](Table::Change c, size_t row) { heard.emplace_back(c, row); });
  OpenTable("three");
  table.Next();
  table.Edit();
  table.FieldByName("data").LoadFromFile(WriteSource("x"));
  table.Post();
  table.Close();
  using C = Table::Change;
  EXPECT_EQ(heard, (std::vector<std::pair<C, size_t>>{
                       {C::Opened, 0}, {C::Scrolled, 0}, {C::Scrolled, 1}, {C::RowChanged, 1},
                       {C::Closed, 0}}));
  table.RemoveListener(id);
  OpenTable("three");
  EXPECT_EQ(heard.size(), 5u);
}

TEST_P(TableContractTest, OpeningAnOpenTableDoesNothing) {
  OpenTable("three");
  table.Next();
  table.Open();  // a second field choice: no new display, same record
  EXPECT_EQ(scrolls, 2);
  EXPECT_EQ(table.CurrentRow(), 1u);
  table.SetTableName("one");  // a new name closes the table
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.TableName(), "one");
}

TEST_P(TableContractTest, AHandlerErrorEndsTheCallButKeepsItsEffect) {
  table.SetAfterScroll([this] { table.FieldByName("no such field"); });
  table.SetTableName("three");
  EXPECT_THROW(table.Open(), base::Exception);
  EXPECT_TRUE(table.Active());
  EXPECT_EQ(table.CurrentRow(), 0u);
  EXPECT_THROW(table.Next(), base::Exception);
  EXPECT_EQ(table.CurrentRow(), 1u);
  EXPECT_FALSE(table.Bof());
}

INSTANTIATE_TEST_SUITE_P(Providers, TableContractTest, ::testing::Values(SqliteBackend()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace data
