// The import of a folder into many records: how files are matched, what
// refuses the whole run, and what a failure in the middle leaves, against
// real SQLite files and a copy of nwind.mdb (read back by mdb-export).
#include "transfer/BulkImport.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "TransferTestSupport.h"
#include "data/Connection.h"
#include "data/Table.h"

using transfer::BulkImportOptions;
using transfer::ImportItem;
using transfer::ImportProblem;
using transfer::PlanImport;
using transfer::RunImport;
using transfer_test::MdbExportColumn;
using transfer_test::MdbExportTextColumn;
using transfer_test::ScratchDir;
using transfer_test::SqliteDb;
using transfer_test::WriteFile;
namespace fs = std::filesystem;

namespace {

// Calls `after(n)` once the nth record is stored.
class AfterStored : public transfer::BulkImportObserver {
 public:
  explicit AfterStored(std::function<void(size_t)> after) : after_(std::move(after)) {}
  void OnStored(const ImportItem& item, const std::function<std::string()>&) override {
    stored.push_back(item.position);
    after_(stored.size());
  }
  std::vector<std::uint64_t> stored;

 private:
  std::function<void(size_t)> after_;
};

class SqliteImport : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_.File("t.db");
    {
      SqliteDb db(db_);
      db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB)");
      for (const char* name : {"a", "b", "twin", "twin", "caf\u00E9", "d", "e"}) {
        db.Run("INSERT INTO t(name, data) VALUES(CAST(?1 AS TEXT), ?2)",
               {std::string(name), "old " + std::string(name)});
      }
      db.Exec("INSERT INTO t(name, data) VALUES(NULL, 'old null')");
      db.Exec("CREATE VIEW v AS SELECT * FROM t");
    }
    fs::create_directory(dir_.File("in"));
    connection_.SetConnectionString(transfer_test::JetConnectionString(db_));
    OpenTable("t");
  }
  void OpenTable(const std::string& name) {
    table_.SetTableName(name);
    table_.Open();
  }
  BulkImportOptions Options() {
    BulkImportOptions o;
    o.directory = dir_.File("in");
    o.fieldName = "data";
    o.nameField = "name";
    return o;
  }
  void File(const std::string& name, const std::string& bytes) { WriteFile(dir_.File("in/" + name), bytes); }
  std::string Values() {
    return transfer_test::SqliteQuery(db_, "SELECT id, CAST(data AS TEXT) FROM t");
  }
  ScratchDir dir_;
  std::string db_;
  data::Connection connection_;
  data::Table table_{&connection_};
};

// A file matches the record its name (less its last extension) names, as
// the export names files; NFD spelling matches an NFC record; hidden files,
// folders and symbolic links are not considered.
TEST_F(SqliteImport, FilesMatchTheRecordsTheirNamesName) {
  File("a.JPEG", "new a");
  File("cafe\u0301.Other", "new caf\u00E9");  // as a volume that stores NFD gives it back
  File("d", "new d");                         // no extension
  File("e.tar.gz", "new e");                  // only the last extension goes
  File(".hidden", "x");
  fs::create_directory(dir_.File("in/b.dir"));
  fs::create_symlink(dir_.File("t.db"), dir_.File("in/b.lnk"));
  auto plan = PlanImport(table_, Options());
  // "e.tar" is not "e": that file has no record.
  ASSERT_EQ(plan.problems.size(), 1u);
  EXPECT_EQ(plan.problems[0].kind, ImportProblem::Kind::NoRecord);
  EXPECT_EQ(plan.problems[0].fileName, "e.tar.gz");
  std::vector<std::pair<std::uint64_t, std::string>> got;
  for (const ImportItem& i : plan.items) got.emplace_back(i.position, i.fileName);
  EXPECT_EQ(got, (std::vector<std::pair<std::uint64_t, std::string>>{
                     {1, "a.JPEG"}, {5, "cafe\u0301.Other"}, {6, "d"}}));
  plan = PlanImport(table_, [&] { auto o = Options(); o.skipUnmatched = true; return o; }());
  EXPECT_EQ(plan.skipped, 1u);
  const auto r = RunImport(table_, Options(), plan);
  EXPECT_TRUE(r.Complete()) << r.error;
  EXPECT_TRUE(r.inTransaction);
  EXPECT_EQ(r.replaced, 3u);
  EXPECT_EQ(Values(), "1|new a\n2|old b\n3|old twin\n4|old twin\n5|new caf\u00E9\n6|new d\n7|old e\n8|old null\n");
}

