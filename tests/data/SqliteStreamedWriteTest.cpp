// A file stored into a SQLite blob is read while it is written: in pieces
// through the incremental blob interface where nothing in the schema looks
// at the value as it is written, whole elsewhere; the result is the file's
// exact bytes either way (read back by the sqlite3 command), and a file
// changed before or during the write, a write the database cannot finish or
// a database that refuses leaves the old value and the pending one.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "SqliteTableFixture.h"
#include "SqliteTestDb.h"
#include "base/ByteSource.h"
#include "base/Exception.h"
#include "data/Connection.h"
#include "data/Table.h"

namespace data {
namespace {

using testing::JetConnectionString;
using testing::SqliteDb;
using testing::Sqlite3Query;
using testing::TempDir;

// More than three pieces of a megabyte, and not a whole number of them.
constexpr size_t kValueBytes = (3 << 20) + 5;

std::string Pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  unsigned x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  s[0] = 'V';  // never a zero byte first: one case's CHECK tells a zero-filled value by it
  return s;
}

class SqliteStreamedWriteTest : public testing::SqliteTableFixture {
 protected:
  SqliteStreamedWriteTest() : SqliteTableFixture("stream.sqlite") {}
  // A database whose table t holds row 1 ("a", x'01') under `schema`.
  void Make(const std::string& schema) {
    SqliteDb db(path);
    db.Exec(schema);
    db.Exec("INSERT INTO t (id, name, data) VALUES (1, 'a', x'01')");
    conn.SetConnectionString(JetConnectionString(path));
    table.SetTableName("t");
  }
  // Row 1's value as the sqlite3 command writes it out.
  std::string Stored(const std::string& where = "id = 1") {
    const std::string out = dir.File("stored" + std::to_string(++sources) + ".bin");
    Sqlite3Query(path, "SELECT writefile('" + out + "', data) FROM t WHERE " + where);
    return testing::ReadFileBytes(out);
  }
  void Replace(const std::string& file) {
    table.Open();
    table.Edit();
    table.FieldByName("data").LoadFromFile(file);
    table.Post();
  }
  // Posts, expecting the refusal; the pending value stays.
  void ExpectPostRefused(const std::string& refusal, base::ErrorKind kind) {
    try {
      table.Post();
      ADD_FAILURE() << "post succeeded";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), kind) << e.Message();
      EXPECT_NE(e.Message().find(refusal), std::string::npos) << e.Message();
    }
    EXPECT_EQ(table.GetState(), Table::State::Edit);
  }
  // The stored value is still the old one, in a sound file.
  void ExpectOldValueKept() {
    EXPECT_EQ(Stored(), std::string("\x01"));
    EXPECT_EQ(Sqlite3Query(path, "PRAGMA integrity_check"), "ok");
    table.Cancel();
    EXPECT_EQ(table.FieldByName("data").AsString(), std::string("\x01"));
  }

};

