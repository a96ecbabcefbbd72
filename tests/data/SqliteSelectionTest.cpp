// The SQLite provider's one-record lookups (by position and by a field's
// text) against its own snapshot, and the snapshot that keeps only row
// locators: cells read on demand, across blocks, after writes, and the limit
// on its memory.
#include <gtest/gtest.h>

#include <limits>

#include "SelectionCheck.h"
#include "SqliteTestDb.h"
#include "base/Exception.h"
#include "base/MemoryLimit.h"
#include "data/Connection.h"
#include "data/Table.h"
#include "data/sqlite/SqliteLocators.h"

namespace data {
namespace {

using testing::JetConnectionString;
using testing::SqliteDb;
using testing::Sqlite3Query;
using testing::TempDir;

class SqliteSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SqliteDb db(path);
    // Rowids out of insertion order, with gaps and duplicate values of n.
    db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, n INT, data BLOB);"
            "INSERT INTO t VALUES (5, 'five', 7, x'0005'), (3, 'three', 7, NULL),"
            "  (9, 'nine', NULL, x'0009'), (4, 'four', 8, x''), (12, 'twelve', 7, x'0c');"
            "DELETE FROM t WHERE id = 4;"
            "INSERT INTO t(name, n, data) VALUES ('thirteen', 1, x'0d');"
            // A composite key of mixed types (text and integer, a real and a
            // blob among them), stored in key order, not insertion order.
            "CREATE TABLE k(a TEXT, b, v TEXT, PRIMARY KEY(a, b)) WITHOUT ROWID;"
            "INSERT INTO k VALUES ('y', 2, 'y2'), ('x', 10, 'x10'), ('x', 2.5, 'x2.5'),"
            "  ('x', x'00ff', 'xblob'), ('y', 1, 'y1'), ('a''b;c', 1, 'quoted');"
            // One integer key that also holds a text (allowed in SQLite).
            "CREATE TABLE w(id INTEGER PRIMARY KEY, v TEXT) WITHOUT ROWID;"
            "INSERT INTO w VALUES (3, 'c'), (1, 'a'), ('zz', 'text key'), (2, 'b');"
            "CREATE VIEW v AS SELECT id, name, n FROM t WHERE n IS NOT NULL ORDER BY name;"
            // Every rowid name taken by a column: rows are found by position.
            "CREATE TABLE s(rowid TEXT, _rowid_ TEXT, oid TEXT, x INT);"
            "INSERT INTO s VALUES ('r1', 'a', 'o', 1), ('r2', 'b', 'o', 2), ('r3', 'c', 'o', 1);");
  }

  void Connect() {
    conn.SetConnectionString(JetConnectionString(path));
    conn.Open();
  }

  TempDir dir;
  std::string path = dir.File("select.sqlite");
  Connection conn;
};

TEST_F(SqliteSelectionTest, LookupsAgreeWithTheSnapshot) {
  Connect();
  Provider& p = conn.OpenProvider();
  EXPECT_EQ(data::testing::ExpectSelectionsAgreeWithSnapshot(p, "t", {"id", "name", "n", "data"}), 5u);
  EXPECT_EQ(data::testing::ExpectSelectionsAgreeWithSnapshot(p, "k", {"a", "b", "v"}), 6u);
  EXPECT_EQ(data::testing::ExpectSelectionsAgreeWithSnapshot(p, "w", {"id", "v"}), 4u);
  EXPECT_EQ(data::testing::ExpectSelectionsAgreeWithSnapshot(p, "v", {"name", "n"}), 4u);
  EXPECT_EQ(data::testing::ExpectSelectionsAgreeWithSnapshot(p, "s", {"x", "rowid"}), 3u);
}

TEST_F(SqliteSelectionTest, AMatchComparesTheFieldsTextExactly) {
  Connect();
  Provider& p = conn.OpenProvider();
  auto count = [&](const char* table, const char* field, const char* text) {
    return p.OpenRows(table, RowSelection::Matching(field, text, 100))->RowCount();
  };
  // SQLite's own comparison would take "07" and "7.0" for the integer 7.
  EXPECT_EQ(count("t", "n", "7"), 3u);
  EXPECT_EQ(count("t", "n", "07"), 0u);
  EXPECT_EQ(count("t", "n", "7.0"), 0u);
  EXPECT_EQ(count("t", "N", "7"), 3u);  // field names in any case
  EXPECT_EQ(count("t", "name", "FIVE"), 0u);
  EXPECT_EQ(count("k", "a", "a'b;c"), 1u);
  EXPECT_EQ(count("k", "b", "2.5"), 1u);
  EXPECT_EQ(count("t", "data", std::string("\x00\x05", 2).c_str()), 0u);  // cut at the zero byte
  EXPECT_EQ(p.OpenRows("t", RowSelection::Matching("data", std::string("\x00\x05", 2)))->RowCount(), 1u);
  try {
    p.OpenRows("t", RowSelection::Matching("nosuch", "1"));
    FAIL() << "a missing field was accepted";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Kind(), base::ErrorKind::NotFound);
    EXPECT_EQ(e.Message(), "表“t”没有字段“nosuch”");
  }
  EXPECT_THROW(p.OpenRows("nosuch", RowSelection::At(0)), base::Exception);
}

