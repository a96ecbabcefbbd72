// What only the SQLite provider does: type mapping by declared type,
// identifier quoting, views, WITHOUT ROWID tables, shadowed rowids, text
// encodings, locks and damaged files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>

#include "SqliteTableFixture.h"
#include "SqliteTestDb.h"
#include "TableContract.h"
#include "base/Exception.h"
#include "data/Connection.h"
#include "data/Table.h"

namespace data {
namespace {

using testing::JetConnectionString;
using testing::SqliteDb;
using testing::Sqlite3Query;
using testing::TempDir;

class SqliteProviderTest : public testing::SqliteTableFixture {
 protected:
  SqliteProviderTest() : SqliteTableFixture("test.sqlite") {}
  void Connect() {
    conn.SetConnectionString(JetConnectionString(path));
    conn.Open();
  }
  void OpenTable(const std::string& name) {
    table.SetTableName(name);
    table.Open();
  }

};

TEST_F(SqliteProviderTest, ColumnTypesFollowDeclaredTypeAffinity) {
  using enum TFieldType;
  const std::pair<const char*, TFieldType> cases[] = {
      {"INTEGER", ftLargeint},       {"BIGINT", ftLargeint},       {"INT8", ftLargeint},
      {"UNSIGNED BIG INT", ftLargeint}, {"INT", ftInteger},        {"MEDIUMINT", ftInteger},
      {"int4", ftInteger},           {"SMALLINT", ftSmallint},     {"TINYINT", ftSmallint},
      {"INT2", ftSmallint},          {"POINT", ftInteger},  // contains "INT": integer affinity
      {"CHARINT", ftInteger},        {"TEXT", ftWideString},       {"VARCHAR(255)", ftWideString},
      {"NCHAR(10)", ftWideString},   {"CLOB", ftWideString},       {"BLOB", ftBlob},
      {"blob", ftBlob},              {"", ftBlob},                 {"REAL", ftFloat},
      {"DOUBLE PRECISION", ftFloat}, {"FLOAT", ftFloat},           {"NUMERIC", ftFMTBcd},
      {"DECIMAL(10, 5)", ftFMTBcd},  {"STRING", ftFMTBcd},  // numeric affinity in SQLite
      {"BOOLEAN", ftBoolean},        {"DATE", ftDate},             {"DATETIME", ftDateTime},
      {"TIMESTAMP", ftDateTime},     {"TIME", ftTime},
  };
  std::string sql = "CREATE TABLE types(";
  for (size_t i = 0; i < std::size(cases); ++i) {
    sql += (i ? ", c" : "c") + std::to_string(i) + " " + cases[i].first;
  }
  {
    SqliteDb db(path);
    db.Exec(sql + ")");
    db.Exec("INSERT INTO types DEFAULT VALUES");
  }
  Connect();
  OpenTable("types");
  ASSERT_EQ(table.Fields().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].first);
    const Field& f = *table.Fields()[i];
    EXPECT_EQ(FieldTypeName(f.DataType()), std::string(FieldTypeName(cases[i].second)));
    EXPECT_TRUE(f.IsNull());
  }
}