// Every schema stores the file's exact bytes; where something in the schema
// sees the value as it is written, it sees the real bytes, not zeros.
TEST_F(SqliteStreamedWriteTest, EverySchemaStoresTheFilesExactBytes) {
  const std::string plain = "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, data BLOB)";
  struct Case {
    const char* name;
    std::string schema;
    std::string check;  // a query the sqlite3 command answers "1" to afterwards; "" for none
  };
  const Case cases[] = {
      {"rowid table", plain, ""},
      {"WITHOUT ROWID", plain + " WITHOUT ROWID", ""},
      {"trigger copying the new value",
       plain + "; CREATE TABLE audit (data BLOB); CREATE TRIGGER keep AFTER UPDATE ON t BEGIN "
               "INSERT INTO audit VALUES (NEW.data); END",
       "SELECT (SELECT data FROM audit) = (SELECT data FROM t)"},
      {"CHECK that a zero-filled value fails",
       "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, data BLOB CHECK (substr(data, 1, 1) <> x'00'))", ""},
      {"stored generated column",
       "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, data BLOB, head BLOB AS (substr(data, 1, 8)) STORED)",
       "SELECT head = substr(data, 1, 8) AND head <> zeroblob(8) FROM t"},
      {"index on the column", plain + "; CREATE INDEX by_data ON t (data)",
       "SELECT count(*) FROM t INDEXED BY by_data WHERE data = (SELECT data FROM t)"},
      {"index on an expression", plain + "; CREATE INDEX by_head ON t (substr(data, 1, 4))",
       "SELECT count(*) FROM t INDEXED BY by_head WHERE substr(data, 1, 4) = (SELECT substr(data, 1, 4) FROM t "
       "NOT INDEXED)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    table.Close();
    ::unlink(path.c_str());
    Make(c.schema);
    const std::string value = Pattern(kValueBytes, 7);
    Replace(Source(value));
    EXPECT_EQ(table.GetState(), Table::State::Browse);
    EXPECT_TRUE(Stored() == value);
    if (!c.check.empty()) {
      EXPECT_EQ(Sqlite3Query(path, c.check), "1");
    }
    EXPECT_EQ(Sqlite3Query(path, "PRAGMA integrity_check"), "ok");
    // The table shows the new value, read back from the database.
    EXPECT_EQ(table.FieldByName("data").BlobSize(), static_cast<std::int64_t>(value.size()));
    EXPECT_TRUE(table.FieldByName("data").AsString() == value);
    EXPECT_EQ(table.FieldByName("name").AsString(), "a");
  }
}

// A trigger another program adds while the table is open is seen at the
// next write: it gets the real bytes too.
TEST_F(SqliteStreamedWriteTest, ATriggerAddedWhileOpenSeesTheRealBytes) {
  Make("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, data BLOB)");
  Replace(Source(Pattern(kValueBytes, 14)));
  {
    SqliteDb other(path);
    other.Exec("CREATE TABLE audit (data BLOB); CREATE TRIGGER keep AFTER UPDATE ON t BEGIN "
               "INSERT INTO audit VALUES (NEW.data); END");
  }
  const std::string value = Pattern(kValueBytes, 15);
  table.Edit();
  table.FieldByName("data").LoadFromFile(Source(value));
  table.Post();
  EXPECT_TRUE(Stored() == value);
  EXPECT_EQ(Sqlite3Query(path, "SELECT (SELECT data FROM audit) = (SELECT data FROM t)"), "1");
}

TEST_F(SqliteStreamedWriteTest, ANewRecordGetsTheFilesBytes) {
  for (const char* suffix : {"", " WITHOUT ROWID"}) {
    SCOPED_TRACE(suffix);
    table.Close();
    ::unlink(path.c_str());
    {
      SqliteDb db(path);
      db.Exec(std::string("CREATE TABLE t (id INTEGER PRIMARY KEY DEFAULT 1, name TEXT, data BLOB)") + suffix);
    }
    conn.SetConnectionString(JetConnectionString(path));
    table.SetTableName("t");
    const std::string value = Pattern(kValueBytes, 8);
    Replace(Source(value));  // Edit on the empty table starts an insertion
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_TRUE(Stored() == value);
  }
}

// A pipe cannot be read twice: it is read at LoadFromFile, and what was
// read is stored even though the pipe is gone by the post.
TEST_F(SqliteStreamedWriteTest, APipeIsReadAtOnce) {
  Make("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, data BLOB)");
  const std::string value = Pattern(kValueBytes, 13);
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { testsupport::WriteFile(fifo, value); });
  table.Open();
  table.Edit();
  table.FieldByName("data").LoadFromFile(fifo);
  writer.join();
  ASSERT_EQ(::unlink(fifo.c_str()), 0);
  EXPECT_EQ(table.FieldByName("data").BlobSize(), static_cast<std::int64_t>(value.size()));
  table.Post();
  EXPECT_TRUE(Stored() == value);
}