TEST_F(SqliteSelectionTest, ARecordOpenedAloneReadsAndWritesAsInTheSnapshot) {
  Connect();
  Table table(&conn);
  table.SetTableName("t");
  int scrolls = 0;
  table.SetAfterScroll([&] { ++scrolls; });
  table.OpenRows(RowSelection::At(2));  // rowid order: 3, 5, 9, 12, 13
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(table.RecordCount(), 1);
  EXPECT_EQ(table.TableRecordCount(), 5u);
  EXPECT_EQ(table.FieldByName("name").AsString(), "nine");
  table.Edit();
  table.FieldByName("n").SetAsString("99");
  table.Post();
  EXPECT_EQ(Sqlite3Query(path, "SELECT group_concat(id || '=' || ifnull(n, '-'), ' ') FROM t"),
            "3=7 5=7 9=99 12=7 13=1");
  EXPECT_EQ(table.FieldByName("n").AsString(), "99");

  table.OpenRows(RowSelection::At(5));
  EXPECT_TRUE(table.Active());
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_TRUE(table.Bof() && table.Eof());
  EXPECT_EQ(table.TableRecordCount(), 5u);

  table.SetTableName("k");
  table.OpenRows(RowSelection::Matching("v", "y1"));
  ASSERT_EQ(table.RecordCount(), 1);
  table.Edit();
  table.FieldByName("v").SetAsString("changed");
  table.Post();
  EXPECT_EQ(Sqlite3Query(path, "SELECT v FROM k WHERE a = 'y' AND b = 1"), "changed");
}

TEST_F(SqliteSelectionTest, TheSnapshotReadsCellsWhenShownAcrossBlocks) {
  {
    SqliteDb db(path);
    db.Exec("CREATE TABLE big(id INTEGER PRIMARY KEY, label TEXT, n INT);"
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300)"
            "  INSERT INTO big SELECT x * 3, 'label ' || x, x % 7 FROM c;"
            "CREATE TABLE bigk(a INT, b TEXT, n INT, PRIMARY KEY(b, a)) WITHOUT ROWID;"
            "INSERT INTO bigk SELECT id, label, n FROM big;");
  }
  Connect();
  for (const char* name : {"big", "bigk"}) {
    SCOPED_TRACE(name);
    Table table(&conn);
    table.SetTableName(name);
    table.Open();
    ASSERT_EQ(table.RecordCount(), 300);
    // Both tables: the label in column 1, n in column 2; rows in rowid or
    // key order.
    const std::string order = std::string(name) == "big" ? "id" : "b, a";
    const std::string labelCol = std::string(name) == "big" ? "label" : "b";
    const std::string all = Sqlite3Query(path, "SELECT group_concat(" + labelCol + " || '|' || n, '/') FROM (SELECT * FROM " +
                                                   std::string(name) + " ORDER BY " + order + ")");
    std::vector<std::string> expected;
    for (size_t start = 0;;) {
      const size_t end = all.find('/', start);
      expected.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    ASSERT_EQ(expected.size(), 300u);
    // Rows read out of order, back and forth across block boundaries.
    for (size_t r : {299u, 0u, 63u, 64u, 128u, 5u, 200u, 199u}) {
      SCOPED_TRACE(r);
      EXPECT_EQ(table.CellDisplayText(r, 1) + "|" + table.CellDisplayText(r, 2), expected[r]);
    }
  }
  // A write shows in the snapshot at once; a row another program deleted
  // since the open shows empty (its block is read after the delete).
  Table table(&conn);
  table.SetTableName("big");
  table.Open();
  table.MoveTo(100);
  table.Edit();
  table.FieldByName("n").SetAsString("1234");
  table.Post();
  EXPECT_EQ(table.CellDisplayText(100, 2), "1234");
  {
    SqliteDb db(path);
    db.Exec("DELETE FROM big WHERE id = 3 * 151");
  }
  EXPECT_EQ(table.CellDisplayText(150, 2), "");
  EXPECT_EQ(table.CellDisplayText(151, 2), std::to_string(152 % 7));
}

