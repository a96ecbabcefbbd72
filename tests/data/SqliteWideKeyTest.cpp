// WITHOUT ROWID tables whose keys the snapshot keeps as hashes with a whole
// key every few rows: rows are found again in key order (collations, a
// descending key column), another program's inserts and deletes under the
// snapshot give the right row or a clear "gone", never another row, keys
// that share a hash are told apart, and a write changes exactly its row.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "SqliteTableFixture.h"
#include "SqliteTestDb.h"
#include "base/Exception.h"
#include "data/Connection.h"
#include "data/Table.h"
#include "data/sqlite/SqliteLocators.h"

namespace data {
namespace {

using testing::JetConnectionString;
using testing::SqliteDb;
using testing::Sqlite3Query;
using testing::TempDir;

// A 100-character key, in the order of n.
std::string LongKey(int n) {
  std::string k = "key-" + std::to_string(1000 + n) + "-";
  k.resize(100, static_cast<char>('a' + n % 26));
  return k;
}

std::string DataOf(const std::string& key) { return "data of " + key; }

class SqliteWideKeyTest : public testing::SqliteTableFixture {
 protected:
  SqliteWideKeyTest() : SqliteTableFixture("wide.sqlite") {}
  void TearDown() override { sqlite::SetKeyHashBitsForTesting(64); }