// What refuses the whole run, each named; nothing is written.
TEST_F(SqliteImport, ProblemsRefuseTheRun) {
  File("a.JPEG", "1");
  File("a.GIF", "2");      // a record with two files
  File("twin.BMP", "3");   // a name two records have
  File("zzz.Other", "4");  // no record
  File("b.Other", "5");    // fine
  const auto plan = PlanImport(table_, Options());
  ASSERT_TRUE(plan.Refused());
  ASSERT_EQ(plan.problems.size(), 3u);
  using Kind = ImportProblem::Kind;
  EXPECT_EQ(plan.problems[0].kind, Kind::SeveralRecords);
  EXPECT_EQ(plan.problems[0].fileName, "twin.BMP");
  EXPECT_EQ(plan.problems[0].count, 2u);
  EXPECT_EQ(plan.problems[1].kind, Kind::NoRecord);
  EXPECT_EQ(plan.problems[1].fileName, "zzz.Other");
  EXPECT_EQ(plan.problems[2].kind, Kind::SeveralFiles);
  EXPECT_EQ(plan.problems[2].position, 1u);
  EXPECT_EQ(plan.problems[2].fileNames, (std::vector<std::string>{"a.GIF", "a.JPEG"}));
  ASSERT_EQ(plan.items.size(), 1u);
  EXPECT_EQ(plan.items[0].fileName, "b.Other");

  // A view cannot be written: refused before anything is.
  table_.Close();
  OpenTable("v");
  const auto view = PlanImport(table_, [&] { auto o = Options(); o.skipUnmatched = true; return o; }());
  ASSERT_EQ(view.problems.size(), 1u);
  EXPECT_EQ(view.problems[0].kind, Kind::NotWritable);
  EXPECT_NE(view.problems[0].error.find("视图"), std::string::npos) << view.problems[0].error;
}

// A failure in the middle (a file gone once the run has started) leaves
// every value as it was: the run was one transaction.
TEST_F(SqliteImport, AFailureInTheMiddleLeavesEveryOldValue) {
  for (const char* n : {"a", "b", "d", "e"}) File(std::string(n) + ".Other", std::string("new ") + n);
  const std::string before = Values();
  const auto plan = PlanImport(table_, Options());
  ASSERT_FALSE(plan.Refused());
  AfterStored observer([&](size_t n) {
    if (n == 2) fs::remove(dir_.File("in/d.Other"));
  });
  const auto r = RunImport(table_, Options(), plan, &observer);
  EXPECT_FALSE(r.Complete());
  EXPECT_TRUE(r.inTransaction);
  EXPECT_EQ(r.failedPosition, 6u);
  EXPECT_NE(r.error.find("d.Other"), std::string::npos) << r.error;
  EXPECT_EQ(r.replaced, 0u);
  EXPECT_EQ(observer.stored, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_FALSE(table_.Active());  // its snapshot may show what was rolled back
  EXPECT_EQ(Values(), before);
}

// Access has no transaction: the records are stored one by one and the run
// stops at the first failure; the records stored before it keep their new
// values, every other one its old value, as mdb-export reads them.
TEST(AccessImport, AFailureInTheMiddleStopsWithTheEarlierRecordsReplaced) {
  ScratchDir dir;
  const std::string db = transfer_test::CopyAccessFile("nwind.mdb", dir);
  const auto before = MdbExportColumn(db, "Employees", "Photo");
  const auto names = MdbExportTextColumn(db, "Employees", "LastName");
  fs::create_directory(dir.File("in"));
  for (size_t i = 0; i < names.size(); ++i) {
    WriteFile(dir.File("in/" + *names[i] + ".BMP"), "BM new photo " + std::to_string(i));
  }
  data::Connection connection;
  connection.SetConnectionString(transfer_test::JetConnectionString(db));
  data::Table table(&connection);
  table.SetTableName("Employees");
  table.Open();
  BulkImportOptions o;
  o.directory = dir.File("in");
  o.fieldName = "Photo";
  o.nameField = "LastName";
  const auto plan = PlanImport(table, o);
  ASSERT_FALSE(plan.Refused());
  ASSERT_EQ(plan.items.size(), names.size());
  AfterStored observer([&](size_t n) {
    if (n == 3) fs::remove(plan.PathOf(plan.items[3]));
  });
  const auto r = RunImport(table, o, plan, &observer);
  EXPECT_FALSE(r.inTransaction);
  EXPECT_FALSE(r.Complete());
  EXPECT_EQ(r.replaced, 3u);
  EXPECT_EQ(r.failedPosition, plan.items[3].position);
  EXPECT_EQ(observer.stored.size(), 3u);
  table.Close();
  const auto after = MdbExportColumn(db, "Employees", "Photo");
  std::set<std::uint64_t> replaced(observer.stored.begin(), observer.stored.end());
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(after[i], replaced.count(i + 1) ? std::optional<std::string>("BM new photo " + std::to_string(i))
                                              : before[i]);
  }
}

}  // namespace
