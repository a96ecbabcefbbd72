/*
 * Runs ExportAllRecords over small SQLite tables and checks the summary it returns, the observer
 * calls it makes, the files it leaves and the row the table ends on. The fixture fills a
 * five-record table, opens it through the data layer and hands out options that point at a folder
 * the run has to create. A recorder passed as the observer keeps the reported items and progress
 * pairs for comparison afterwards, and can ask for a stop. Refused runs must leave no output
 * folder at all. Colliding names have a test with its own database, and the last test needs none:
 * it sorts errno values into those that end a run and those that concern one file.
 */
#include "transfer/BatchExport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "TransferTestSupport.h"
#include "base/Exception.h"
#include "data/Connection.h"
#include "data/Table.h"
#include "transfer/ExportDirectory.h"
#include "transfer/SafeFileName.h"

using transfer::BatchExportItem;
using transfer::BatchExportOptions;
using transfer::ExportAllRecords;
using transfer_test::ListDir;
using transfer_test::ReadFile;
using transfer_test::ScratchDir;
using transfer_test::SqliteDb;

namespace {

// Copies each report, so a test can compare them once the run is over; the limit makes it ask for
// a stop as well.
class Recorder : public transfer::BatchExportObserver {
 public:
  explicit Recorder(int cancelAfter = -1) : cancelAfter_(cancelAfter) {}
  void OnItem(const BatchExportItem& item) override { items.push_back(item); }
  void OnProgress(std::uint64_t done, std::uint64_t total) override {
    progress.emplace_back(done, total);
  }
  // The limit counts reported items, not files: with 2 the answer turns true once the second
  // OnItem has been stored. A negative limit, the default, never cancels.
  bool Cancelled() override { return cancelAfter_ >= 0 && static_cast<int>(items.size()) >= cancelAfter_; }

  std::vector<BatchExportItem> items;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;

 private:
  int cancelAfter_;
};

class BatchExport : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = dir_.File("t.db");
    {
      // The inner block destroys this writing handle before the connection opens the same file.
      SqliteDb db(path);
      db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB, n INTEGER)");
      // The values hold 6, none, 6, 2 and 0 bytes. NULL and the empty value are separate cases,
      // "one" occurs twice, and the fourth record has no name.
      const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> rows = {
          {"one", std::string("GIF89a")}, {"two", std::nullopt}, {"one", std::string("GIF87a")},
          {std::nullopt, std::string("BM")}, {"five", std::string()},
      };
      for (const auto& [name, data] : rows) db.Run("INSERT INTO t(name, data) VALUES(?1, ?2)", {name, data});
    }
    connection_.SetConnectionString(transfer_test::JetConnectionString(path));
    connection_.Open();
    table_.SetTableName("t");
    table_.Open();
  }
  // With an empty name field the files are named by record position, as in 1.GIF.
  BatchExportOptions Options(const std::string& nameField = {}) {
    BatchExportOptions o;
    o.directory = dir_.File("out");
    o.fieldName = "data";
    o.nameField = nameField;
    return o;
  }
  ScratchDir dir_;
  // Declared before the table, which holds its address, so the connection is destroyed after it.
  data::Connection connection_;
  data::Table table_{&connection_};
};

TEST_F(BatchExport, ReportsEveryRecordInOrder) {
  Recorder recorder;
  const auto s = ExportAllRecords(table_, Options("name"), &recorder);
  EXPECT_EQ(s.records, 5u);
  // NULL gets no file but the empty value does, hence four files and 6 + 6 + 2 + 0 = 14 bytes.
  EXPECT_EQ(s.files, 4u);
  EXPECT_EQ(s.bytes, 14u);
  EXPECT_EQ(s.nulls, 1u);
  EXPECT_EQ(s.failures, 0u);
  EXPECT_FALSE(s.stopped);
  ASSERT_EQ(recorder.items.size(), 5u);
  using O = BatchExportItem::Outcome;
  EXPECT_EQ(recorder.items[0].outcome, O::Written);
  EXPECT_EQ(recorder.items[0].fileName, "one.GIF");
  EXPECT_EQ(recorder.items[1].outcome, O::Null);
  EXPECT_EQ(recorder.items[2].fileName, "one~2.GIF");  // the same name again
  EXPECT_EQ(recorder.items[3].fileName, "4.BMP");        // no name: its position
  EXPECT_EQ(recorder.items[3].path, dir_.File("out") + "/4.BMP");
  EXPECT_EQ(recorder.items[4].fileName, "five.Other");  // an empty value: an empty file
  EXPECT_EQ(recorder.progress.back(), (std::pair<std::uint64_t, std::uint64_t>{5, 5}));
  EXPECT_EQ(ListDir(dir_.File("out")),
            (std::vector<std::string>{"4.BMP", "five.Other", "one.GIF", "one~2.GIF"}));
  EXPECT_EQ(ReadFile(dir_.File("out/one~2.GIF")), "GIF87a");
  EXPECT_EQ(ReadFile(dir_.File("out/five.Other")), "");
  EXPECT_EQ(table_.CurrentRow(), 4u);  // the walk ends on the last record
}