  // A table w(k TEXT PRIMARY KEY, data BLOB) WITHOUT ROWID of `rows` long
  // keys, opened.
  void MakeLongKeys(int rows) {
    {
      SqliteDb db(path);
      db.Exec("CREATE TABLE w(k TEXT PRIMARY KEY, data BLOB) WITHOUT ROWID; BEGIN");
      for (int n = 0; n < rows; ++n) Insert(db, LongKey(n));
      db.Exec("COMMIT");
    }
    Open("w");
  }
  static void Insert(SqliteDb& db, const std::string& key) {
    db.ExecWithBlobs("INSERT INTO w VALUES ('" + key + "', ?1)", {DataOf(key)});
  }
  void Open(const std::string& name) {
    conn.SetConnectionString(JetConnectionString(path));
    conn.Open();
    table.SetTableName(name);
    table.Open();
  }
  // What the current row shows: its key and its value, or "gone" when the
  // value cannot be read because the row is not in the table.
  std::string Current() {
    const std::string key = table.FieldByName("k").AsString();
    try {
      return key + "=" + table.FieldByName("data").AsString();
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::NotFound) << e.Message();
      EXPECT_TRUE(key.empty()) << "a gone row shows its key " << key;
      return "gone";
    }
  }
  std::string Expect(int n) { return LongKey(n) + "=" + DataOf(LongKey(n)); }

};

TEST_F(SqliteWideKeyTest, KeysInEveryOrderAreFoundAgainAsSqliteOrdersThem) {
  // Long text keys, a composite key with a descending integer column, and a
  // NOCASE key whose case differs across the strides: each walked forwards,
  // backwards and by jumps, against sqlite3's ORDER BY of the same columns.
  struct Case {
    const char* name;
    const char* create;
    const char* keyText;  // the key as sqlite3 prints it, for the reference order
    const char* orderBy;
  };
  const Case cases[] = {
      {"long", "CREATE TABLE t(k TEXT PRIMARY KEY, data BLOB) WITHOUT ROWID", "k", "k"},
      {"composite", "CREATE TABLE t(k TEXT, n INTEGER, data BLOB, PRIMARY KEY (k, n DESC)) WITHOUT ROWID",
       "k || '/' || n", "k, n"},
      {"nocase", "CREATE TABLE t(k TEXT COLLATE NOCASE PRIMARY KEY, data BLOB) WITHOUT ROWID", "k", "k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File(std::string(c.name) + ".sqlite");
    {
      SqliteDb db(file);
      db.Exec(std::string(c.create) + "; BEGIN");
      for (int n = 0; n < 150; ++n) {
        const std::string name = c.name;
        std::string key = LongKey((n * 37) % 150);
        if (name == "nocase" && n % 2) key[0] = 'K';  // 'Key-…' sorts among 'key-…' under NOCASE
        if (name == "composite") {
          key = LongKey(n / 5);
          db.Exec("INSERT INTO t VALUES ('" + key + "', " + std::to_string(n % 5 * 10 - 20) + ", 'v" +
                  std::to_string(n) + "')");
        } else {
          db.Exec("INSERT INTO t VALUES ('" + key + "', 'v" + std::to_string(n) + "')");
        }
      }
      db.Exec("COMMIT");
    }
    const std::string reference = Sqlite3Query(
        file, std::string("SELECT ") + c.keyText + " || '=' || data FROM t ORDER BY " + c.orderBy);
    Connection cn;
    cn.SetConnectionString(JetConnectionString(file));
    cn.Open();
    Table t(&cn);
    t.SetTableName("t");
    t.Open();
    const bool composite = std::string(c.name) == "composite";
    const auto shown = [&]() {
      std::string key = t.FieldByName("k").AsString();
      if (composite) key += "/" + t.FieldByName("n").AsString();
      return key + "=" + t.FieldByName("data").AsString();
    };
    std::vector<std::string> rows;
    for (t.First(); !t.Eof(); t.Next()) rows.push_back(shown());
    std::string joined;
    for (const auto& r : rows) joined += (joined.empty() ? "" : "\n") + r;
    EXPECT_EQ(joined, reference);
    ASSERT_EQ(rows.size(), 150u);
    for (t.Last(); !t.Bof(); t.Prior()) {
      ASSERT_EQ(shown(), rows[t.CurrentRow()]) << t.CurrentRow();
    }
    for (size_t r : {149u, 0u, 64u, 31u, 32u, 96u, 33u}) {
      t.MoveTo(r);
      EXPECT_EQ(shown(), rows[r]) << r;
      EXPECT_EQ(t.FieldByName("data").BlobSize(),
                static_cast<std::int64_t>(rows[r].size() - rows[r].find('=') - 1));
    }
    // The grid's cell of a row away from the current one.
    EXPECT_EQ(t.CellDisplayText(100, 0), rows[100].substr(0, rows[100].find(composite ? '/' : '=')));
  }
}

TEST_F(SqliteWideKeyTest, AnotherProgramsInsertsAndDeletesNeverShowAnotherRow) {
  MakeLongKeys(100);
  {
    // Rows added before the first, inside strides, at a stride's edge and
    // after the last; the first row of the second stride (a checkpoint) and
    // a row inside the third deleted; another row's value changed.
    SqliteDb other(path);
    for (const std::string& k : {std::string("a"), LongKey(10) + "+", LongKey(31) + "+", LongKey(31) + "++",
                                 LongKey(70) + "+", std::string("zzz")}) {
      Insert(other, k);
    }
    other.Exec("DELETE FROM w WHERE k IN ('" + LongKey(32) + "', '" + LongKey(70) + "');"
               "UPDATE w SET data = CAST('changed' AS BLOB) WHERE k = '" + LongKey(50) + "'");
  }
  std::vector<std::string> seen;
  for (table.First(); !table.Eof(); table.Next()) seen.push_back(Current());
  ASSERT_EQ(seen.size(), 100u);  // the rows are those of the open
  // A walk reading the sizes alone (read ahead in key order) likewise.
  for (table.First(); !table.Eof(); table.Next()) {
    const size_t n = table.CurrentRow();
    try {
      const std::string want = n == 50 ? "changed" : DataOf(LongKey(static_cast<int>(n)));
      EXPECT_EQ(table.FieldByName("data").BlobSize(), static_cast<std::int64_t>(want.size())) << n;
      EXPECT_NE(seen[n], "gone") << n;
    } catch (const base::Exception& e) {
      EXPECT_EQ(seen[n], "gone") << n << " " << e.Message();
    }
  }
  for (int n = 0; n < 100; ++n) {
    const std::string want = n == 32 || n == 70 ? "gone" : n == 50 ? LongKey(50) + "=changed" : Expect(n);
    EXPECT_EQ(seen[static_cast<size_t>(n)], want) << n;
  }
  EXPECT_EQ(table.CellDisplayText(32, 0), "");
  // A gone row cannot be written, and nothing else is.
  table.MoveTo(70);
  table.Edit();
  table.FieldByName("data").LoadFromFile(Source("lost"));
  EXPECT_THROW(table.Post(), base::Exception);
  table.Cancel();
  EXPECT_EQ(Sqlite3Query(path, "SELECT count(*) FROM w WHERE data = CAST('lost' AS BLOB)"), "0");
  // A deleted row added again with its key is its row again.
  {
    SqliteDb other(path);
    other.ExecWithBlobs("INSERT INTO w VALUES ('" + LongKey(32) + "', ?1)", {"back"});
  }
  table.MoveTo(32);
  EXPECT_EQ(table.FieldByName("data").AsString(), "back");
}

TEST_F(SqliteWideKeyTest, AWriteChangesExactlyItsRowAfterOthersMovedTheTable) {
  MakeLongKeys(80);
  {
    SqliteDb other(path);
    for (int n = 0; n < 80; n += 3) Insert(other, LongKey(n) + "~");
    other.Exec("DELETE FROM w WHERE k = '" + LongKey(40) + "'");
  }
  for (size_t row : {41u, 0u, 79u, 33u}) {
    table.MoveTo(row);
    table.Edit();
    const std::string value = "new " + std::to_string(row);
    table.FieldByName("data").LoadFromFile(Source(value));
    table.Post();
    EXPECT_EQ(Sqlite3Query(path, "SELECT k FROM w WHERE data = CAST('" + value + "' AS BLOB)"),
              LongKey(static_cast<int>(row)));
  }
  // The key itself changed: the row is found by its new key from then on,
  // also when another program has added rows beside it.
  table.MoveTo(20);
  table.Edit();
  table.FieldByName("k").SetAsString("moved");
  table.Post();
  {
    SqliteDb other(path);
    Insert(other, "moved+");
    Insert(other, LongKey(20));
  }
  table.Next();
  table.Prior();
  EXPECT_EQ(Current(), "moved=" + DataOf(LongKey(20)));
  table.Edit();
  table.FieldByName("data").LoadFromFile(Source("at moved"));
  table.Post();
  EXPECT_EQ(Sqlite3Query(path, "SELECT k FROM w WHERE data = CAST('at moved' AS BLOB)"), "moved");
  EXPECT_EQ(Sqlite3Query(path, "SELECT count(*) FROM w"), "108");
}

TEST_F(SqliteWideKeyTest, ARowAddedToAnEmptyTableIsFoundByItsKey) {
  MakeLongKeys(0);
  table.Edit();  // an insertion
  table.FieldByName("k").SetAsString(LongKey(1));
  table.FieldByName("data").LoadFromFile(Source("first"));
  table.Post();
  EXPECT_EQ(Current(), LongKey(1) + "=first");
  {
    SqliteDb other(path);
    Insert(other, LongKey(0));
  }
  table.Edit();
  table.FieldByName("data").LoadFromFile(Source("again"));
  table.Post();
  EXPECT_EQ(Sqlite3Query(path, "SELECT k || '=' || CAST(data AS TEXT) FROM w ORDER BY k"),
            Expect(0) + "\n" + LongKey(1) + "=again");
}

// The encoded key of one text value, as the snapshot hashes it.
std::string EncodedText(SqliteDb& db, const std::string& text) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db.Handle(), "SELECT ?1", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  sqlite3_step(st);
  sqlite3_value* v = sqlite3_column_value(st, 0);
  std::string out;
  sqlite::EncodeKey(&v, 1, out);
  sqlite3_finalize(st);
  return out;
}

TEST_F(SqliteWideKeyTest, KeysThatShareAHashAreToldApartOrGone) {
  // With hashes cut to a few bits, rows of one stride share them: those rows
  // are kept whole and found exactly. A row added by another program whose
  // key has the hash of one of ours makes that row gone (never the new one),
  // until it is deleted again.
  for (int bits : {0, 1, 4}) {
    SCOPED_TRACE(bits);
    sqlite::SetKeyHashBitsForTesting(bits);
    path = dir.File("bits" + std::to_string(bits) + ".sqlite");
    MakeLongKeys(70);
    for (table.First(); !table.Eof(); table.Next()) {
      ASSERT_EQ(Current(), Expect(static_cast<int>(table.CurrentRow())));
    }
    table.Close();
    conn.Close();
  }

  sqlite::SetKeyHashBitsForTesting(8);
  path = dir.File("bits8.sqlite");
  MakeLongKeys(40);
  SqliteDb other(path);
  // A row whose hash no other row has, and a key sorting right after it
  // with the same hash.
  std::vector<std::uint64_t> hashes;
  for (int n = 0; n < 40; ++n) hashes.push_back(sqlite::KeyHashForTesting(EncodedText(other, LongKey(n))));
  int row = -1;
  for (int n = 1; n < 31 && row < 0; ++n) {
    if (std::count(hashes.begin(), hashes.end(), hashes[static_cast<size_t>(n)]) == 1) row = n;
  }
  ASSERT_GE(row, 0);
  std::string twin;
  for (int i = 0; twin.empty(); ++i) {
    const std::string k = LongKey(row) + "+" + std::to_string(i);
    if (sqlite::KeyHashForTesting(EncodedText(other, k)) == hashes[static_cast<size_t>(row)]) twin = k;
  }
  Insert(other, twin);
  // A walk at machine speed (values read ahead in key order) and one step
  // by step.
  for (table.First(); !table.Eof(); table.Next()) {
    const int n = static_cast<int>(table.CurrentRow());
    ASSERT_EQ(Current(), n == row ? "gone" : Expect(n)) << n;
  }
  table.MoveTo(static_cast<size_t>(row) - 1);
  EXPECT_EQ(Current(), Expect(row - 1));
  table.Next();
  EXPECT_EQ(Current(), "gone");
  table.Edit();
  table.FieldByName("data").LoadFromFile(Source("guess"));
  EXPECT_THROW(table.Post(), base::Exception);
  table.Cancel();
  EXPECT_EQ(Sqlite3Query(path, "SELECT count(*) FROM w WHERE data = CAST('guess' AS BLOB)"), "0");
  table.Next();
  EXPECT_EQ(Current(), Expect(row + 1));

  // (The grid's cells stay as its block read them, as for any change by
  // another program; the value is read now.)
  other.Exec("DELETE FROM w WHERE k = '" + twin + "'");
  table.Prior();
  EXPECT_EQ(table.FieldByName("data").AsString(), DataOf(LongKey(row)));
  table.Edit();
  table.FieldByName("data").LoadFromFile(Source("exact"));
  table.Post();
  EXPECT_EQ(Sqlite3Query(path, "SELECT k FROM w WHERE data = CAST('exact' AS BLOB)"), LongKey(row));
}

}  // namespace
}  // namespace data