TEST_F(SqliteProviderTest, ValuesComeAsTextOrBytes) {
  {
    SqliteDb db(path);
    db.Exec("CREATE TABLE v(i INTEGER, r REAL, n NUMERIC, t TEXT, b BLOB, u);"
            "INSERT INTO v VALUES (-42, 1.5, 12.25, 'Umsätze 中文', x'00FF0041', 'plain');"
            "INSERT INTO v VALUES (9223372036854775807, -0.001, NULL, CAST(x'FF41' AS TEXT),"
            " 'text in a blob column', 7);"
            // Integers in SQLite's own decimal form, also in a blob column.
            "INSERT INTO v VALUES (-9223372036854775808, 2, '0010', 12, 345, -0);");
  }
  Connect();
  OpenTable("v");
  EXPECT_EQ(table.FieldByName("i").AsString(), "-42");
  EXPECT_EQ(table.FieldByName("r").AsString(), "1.5");
  EXPECT_EQ(table.FieldByName("n").AsString(), "12.25");
  // Text in its 8-bit form, GB18030: the "ä" is kept.
  EXPECT_EQ(testing::Hex(table.FieldByName("t").AsString()), "556D7381308A31747A6520D6D0CEC4");
  EXPECT_EQ(table.FieldByName("t").DisplayText(), "Umsätze 中文");
  EXPECT_EQ(table.FieldByName("b").AsString(), std::string("\x00\xFF\x00\x41", 4));
  EXPECT_EQ(table.FieldByName("b").BlobSize(), 4);
  EXPECT_EQ(table.FieldByName("u").AsString(), "plain");
  table.Next();
  EXPECT_EQ(table.FieldByName("i").AsString(), "9223372036854775807");
  EXPECT_EQ(table.FieldByName("r").AsString(), "-0.001");
  EXPECT_TRUE(table.FieldByName("n").IsNull());
  // A stored text that is not UTF-8 keeps its bytes.
  EXPECT_EQ(table.FieldByName("t").AsString(), "\xFF\x41");
  EXPECT_EQ(table.FieldByName("b").AsString(), "text in a blob column");
  EXPECT_EQ(table.FieldByName("u").AsString(), "7");
  table.Next();
  const std::pair<const char*, const char*> third[] = {
      {"i", "-9223372036854775808"}, {"r", "2.0"}, {"n", "10"}, {"t", "12"}, {"b", "345"}, {"u", "0"}};
  for (const auto& [field, text] : third) EXPECT_EQ(table.FieldByName(field).AsString(), text) << field;
}

TEST_F(SqliteProviderTest, GridShowsSmallValuesAndTextPreviews) {
  std::string longText;
  for (int i = 0; i < 150; ++i) longText += "中";
  {
    SqliteDb db(path);
    db.Exec("CREATE TABLE g(id INTEGER PRIMARY KEY, t TEXT, b BLOB)");
    db.Exec("INSERT INTO g VALUES (1, 'short', x'01'), (2, '" + longText + "', NULL),"
            " (3, NULL, x'')");
  }
  Connect();
  OpenTable("g");
  EXPECT_EQ(table.CellDisplayText(0, 0), "1");
  EXPECT_EQ(table.CellDisplayText(0, 1), "short");
  EXPECT_EQ(table.CellDisplayText(0, 2), "(BLOB)");
  std::string preview;
  for (int i = 0; i < 100; ++i) preview += "中";
  EXPECT_EQ(table.CellDisplayText(1, 1), preview + "…");
  EXPECT_EQ(table.CellDisplayText(2, 1), "");
  // The preview is only for the grid: the field reads the whole value.
  table.Next();
  EXPECT_EQ(table.FieldByName("t").DisplayText(), longText);
}