// The pending value is the file, read when it is written: a file changed
// since it was chosen is refused, whichever way it is written.
TEST_F(SqliteStreamedWriteTest, AFileChangedBeforeThePostIsRefused) {
  const std::string value = Pattern(kValueBytes, 9);
  struct Change {
    const char* name;
    std::function<void(const std::string&)> apply;
  };
  const Change changes[] = {
      {"appended to", [](const std::string& p) { testsupport::WriteFile(p, testsupport::ReadFile(p) + "x"); }},
      {"rewritten, same size",
       [&](const std::string& p) {
         std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a coarse change-time tick
         testsupport::WriteFile(p, Pattern(kValueBytes, 10));
       }},
      {"cut", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 1000), 0); }},
  };
  for (const char* suffix : {"", " WITHOUT ROWID"}) {
    for (const Change& c : changes) {
      SCOPED_TRACE(std::string(c.name) + suffix);
      table.Close();
      ::unlink(path.c_str());
      Make(std::string("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, data BLOB)") + suffix);
      table.Open();
      table.Edit();
      const std::string file = Source(value);
      table.FieldByName("data").LoadFromFile(file);
      EXPECT_EQ(table.FieldByName("data").BlobSize(), static_cast<std::int64_t>(value.size()));
      c.apply(file);
      ExpectPostRefused("在读取期间被修改，未写入任何内容", base::ErrorKind::IO);
      ExpectOldValueKept();
    }
  }
}

// A file longer than SQLite stores (10^9 bytes by default) is refused by its
// length, before a byte of it is read (a sparse file: no disk, no memory).
TEST_F(SqliteStreamedWriteTest, AFileOverSqlitesLimitIsRefusedByItsLength) {
  Make("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, data BLOB)");
  const std::string file = Source("");
  ASSERT_EQ(::truncate(file.c_str(), 1000000001), 0);
  table.Open();
  table.Edit();
  table.FieldByName("data").LoadFromFile(file);
  EXPECT_EQ(table.FieldByName("data").BlobSize(), 1000000001);
  ExpectPostRefused("值的长度超过了 SQLite 的上限", base::ErrorKind::Range);
  ExpectOldValueKept();
}

// A source that calls back after handing out its first piece, to change the
// file under the write.
class HookedSource final : public base::ByteSource {
 public:
  HookedSource(const std::string& path, std::function<void()> afterFirst)
      : file_(path), afterFirst_(std::move(afterFirst)) {}
  std::uint64_t Size() const override { return file_.Size(); }
  void ReadAt(std::uint64_t offset, char* out, size_t n) const override {
    file_.ReadAt(offset, out, n);
    if (afterFirst_) std::exchange(afterFirst_, nullptr)();
  }

 private:
  base::FileByteSource file_;
  mutable std::function<void()> afterFirst_;
};

TEST_F(SqliteStreamedWriteTest, AFailureMidWriteLeavesTheOldValue) {
  Make("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, data BLOB)");
  const std::string value = Pattern(kValueBytes, 11);

  // The file changes after the first piece was written into the row.
  {
    SCOPED_TRACE("file changed mid-write");
    const std::string file = Source(value);
    table.Open();
    table.Edit();
    table.FieldByName("data").LoadFromSource(
        std::make_shared<HookedSource>(file, [&] { testsupport::WriteFile(file, "short now"); }), file);
    ExpectPostRefused("在读取期间被修改，未写入任何内容", base::ErrorKind::IO);
    ExpectOldValueKept();
  }

  // The disk is full: the database file may not grow past a little more
  // than it is now (the limit on file size stands for a full file system;
  // the signal it raises is ignored, so that the write fails instead).
  {
    SCOPED_TRACE("file size limit");
    const std::string file = Source(value);
    table.Open();
    table.Edit();
    table.FieldByName("data").LoadFromFile(file);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = static_cast<rlim_t>(testsupport::ReadFile(path).size() + 256 * 1024);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ExpectPostRefused("无法访问数据库文件", base::ErrorKind::IO);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, previous);
    ExpectOldValueKept();
  }
}

// SQLite's own memory stays small while a value many times its page cache
// is written: the value is never bound whole.
TEST_F(SqliteStreamedWriteTest, SqliteHoldsNoCopyOfAValueWrittenInPieces) {
  Make("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, data BLOB)");
  const std::string value = Pattern(64 << 20, 12);
  const std::string file = Source(value);
  table.Open();
  table.Edit();
  table.FieldByName("data").LoadFromFile(file);
  sqlite3_memory_highwater(1);
  table.Post();
  EXPECT_LT(sqlite3_memory_highwater(0), 16 << 20);
  EXPECT_EQ(Sqlite3Query(path, "SELECT length(data) FROM t"), std::to_string(value.size()));
  EXPECT_TRUE(Stored() == value);
}

}  // namespace
}  // namespace data