TEST_F(SqliteSelectionTest, ASnapshotTooLargeForTheMemoryLimitIsRefusedAtOpen) {
  {
    SqliteDb db(path);
    db.Exec("CREATE TABLE big(id INTEGER PRIMARY KEY, v TEXT);"
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5000)"
            "  INSERT INTO big SELECT x * 2, 'v' FROM c;"  // a gap after every row
            "CREATE TABLE bigk(a TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID;"
            "INSERT INTO bigk SELECT 'key ' || id, v FROM big;"
            // Rowids without gaps take a few bytes in all.
            "CREATE TABLE dense(id INTEGER PRIMARY KEY, v TEXT);"
            "INSERT INTO dense SELECT id / 2, v FROM big;");
  }
  Connect();
  struct Restore {
    ~Restore() { base::SetSnapshotMemoryLimit(std::nullopt); }
  } restore;
  base::SetSnapshotMemoryLimit(16 * 1024);
  for (const char* name : {"big", "bigk"}) {
    Table table(&conn);
    table.SetTableName(name);
    try {
      table.Open();
      FAIL() << name << " opened";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::Range);
      EXPECT_NE(e.Message().find(std::string("表“") + name + "”的记录太多，无法打开"), std::string::npos)
          << e.Message();
    }
    EXPECT_FALSE(table.Active());
    // One record needs no snapshot.
    table.OpenRows(RowSelection::At(4999));
    EXPECT_EQ(table.RecordCount(), 1);
  }
  Table dense(&conn);
  dense.SetTableName("dense");
  dense.Open();
  EXPECT_EQ(dense.RecordCount(), 5000);
  base::SetSnapshotMemoryLimit(1 << 20);
  Table table(&conn);
  table.SetTableName("big");
  table.Open();
  EXPECT_EQ(table.RecordCount(), 5000);
}

}  // namespace
}  // namespace data

namespace data::sqlite {
namespace {

// The rowid list against a plain vector of the same rowids: runs, gaps, a
// rowid changed in the middle, at the ends, to a neighbour's number; and a
// list with a gap after every rowid, which stops keeping runs and spans
// several blocks.
TEST(RowidList, HoldsTheRowidsOfAPlainVector) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> ids;
    bool compact;  // fewer than 4 bytes a row
  };
  std::vector<std::int64_t> runs;
  for (std::int64_t id = 1; id <= 100; ++id) runs.push_back(id);
  for (std::int64_t id : {std::int64_t{500}, std::int64_t{502}, std::numeric_limits<std::int64_t>::max(),
                          std::numeric_limits<std::int64_t>::min(), std::int64_t{-3}}) {
    runs.push_back(id);  // no run wraps round from the largest to the smallest
  }
  for (std::int64_t id = 1000; id < 1100; ++id) runs.push_back(id);
  std::vector<std::int64_t> gaps;
  for (std::int64_t id = 0; id < 200000; ++id) gaps.push_back(id * 2);
  const Case cases[] = {{"runs", runs, true}, {"gaps", gaps, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int64_t> plain = c.ids;
    RowidList list;
    for (std::int64_t id : plain) list.Push(id);
    list.Shrink();
    EXPECT_EQ(list.Bytes() < 4 * plain.size(), c.compact) << list.Bytes();
    EXPECT_LE(list.Bytes(), 9 * plain.size());
    const std::pair<size_t, std::int64_t> sets[] = {{50, 7000}, {0, -9}, {plain.size() - 1, 5},
                                                    {51, 52},  {50, 51}, {104, 104}};
    for (const auto& [row, id] : sets) {
      plain[row] = id;
      list.Set(row, id);
    }
    ASSERT_EQ(list.Size(), plain.size());
    for (size_t r = 0; r < plain.size(); ++r) ASSERT_EQ(list[r], plain[r]) << r;
    for (size_t r = plain.size(); r-- > 0;) ASSERT_EQ(list[r], plain[r]) << r;  // backwards
    for (size_t first : {size_t{0}, size_t{1}, size_t{48}, size_t{49}, size_t{100}, plain.size() - 3}) {
      bool rising = true;
      for (size_t r = first + 1; r < first + 3; ++r) rising = rising && plain[r - 1] < plain[r];
      EXPECT_EQ(list.Ascending(first, 3), rising) << first;
    }
  }
}

}  // namespace
}  // namespace data::sqlite