// A text whose preview holds all of it is handed out from the grid's block;
// one the preview cuts (by length, or at a zero byte that substr stops at)
// is read whole. Either way the field reads exactly what is stored, and the
// grid shows the preview as substr cuts it.
TEST_F(SqliteProviderTest, LongTextFromThePreviewOnlyWhenItIsWhole) {
  std::string hundred, hundredOne;
  for (int i = 0; i < 100; ++i) hundred += "中";
  hundredOne = hundred + "x";
  const std::string values[] = {
      "'short'", "''", "NULL", "'" + hundred + "'", "'" + hundredOne + "'",
      "CAST(x'6100626300' AS TEXT)",  // a zero byte inside and at the end
      "42", "x'00FF01'",              // an integer, and a blob in a text column
      "CAST(x'E4B8AD80808041' AS TEXT)", "CAST(x'C0' AS TEXT) || 'z'",  // not UTF-8
  };
  const std::string shown[] = {
      "short", "", "", hundred, hundred + "…", "a", "42",
      std::string("\0\xEF\xBF\xBD\x01", 5),  // a blob's bytes, past its zero byte
      "中\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "A", "\xEF\xBF\xBDz",
  };
  static_assert(std::size(shown) == std::size(values));
  {
    SqliteDb db(path);
    db.Exec("CREATE TABLE w(id INTEGER PRIMARY KEY, t TEXT)");
    for (size_t i = 0; i < std::size(values); ++i) {
      db.Exec("INSERT INTO w VALUES (" + std::to_string(i + 1) + ", " + values[i] + ")");
    }
  }
  Connect();
  OpenTable("w");
  for (size_t i = 0; i < std::size(values); ++i, table.Next()) {
    SCOPED_TRACE(values[i]);
    EXPECT_EQ(testing::Hex(table.CellDisplayText(i, 1)), testing::Hex(shown[i]));  // the block
    const std::string stored =
        Sqlite3Query(path, "SELECT CASE WHEN t IS NULL THEN 'null' ELSE hex(CAST(t AS BLOB)) END FROM w "
                           "WHERE id = " + std::to_string(i + 1));
    const Value& v = table.CurrentValue(1);
    EXPECT_EQ(v ? testing::Hex(*v) : std::string("null"), stored);
  }
  // A block read a while ago does not answer: another program's change is
  // seen.
  table.First();
  table.CellDisplayText(0, 1);
  {
    SqliteDb db(path);
    db.Exec("UPDATE w SET t = 'changed' WHERE id = 1");
  }
  usleep(150'000);
  EXPECT_EQ(table.FieldByName("t").DisplayText(), "changed");
}

// In a UTF-16 database the texts come as UTF-8 all the same, whole from the
// block or read alone, and the grid's preview is cut by characters.
TEST_F(SqliteProviderTest, TextsOfAUtf16DatabaseReadAsUtf8) {
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "中";
  const std::string texts[] = {"short", "", "Umsätze 中文", hundred, hundred + "x"};
  {
    SqliteDb db(path);
    db.Exec("PRAGMA encoding = 'UTF-16le'; CREATE TABLE u(id INTEGER PRIMARY KEY, t TEXT)");
    for (const std::string& t : texts) db.Exec("INSERT INTO u(t) VALUES ('" + t + "')");
  }
  Connect();
  OpenTable("u");
  const std::string shown[] = {"short", "", "Umsätze 中文", hundred, hundred + "…"};
  for (size_t i = 0; i < std::size(texts); ++i, table.Next()) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table.CellDisplayText(i, 1), shown[i]);
    EXPECT_EQ(table.FieldByName("t").DisplayText(), texts[i]);
  }
}

// A walk over several long columns reads them ahead in one statement; each
// row still gets its own values, a value too large to read ahead (in one
// column only) is read alone, and the rows beyond one read-ahead follow.
TEST_F(SqliteProviderTest, AWalkOverSeveralLongColumnsReadsEachRowsOwnValues) {
  constexpr int kRows = 300;
  auto blob = [](int id) { return id == 100 ? std::string(3 << 19, 'L') : "b" + std::to_string(id); };
  auto text = [](int id) { return std::string(120, 'x') + std::to_string(id); };
  {
    SqliteDb db(path);
    db.Exec("CREATE TABLE m(id INTEGER PRIMARY KEY, a BLOB, t TEXT, c BLOB); BEGIN");
    for (int id = 1; id <= kRows; ++id) {
      db.ExecWithBlobs("INSERT INTO m VALUES (" + std::to_string(id) + ", ?1, CAST(?2 AS TEXT), ?3)",
                       {blob(id), text(id), "c" + std::to_string(id)});
    }
    db.Exec("COMMIT");
  }
  Connect();
  OpenTable("m");
  int id = 1;
  for (table.First(); !table.Eof(); table.Next(), ++id) {
    ASSERT_EQ(table.FieldByName("a").AsString(), blob(id)) << id;
    ASSERT_EQ(table.FieldByName("t").AsString(), text(id)) << id;
    ASSERT_EQ(table.FieldByName("c").AsString(), "c" + std::to_string(id)) << id;
  }
  EXPECT_EQ(id, kRows + 1);
}