TEST_F(BatchExport, CancellationStopsBetweenRecords) {
  Recorder recorder(2);
  // The second record is NULL: it counts as a reported item but leaves no file, so a stop after
  // two items finds only 1.GIF.
  const auto s = ExportAllRecords(table_, Options(), &recorder);
  EXPECT_TRUE(s.stopped);
  EXPECT_TRUE(s.cancelled);
  EXPECT_EQ(recorder.items.size(), 2u);
  EXPECT_EQ(ListDir(dir_.File("out")), (std::vector<std::string>{"1.GIF"}));
}

TEST_F(BatchExport, RefusesBeforeWritingAnything) {
  struct Case {
    BatchExportOptions options;
    base::ErrorKind kind;
    const char* words;
  } cases[] = {
      {Options(), base::ErrorKind::NotFound, "Field 'nosuch' not found"},
      {Options(), base::ErrorKind::InvalidCast, "Invalid class typecast"},
      {Options("nosuch"), base::ErrorKind::NotFound, "Field 'nosuch' not found"},
  };
  // Options() always names the good field "data", so the first two cases are spoiled here: an
  // unknown field, then an integer column where a blob is needed. The third already carries an
  // unknown name field.
  cases[0].options.fieldName = "nosuch";
  cases[1].options.fieldName = "n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    try {
      ExportAllRecords(table_, c.options);
      FAIL() << "no refusal";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), c.kind);
      EXPECT_NE(e.Message().find(c.words), std::string::npos) << e.Message();
    }
    // The folder itself must be missing, which shows that the fields are checked before it is
    // created.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("out")));
  }
}

// Names from a field that differ only in case or in the form of a character
// go to distinct files, and a file that appears under a record's name during
// the run is not replaced: every record's value is on disk, each in its own
// file.
TEST(BatchExportNames, TwinsAndAFilePlantedDuringTheRunAreKeptApart) {
  ScratchDir dir;
  const std::string path = dir.File("t.db");
  // Three pairs of twins: upper and lower case, composed and combining accent, and sharp s against
  // SS. Then comes the name to be planted, and one with a right-to-left override inside.
  const std::vector<std::string> names = {
      "\u00C4rger", "\u00E4rger", "caf\u00E9", "cafe\u0301", "Stra\u00DFe", "STRASSE",
      "plant", "a\u202Etxt.exe"};
  {
    SqliteDb db(path);
    db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB)");
    for (size_t i = 0; i < names.size(); ++i) {
      db.Run("INSERT INTO t(name, data) VALUES(?1, ?2)", {names[i], "value " + std::to_string(i)});
    }
  }
  data::Connection connection;
  connection.SetConnectionString(transfer_test::JetConnectionString(path));
  data::Table table(&connection);
  table.SetTableName("t");
  table.Open();
  BatchExportOptions o;
  o.directory = dir.File("out");
  o.fieldName = "data";
  o.nameField = "name";
  // Called with the name about to be used. It matches only the first choice, so the retry as
  // plant~2.Other finds its name free.
  o.beforePlaceForTesting = [&](const std::string& name) {
    if (name == "plant.Other") transfer_test::WriteFile(dir.File("out/plant.Other"), "planted");
  };
  Recorder recorder;
  const auto s = ExportAllRecords(table, o, &recorder);
  EXPECT_EQ(s.files, names.size());
  // Only the planted file counts here; the three twins that got ~2 were told apart without meeting
  // a taken name.
  EXPECT_EQ(s.namesTaken, 1u);
  ASSERT_EQ(recorder.items.size(), names.size());
  EXPECT_EQ(recorder.items[1].fileName, "\u00E4rger~2.Other");
  EXPECT_EQ(recorder.items[3].fileName, "cafe\u0301~2.Other");
  EXPECT_EQ(recorder.items[5].fileName, "STRASSE~2.Other");
  EXPECT_EQ(recorder.items[6].fileName, "plant~2.Other");
  EXPECT_EQ(recorder.items[7].fileName, "a_txt.exe.Other");
  std::set<std::string> folded;
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ReadFile(dir.File("out/" + recorder.items[i].fileName)), "value " + std::to_string(i));
    // insert reports false for a name already in the set, so two files whose names fold to the
    // same text fail here.
    EXPECT_TRUE(folded.insert(transfer::FoldedFileName(recorder.items[i].fileName)).second);
  }
  EXPECT_EQ(ReadFile(dir.File("out/plant.Other")), "planted");
  // One more than the records: the planted file is still there.
  EXPECT_EQ(ListDir(dir.File("out")).size(), names.size() + 1);
}

TEST(ExportFileError, FolderWideErrorsEndTheRun) {
  // A full disk or a read-only file system would fail each later file too, while a folder in the
  // way or a name too long concerns one file.
  EXPECT_TRUE(transfer::ExportFileError("x", ENOSPC).AffectsEveryFile());
  EXPECT_TRUE(transfer::ExportFileError("x", EROFS).AffectsEveryFile());
  EXPECT_FALSE(transfer::ExportFileError("x", EISDIR).AffectsEveryFile());
  EXPECT_FALSE(transfer::ExportFileError("x", ENAMETOOLONG).AffectsEveryFile());
}

}  // namespace