TEST_F(SqliteProviderTest, IdentifiersAreQuotedNeverPasted) {
  const std::string evil = "a\"b; DROP TABLE t;--";
  const std::string evilColumn = "c\"d'); DELETE FROM t;--";
  {
    SqliteDb db(path);
    db.Exec("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2);"
            "CREATE TABLE \"a\"\"b; DROP TABLE t;--\"(id INTEGER PRIMARY KEY, "
            "\"c\"\"d'); DELETE FROM t;--\" BLOB, \"[x]\" TEXT);"
            "INSERT INTO \"a\"\"b; DROP TABLE t;--\" VALUES (1, x'0102', 'q');");
  }
  Connect();
  EXPECT_EQ(conn.GetTableNames(), (std::vector<std::string>{"t", evil}));
  EXPECT_EQ(conn.GetFieldNames(evil), (std::vector<std::string>{"id", evilColumn, "[x]"}));
  OpenTable(evil);
  EXPECT_EQ(table.FieldByName(evilColumn).AsString(), "\x01\x02");
  EXPECT_EQ(table.FieldByName("[x]").AsString(), "q");
  table.Edit();
  table.FieldByName(evilColumn).LoadFromFile(Source("new'value\"; DROP TABLE t;"));
  table.Post();
  table.Close();
  EXPECT_EQ(Sqlite3Query(path, "SELECT count(*) FROM t"), "2");
  EXPECT_EQ(Sqlite3Query(path, "SELECT CAST(\"c\"\"d'); DELETE FROM t;--\" AS TEXT) FROM "
                               "\"a\"\"b; DROP TABLE t;--\""),
            "new'value\"; DROP TABLE t;");
}

TEST_F(SqliteProviderTest, ViewsAreListedReadableAndReadOnly) {
  {
    SqliteDb db(path);
    db.Exec("CREATE TABLE pics(id INTEGER PRIMARY KEY, img BLOB);"
            "INSERT INTO pics VALUES (1, x'424D01'), (2, x'FFD8FF'), (3, NULL);"
            "CREATE VIEW recent AS SELECT id, img FROM pics WHERE id > 1;");
  }
  Connect();
  EXPECT_EQ(conn.GetTableNames(), (std::vector<std::string>{"pics", "recent"}));
  OpenTable("recent");
  EXPECT_EQ(table.RecordCount(), 2);
  Field& img = table.FieldByName("img");
  EXPECT_EQ(img.DataType(), TFieldType::ftBlob);
  EXPECT_EQ(img.AsString(), "\xFF\xD8\xFF");
  table.Next();
  EXPECT_TRUE(img.IsNull());
  table.Prior();
  EXPECT_EQ(img.AsString(), "\xFF\xD8\xFF");

  table.Edit();
  img.LoadFromFile(Source("changed"));
  try {
    table.Post();
    ADD_FAILURE() << "a view took a post";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Kind(), base::ErrorKind::Refused);
    EXPECT_NE(e.Message().find("视图"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("recent"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(table.GetState(), Table::State::Edit);
  table.Cancel();
  EXPECT_EQ(Sqlite3Query(path, "SELECT hex(img) FROM pics WHERE id = 2"), "FFD8FF");
}

TEST_F(SqliteProviderTest, WithoutRowidTablesAreLocatedByKey) {
  {
    SqliteDb db(path);
    db.Exec("CREATE TABLE kv(k TEXT, n INTEGER, v BLOB, PRIMARY KEY (n, k)) WITHOUT ROWID;"
            "INSERT INTO kv VALUES ('b', 1, x'01'), ('a', 1, x'02'), ('a', 2, x'03');");
  }
  Connect();
  OpenTable("kv");
  // Key order: (1,'a'), (1,'b'), (2,'a'). The text key is in the snapshot.
  EXPECT_EQ(table.CellDisplayText(1, 0), "b");
  table.Next();
  EXPECT_EQ(table.FieldByName("k").AsString(), "b");
  EXPECT_EQ(table.FieldByName("v").AsString(), "\x01");
  table.Edit();
  table.FieldByName("v").LoadFromFile(Source("by key"));
  table.Next();  // settles
  EXPECT_EQ(Sqlite3Query(path, "SELECT v FROM kv WHERE k = 'b' AND n = 1"), "by key");
  EXPECT_EQ(Sqlite3Query(path, "SELECT count(*) FROM kv WHERE v = CAST('by key' AS BLOB)"), "1");
  table.Prior();
  EXPECT_EQ(table.FieldByName("v").AsString(), "by key");
}

TEST_F(SqliteProviderTest, ShadowedRowidNamesAreAvoided) {
  {
    SqliteDb db(path);
    db.Exec("CREATE TABLE s1(rowid TEXT, _rowid_ TEXT, data BLOB);"
            "INSERT INTO s1 VALUES ('x', 'y', x'AA'), ('x', 'y', x'BB');"
            "CREATE TABLE s2(rowid, _rowid_, oid, data BLOB);"
            "INSERT INTO s2 VALUES (1, 1, 1, x'CC'), (1, 1, 1, x'DD');");
  }
  Connect();
  OpenTable("s1");
  table.Next();
  EXPECT_EQ(table.FieldByName("data").AsString(), "\xBB");
  table.Edit();
  table.FieldByName("data").LoadFromFile(Source("s1"));
  table.Post();
  EXPECT_EQ(Sqlite3Query(path, "SELECT group_concat(hex(data)) FROM s1"), "AA,7331");

  // Every rowid name is a column: readable by position, but not writable.
  OpenTable("s2");
  table.Next();
  EXPECT_EQ(table.FieldByName("data").AsString(), "\xDD");
  table.Edit();
  table.FieldByName("data").LoadFromFile(Source("s2"));
  try {
    table.Post();
    ADD_FAILURE() << "posted";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Kind(), base::ErrorKind::Refused) << e.Message();
  }
  table.Cancel();
  EXPECT_EQ(Sqlite3Query(path, "SELECT group_concat(hex(data)) FROM s2"), "CC,DD");
}

TEST_F(SqliteProviderTest, ChangingTheKeyKeepsTheRowLocated) {
  {
    SqliteDb db(path);
    db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, data BLOB);"
            "INSERT INTO t VALUES (1, x'01'), (2, x'02');");
  }
  Connect();
  OpenTable("t");
  table.Edit();
  table.FieldByName("id").SetAsString("100");
  table.Post();
  EXPECT_EQ(table.FieldByName("id").AsString(), "100");
  EXPECT_EQ(table.FieldByName("data").AsString(), "\x01");
  table.Edit();
  table.FieldByName("data").LoadFromFile(Source("moved"));
  table.Post();
  EXPECT_EQ(Sqlite3Query(path, "SELECT id, CAST(data AS TEXT) FROM t ORDER BY id"),
            "2|\x02\n100|moved");
}

TEST_F(SqliteProviderTest, ALockedDatabaseRefusesThePostAndKeepsTheValue) {
  {
    SqliteDb db(path);
    db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, data BLOB); INSERT INTO t VALUES (1, x'01');");
  }
  Connect();
  OpenTable("t");
  table.Edit();
  table.FieldByName("data").LoadFromFile(Source("later"));
  {
    SqliteDb other(path);
    other.Exec("BEGIN EXCLUSIVE");
    try {
      table.Post();
      ADD_FAILURE() << "posted through a lock";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::Refused) << e.Message();
      EXPECT_NE(e.Message().find("其他程序"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(table.GetState(), Table::State::Edit);
    other.Exec("ROLLBACK");
  }
  table.Post();  // the lock is gone: the same pending value is stored
  EXPECT_EQ(Sqlite3Query(path, "SELECT CAST(data AS TEXT) FROM t"), "later");
}

TEST_F(SqliteProviderTest, FileNamesAreNeverReadAsUris) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  {
    SqliteDb db(dir.File("file:a.db?mode=memory"));
    db.Exec("CREATE TABLE here(x)");
  }
  Connection c;
  c.SetConnectionString(JetConnectionString("file:a.db?mode=memory"));
  std::vector<std::string> names;
  EXPECT_NO_THROW(names = c.GetTableNames());
  std::filesystem::current_path(previous);
  EXPECT_EQ(names, std::vector<std::string>{"here"});
}

TEST_F(SqliteProviderTest, MoveToChecksTheRow) {
  {
    SqliteDb db(path);
    db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1), (2);");
  }
  Connect();
  OpenTable("t");
  table.MoveTo(1);
  EXPECT_FALSE(table.Bof());
  EXPECT_FALSE(table.Eof());
  EXPECT_EQ(table.FieldByName("id").AsString(), "2");
  try {
    table.MoveTo(2);
    ADD_FAILURE() << "moved past the end";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Kind(), base::ErrorKind::Range);
  }
  EXPECT_EQ(table.CurrentRow(), 1u);
}

TEST_F(SqliteProviderTest, UnknownTableFailsToOpen) {
  {
    SqliteDb db(path);
    db.Exec("CREATE TABLE t(x)");
  }
  Connect();
  for (const char* name : {"nope", "sqlite_schema", "sqlite_master"}) {
    SCOPED_TRACE(name);
    table.SetTableName(name);
    try {
      table.Open();
      ADD_FAILURE() << "opened";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::NotFound);
      EXPECT_NE(e.Message().find(name), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(table.Active());
  }
}

std::string WalkBlob(int id) {
  // Sizes from 0 to about 12 KiB, so that a read-ahead batch is cut by its
  // byte limit as well as by its row limit.
  std::string s(static_cast<size_t>((id * 977) % 12000), '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((id + i) & 0xff);
  return s;
}

class SqliteWalkTest : public SqliteProviderTest {
 protected:
  void SetUp() override {
    SqliteDb db(path);
    db.Exec("CREATE TABLE w(id INTEGER PRIMARY KEY, data BLOB)");
    db.Exec("BEGIN");
    for (int id = 1; id <= kRows; ++id) {
      // Every other key is left free for rows another program adds.
      db.ExecWithBlobs("INSERT INTO w VALUES (" + std::to_string(id * 2) + ", ?1)",
                       {WalkBlob(id)});
    }
    db.Exec("COMMIT");
    Connect();
    OpenTable("w");
  }
  static constexpr int kRows = 1500;
};

TEST_F(SqliteWalkTest, AFastWalkReadsEveryRowsOwnValue) {
  int id = 1;
  for (table.First(); !table.Eof(); table.Next(), ++id) {
    ASSERT_EQ(table.FieldByName("data").AsString(), WalkBlob(id)) << id;
  }
  EXPECT_EQ(id, kRows + 1);
  // Backwards, and again forwards from the middle.
  for (table.Last(), id = kRows; !table.Bof(); table.Prior(), --id) {
    ASSERT_EQ(table.FieldByName("data").BlobSize(), static_cast<std::int64_t>(WalkBlob(id).size()));
  }
  table.MoveTo(700);
  for (id = 701; id <= 1000; ++id, table.Next()) {
    ASSERT_EQ(table.FieldByName("data").AsString(), WalkBlob(id)) << id;
  }
}

TEST_F(SqliteWalkTest, AWalkSeesOtherProgramsChangesInTheWalkedRange) {
  // Rows another program adds between the walked ones do not shift the walk;
  // a row it deletes is reported when the walk reaches it.
  // A machine-speed walk reading every row: the rows ahead are read ahead.
  table.First();
  for (int id = 1; id <= 11; ++id, table.Next()) {
    ASSERT_EQ(table.FieldByName("data").AsString(), WalkBlob(id));
  }
  // Now on the 12th row (id 24), not read yet.
  {
    SqliteDb other(path);
    other.Exec("INSERT INTO w VALUES (25, x'EEEE'); DELETE FROM w WHERE id = 30;"
               "UPDATE w SET data = x'CAFE' WHERE id = 28;");
  }
  ::usleep(250 * 1000);  // longer than a read-ahead value lives
  EXPECT_EQ(table.FieldByName("data").AsString(), WalkBlob(12));
  table.Next();  // id 26 (25 is not in the snapshot)
  EXPECT_EQ(table.FieldByName("data").AsString(), WalkBlob(13));
  table.Next();  // id 28, changed
  EXPECT_EQ(table.FieldByName("data").AsString(), "\xCA\xFE");
  table.Next();  // id 30, deleted
  try {
    (void)table.FieldByName("data").AsString();
    ADD_FAILURE() << "read a deleted row";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Kind(), base::ErrorKind::NotFound);
    EXPECT_NE(e.Message().find("w"), std::string::npos) << e.Message();
  }
  table.Next();
  EXPECT_EQ(table.FieldByName("data").AsString(), WalkBlob(16));
}

TEST_F(SqliteProviderTest, AFastWalkReadsALargeValueAloneAndOnlyOnce) {
  // Small rows around a value above the blob interface's threshold and one
  // between that and the read-ahead's byte limit. SQLite's own allocations
  // show whether a value went through a statement (which holds all of it)
  // rather than through the blob interface (which reads into our string).
  constexpr size_t kLarge = 24 << 20, kMiddle = 2 << 20;
  std::string large(kLarge, '\0');
  for (size_t i = 0; i < large.size(); i += 4096) large[i] = static_cast<char>(i >> 12);
  const std::string middle(kMiddle, '\x5A');
  {
    SqliteDb db(path);
    db.Exec("CREATE TABLE w(id INTEGER PRIMARY KEY, data BLOB)");
    for (int id = 1; id <= 16; ++id) {
      const std::string v = id == 7 ? large : id == 12 ? middle : WalkBlob(id);
      db.ExecWithBlobs("INSERT INTO w VALUES (" + std::to_string(id) + ", ?1)", {v});
    }
  }
  Connect();
  OpenTable("w");
  ASSERT_GT(sqlite3_memory_used(), 0) << "SQLite keeps no memory statistics";
  sqlite3_memory_highwater(1);
  int id = 1;
  for (table.First(); !table.Eof(); table.Next(), ++id) {
    const std::string v = table.FieldByName("data").AsString();
    ASSERT_EQ(v, id == 7 ? large : id == 12 ? middle : WalkBlob(id)) << id;
  }
  EXPECT_EQ(id, 17);
  // The middle value, read alone by a statement, and a constant; the large
  // one would add 24 MiB had any statement read it.
  EXPECT_LT(sqlite3_memory_highwater(0), static_cast<sqlite3_int64>(kMiddle + (4 << 20)));
}

// A database of several pages: a table with 300 rows of 1 KiB blobs and an
// index, so that the damage below hits table, index and overflow pages.
void MakePagedDatabase(const std::string& path) {
  SqliteDb db(path);
  db.Exec("PRAGMA page_size = 1024; CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB);"
          "CREATE INDEX t_name ON t(name);");
  db.Exec("BEGIN");
  for (int i = 1; i <= 300; ++i) {
    db.ExecWithBlobs("INSERT INTO t VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) +
                         "', ?1)",
                     {testing::AllByteValues(800)});
  }
  db.Exec("COMMIT");
}

// Opens, lists, and walks every row reading every field; returns the first
// layer error (nothing when all of it went through).
std::optional<base::Exception> WalkEverything(const std::string& path) {
  try {
    Connection c;
    c.SetConnectionString(JetConnectionString(path));
    for (const auto& name : c.GetTableNames()) {
      Table t(&c);
      t.SetTableName(name);
      t.Open();
      for (t.First(); !t.Eof(); t.Next()) {
        for (const auto& f : t.Fields()) {
          (void)f->AsString();
          if (f->IsLargeObject()) (void)f->BlobSize();
        }
        for (size_t col = 0; col < t.Fields().size(); ++col) (void)t.CellDisplayText(t.CurrentRow(), col);
      }
    }
  } catch (const base::Exception& e) {
    return e;
  }
  return std::nullopt;
}

TEST_F(SqliteProviderTest, DamagedFilesGiveClearErrors) {
  struct Damage {
    const char* name;
    std::function<void(std::string& bytes)> apply;
  };
  const Damage damages[] = {
      {"random bytes over the second page",
       [](std::string& b) {
         std::mt19937 rng(2);
         for (size_t i = 1024; i < 2048; ++i) b[i] = static_cast<char>(rng());
       }},
      {"random bytes over pages in the middle",
       [](std::string& b) {
         std::mt19937 rng(3);
         for (size_t i = b.size() / 2; i < b.size() / 2 + 8192; ++i) b[i] = static_cast<char>(rng());
       }},
      {"page type bytes broken on every page",
       [](std::string& b) {
         for (size_t p = 1024; p < b.size(); p += 1024) b[p] = '\x7f';
       }},
      {"cell pointers of the schema page point outside it",
       [](std::string& b) {
         // Page 1: 100-byte file header, then the b-tree page header; the cell
         // pointer array starts at 108 on a leaf page.
         b[108] = '\xff';
         b[109] = '\xf0';
       }},
      {"truncated to half", [](std::string& b) { b.resize(b.size() / 2); }},
      {"truncated inside the first page", [](std::string& b) { b.resize(700); }},
      {"page count in the header far too large",
       [](std::string& b) {
         b[28] = '\x7f';
         b[29] = '\xff';
       }},
  };
  const std::string clean = dir.File("clean.sqlite");
  MakePagedDatabase(clean);
  ASSERT_EQ(WalkEverything(clean), std::nullopt);
  const std::string original = testing::ReadFileBytes(clean);
  int n = 0;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::string bytes = original;
    d.apply(bytes);
    const std::string damaged = dir.File("damaged" + std::to_string(n++) + ".sqlite");
    testing::WriteFileBytes(damaged, bytes);
    auto error = WalkEverything(damaged);
    ASSERT_TRUE(error.has_value()) << "the damage went unnoticed";
    EXPECT_EQ(error->Kind(), base::ErrorKind::Corrupt) << error->Message();
    EXPECT_NE(error->Message().find("已损坏"), std::string::npos) << error->Message();
    EXPECT_NE(error->Message().find(damaged), std::string::npos) << error->Message();
  }
}

TEST_F(SqliteProviderTest, LargeBlobsAreReadWholeAndExact) {
  // Values from 16 MiB on take the incremental blob path; the rows around
  // them (a smaller blob, a large text, a null) take the plain read.
  std::string big(20 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string small = "BM small";
  {
    SqliteDb db(path);
    db.Exec("CREATE TABLE p(id INTEGER PRIMARY KEY, data BLOB)");
    db.ExecWithBlobs("INSERT INTO p(id, data) VALUES (5, ?1)", {small});
    db.ExecWithBlobs("INSERT INTO p(id, data) VALUES (9, ?1)", {big});
    db.Exec("INSERT INTO p(id, data) VALUES (12, NULL)");
    db.Exec("INSERT INTO p(id, data) VALUES (20, CAST(zeroblob(17000000) AS TEXT))");
  }
  Connect();
  OpenTable("p");
  EXPECT_EQ(table.FieldByName("data").AsString(), small);
  table.Next();
  EXPECT_EQ(table.FieldByName("data").BlobSize(), static_cast<std::int64_t>(big.size()));
  EXPECT_TRUE(table.FieldByName("data").AsString() == big);
  table.Next();
  EXPECT_TRUE(table.FieldByName("data").IsNull());
  table.Next();
  EXPECT_EQ(table.FieldByName("data").BlobSize(), 17000000);
  table.MoveTo(1);
  EXPECT_TRUE(table.FieldByName("data").AsString() == big);
}

// The contract cases on the SQLite provider.
using contract::TableContractTest;
INSTANTIATE_TEST_SUITE_P(Sqlite, TableContractTest,
                         ::testing::Values(contract::SqliteFileBackend("sqlite", JetConnectionString, false)),
                         contract::BackendName);

}  // namespace
}  // namespace data
