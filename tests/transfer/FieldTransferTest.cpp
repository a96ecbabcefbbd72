// Export and replace of the chosen field's content, on real SQLite
// databases, the results read back by the sqlite3 program.
#include "transfer/FieldTransfer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TransferTestSupport.h"
#include "base/Exception.h"
#include "data/Connection.h"
#include "data/Field.h"
#include "data/Table.h"
#include "inspect/ContentFormat.h"
#include "tools/sample/PictureSamples.h"

using transfer::ExportFieldToFile;
using transfer::ReplaceFieldFromFile;
using transfer_test::ListDir;
using transfer_test::ReadFile;
using transfer_test::RunCommand;
using transfer_test::ShellQuote;
using transfer_test::WriteFile;

namespace {

// The sample database (one row per content format) opened as the window
// opens it: connection, table picfiles, field picture.
class FieldTransferTest : public ::testing::Test {
 protected:
  // Output goes to a folder of its own, so a listing of out_ shows only what an export wrote and
  // not the database or the source files. The table gets its connection here but stays closed:
  // tests can change the schema with Sql first, or check how a closed table fails.
  void SetUp() override {
    db_ = dir_.File("sample.sqlite");
    samples::WriteSampleDatabase(db_);
    out_ = dir_.File("out");
    std::filesystem::create_directory(out_);
    connection_.SetConnectionString(transfer_test::JetConnectionString(db_));
    table_ = std::make_unique<data::Table>(&connection_);
  }

  // To switch tables within a test, close the open one first, as the vacant table case does.
  void OpenTable(const std::string& name = "picfiles") {
    table_->SetTableName(name);
    table_->Open();
  }

  // The stored value of one row as the sqlite3 program reads it (a program
  // that did not write it): the bytes, or "<null>".
  std::string Stored(int id, const std::string& table = "picfiles") {
    // The same id may be read several times in one test, so the old readback file is removed
    // first; otherwise a failed writefile would go unnoticed and stale bytes would be compared.
    const std::string file = dir_.File("readback-" + std::to_string(id));
    ::unlink(file.c_str());
    // typeof is the first column, so the output starts with the type name and a prefix test is
    // enough to tell null from an empty value, which yields an empty file.
    const std::string type = RunCommand(
        "sqlite3 " + ShellQuote(db_) + " " +
        ShellQuote("SELECT typeof(picture), writefile(" + ShellQuote(file) +
                   ", picture) FROM " + table + " WHERE id = " + std::to_string(id)));
    if (type.rfind("null", 0) == 0) return "<null>";
    return ReadFile(file);
  }

  void Sql(const std::string& sql) {
    RunCommand("sqlite3 " + ShellQuote(db_) + " " + ShellQuote(sql));
  }

  // Member order matters: destruction runs in reverse, so table_ goes before the connection_ it
  // points to, and both go before the directory that holds the database.
  transfer_test::ScratchDir dir_;
  std::string db_;
  std::string out_;
  data::Connection connection_;
  std::unique_ptr<data::Table> table_;
  // Index n here is cursor row n and id n + 1 in picfiles. The bytes are optional: index 15 holds
  // an empty value and index 16 none at all, so dereference only entries known to have content.
  const std::vector<samples::PictureSample> samples_ = samples::PictureSamples();
};

// Runs f and hands back a copy of the base::Exception it throws, so that kind and message can be
// checked afterwards. Exceptions of other types pass through and fail the test.
template <typename F>
base::Exception Thrown(F&& f) {
  try {
    f();
  } catch (const base::Exception& e) {
    return e;
  }
  // If nothing was thrown, the failure is recorded and an exception with an empty message is
  // returned, so the caller's remaining checks still run.
  ADD_FAILURE() << "no error";
  return base::Exception("");
}

}  // namespace

TEST_F(FieldTransferTest, ExportsEverySampleUnderItsFormatName) {
  OpenTable();
  // Fatal on mismatch, because the loop uses one index for both the table rows and the samples.
  ASSERT_EQ(table_->RecordCount(), static_cast<int>(samples_.size()));
  std::vector<std::string> expectedFiles;
  for (size_t row = 0; row < samples_.size(); ++row) {
    const auto& sample = samples_[row];
    SCOPED_TRACE(sample.name);
    table_->MoveTo(row);
    // A folder per row keeps samples of the same format from overwriting one another and lets the
    // listing prove that exactly one file was written.
    const std::string folder = out_ + "/" + std::to_string(row);
    std::filesystem::create_directory(folder);
    const std::string written = ExportFieldToFile(*table_, "picture", folder + "/photo.jpg");
    // The format name is appended to the requested name, not swapped for its extension: photo.jpg
    // with JPEG content becomes photo.jpg.JPEG.
    const std::string name = "photo.jpg." + std::string(inspect::FormatNames[sample.format]);
    EXPECT_EQ(written, folder + "/" + name);
    EXPECT_EQ(ListDir(folder), std::vector<std::string>{name});
    EXPECT_EQ(ReadFile(written), sample.bytes.value_or(""));
  }
  // The two named cases, and the record did not move.
  table_->MoveTo(1);
  EXPECT_EQ(ExportFieldToFile(*table_, "picture", out_ + "/photo.jpg"), out_ + "/photo.jpg.JPEG");
  table_->MoveTo(14);
  EXPECT_EQ(ExportFieldToFile(*table_, "picture", out_ + "/photo.jpg"), out_ + "/photo.jpg.Other");
  EXPECT_EQ(table_->CurrentRow(), 14u);
}

TEST_F(FieldTransferTest, ExportReplacesAnExistingFileWithoutAsking) {
  OpenTable();
  table_->MoveTo(0);  // BMP
  const std::string target = out_ + "/pic.BMP";
  // If old bytes survived past the end of the new content, the comparison below would fail on the
  // leftover x characters.
  WriteFile(target, std::string(100000, 'x'));
  EXPECT_EQ(ExportFieldToFile(*table_, "picture", out_ + "/pic"), target);
  EXPECT_EQ(ReadFile(target), *samples_[0].bytes);
  // Also shows that no temporary file stays behind beside the target.
  EXPECT_EQ(ListDir(out_), std::vector<std::string>{"pic.BMP"});
}

TEST_F(FieldTransferTest, EmptyNullAndEmptyTableExportEmptyFiles) {
  OpenTable();
  table_->MoveTo(15);  // empty
  EXPECT_EQ(ReadFile(ExportFieldToFile(*table_, "picture", out_ + "/empty")), "");
  table_->MoveTo(16);  // null
  EXPECT_EQ(ReadFile(ExportFieldToFile(*table_, "picture", out_ + "/null")), "");
  table_->Close();
  Sql("CREATE TABLE vacant (id INTEGER PRIMARY KEY, picture BLOB)");
  OpenTable("vacant");
  ASSERT_EQ(table_->RecordCount(), 0);
  // With no record to read, the export still succeeds and the missing content counts as format
  // Other.
  EXPECT_EQ(ExportFieldToFile(*table_, "picture", out_ + "/none"), out_ + "/none.Other");
  EXPECT_EQ(ReadFile(out_ + "/none.Other"), "");
  // The expected names are in alphabetical order, not in the order written, so this relies on
  // ListDir sorting.
  EXPECT_EQ(ListDir(out_), (std::vector<std::string>{"empty.Other", "none.Other", "null.Other"}));
}

// A failed export leaves no file, not even an empty one, and never touches
// an existing file of the name it would have written.
TEST_F(FieldTransferTest, FailedExportLeavesNoFileAndKeepsAnExistingOne) {
  const std::string keep = out_ + "/keep.Other";
  WriteFile(keep, "precious");

  // Before any table is open.
  auto closed = Thrown([&] { ExportFieldToFile(*table_, "picture", out_ + "/keep"); });
  // Export on a closed table fails at the field lookup, hence NotFound; replace on a closed table
  // reports Closed instead.
  EXPECT_EQ(closed.Kind(), base::ErrorKind::NotFound);
  EXPECT_EQ(closed.Message(), "ADOTable1: Field 'picture' not found");

  OpenTable();
  // Row 14 has format Other, so a request for "keep" aims exactly at the existing keep.Other.
  table_->MoveTo(14);  // Other
  auto unknown = Thrown([&] { ExportFieldToFile(*table_, "nosuch", out_ + "/keep"); });
  EXPECT_EQ(unknown.Kind(), base::ErrorKind::NotFound);
  auto notLob = Thrown([&] { ExportFieldToFile(*table_, "id", out_ + "/keep"); });
  EXPECT_EQ(notLob.Kind(), base::ErrorKind::InvalidCast);
  EXPECT_EQ(notLob.Message(), "Invalid class typecast");
  auto noFolder = Thrown([&] { ExportFieldToFile(*table_, "picture", out_ + "/gone/keep"); });
  EXPECT_EQ(noFolder.Kind(), base::ErrorKind::IO);
  EXPECT_NE(noFolder.Message().find(out_ + "/gone"), std::string::npos) << noFolder.Message();

  EXPECT_EQ(ListDir(out_), std::vector<std::string>{"keep.Other"});
  EXPECT_EQ(ReadFile(keep), "precious");
}

TEST_F(FieldTransferTest, ExportReplacesALinkInsteadOfWritingThroughIt) {
  OpenTable();
  table_->MoveTo(14);
  const std::string elsewhere = dir_.File("elsewhere");
  WriteFile(elsewhere, "not to be overwritten");
  // The link carries the full name the export will build, suffix included; a link named just
  // "link" would never be met.
  ASSERT_EQ(::symlink(elsewhere.c_str(), (out_ + "/link.Other").c_str()), 0);
  ExportFieldToFile(*table_, "picture", out_ + "/link");
  EXPECT_EQ(ReadFile(elsewhere), "not to be overwritten");
  struct stat st {};
  // lstat looks at the entry itself. stat would follow a surviving link to the regular file behind
  // it, and the check would pass wrongly.
  ASSERT_EQ(::lstat((out_ + "/link.Other").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFile(out_ + "/link.Other"), *samples_[14].bytes);
}

TEST_F(FieldTransferTest, ReplaceStoresTheFileByteForByte) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string big(50u << 20, '\0');
  // The first term repeats after 256 bytes; the second adds one per 4096-byte block, so
  // neighbouring blocks differ and a swapped or repeated one shows. Byte 0 is 0, while byte 4096
  // is 1.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131 + (i >> 12)) & 0xFF);
  const Case cases[] = {
      {"empty file", ""},
      {"not a picture", "plain text, no picture\n\x00\x01\x02 and zero bytes"},
      {"50 MiB", big},
      {"a picture", *samples_[1].bytes},
  };
  OpenTable();
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir_.File(std::string("source-") + std::to_string(row));
    WriteFile(file, c.bytes);
    table_->MoveTo(static_cast<size_t>(row));
    ReplaceFieldFromFile(*table_, "picture", file);
    // Replace posts the change itself: the table is back in browse mode on the same row without
    // further calls.
    EXPECT_EQ(table_->GetState(), data::Table::State::Browse);
    EXPECT_EQ(table_->CurrentRow(), static_cast<size_t>(row));
    const std::string stored = Stored(row + 1);
    EXPECT_EQ(stored.size(), c.bytes.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print 50 MiB of bytes.
    EXPECT_TRUE(stored == c.bytes);
    // An empty file stores an empty value, not a null.
    if (c.bytes.empty()) {
      EXPECT_NE(stored, "<null>");
    }
    // Ends at 4 after the four cases, which is the first row no case has written; its id is 5.
    ++row;
  }
  // The other rows are untouched.
  EXPECT_EQ(Stored(static_cast<int>(row) + 1), *samples_[static_cast<size_t>(row)].bytes);
}

TEST_F(FieldTransferTest, ReplaceOnAnEmptyTableInsertsARecord) {
  Sql("CREATE TABLE vacant (id INTEGER PRIMARY KEY, picture BLOB, note TEXT DEFAULT 'default')");
  OpenTable("vacant");
  ASSERT_EQ(table_->RecordCount(), 0);
  const std::string file = dir_.File("new.bmp");
  WriteFile(file, *samples_[0].bytes);
  ReplaceFieldFromFile(*table_, "picture", file);
  EXPECT_EQ(table_->RecordCount(), 1);
  // The note column was never assigned, so finding its default shows that the insert did not store
  // a null there.
  EXPECT_EQ(RunCommand("sqlite3 " + ShellQuote(db_) + " 'SELECT count(*), note FROM vacant'"),
            "1|default\n");
  // SQLite assigns the id, so it is read back rather than assumed; stoi stops at the trailing
  // newline.
  const int id = std::stoi(RunCommand("sqlite3 " + ShellQuote(db_) + " 'SELECT id FROM vacant'"));
  EXPECT_EQ(Stored(id, "vacant"), *samples_[0].bytes);
}

TEST_F(FieldTransferTest, FailuresBeforePostChangeNothing) {
  const std::string file = dir_.File("replacement");
  WriteFile(file, "new content");

  // No table open: Edit refuses.
  auto closed = Thrown([&] { ReplaceFieldFromFile(*table_, "picture", file); });
  EXPECT_EQ(closed.Kind(), base::ErrorKind::Closed);
  EXPECT_EQ(closed.Message(), "ADOTable1: Cannot perform this operation on a closed dataset");

  OpenTable();
  struct Case {
    const char* what;
    std::string field;
    std::string path;
    base::ErrorKind kind;
  } cases[] = {
      {"unknown field", "nosuch", file, base::ErrorKind::NotFound},
      {"not a large object", "id", file, base::ErrorKind::InvalidCast},
      {"unreadable file", "picture", dir_.File("missing"), base::ErrorKind::IO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed in each round, since the Next at the end of the previous one has moved on to row 3.
    table_->MoveTo(2);
    auto e = Thrown([&] { ReplaceFieldFromFile(*table_, c.field, c.path); });
    EXPECT_EQ(e.Kind(), c.kind);
    if (c.kind == base::ErrorKind::IO) {
      EXPECT_NE(e.Message().find(c.path), std::string::npos) << e.Message();
    }
    // All three failures leave the table in edit mode: editing begins before the field is looked
    // up, its type checked and the file read.
    EXPECT_EQ(table_->GetState(), data::Table::State::Edit);
    EXPECT_EQ(table_->FieldByName("picture").AsString(), *samples_[2].bytes);
    // Leaving the record abandons the unchanged edit.
    table_->Next();
    EXPECT_EQ(table_->GetState(), data::Table::State::Browse);
    EXPECT_EQ(Stored(3), *samples_[2].bytes);
  }
}

// The database refuses the update (a trigger raises): the stored value
// stays the old one, the record stays in edit mode with the new content
// pending, and leaving the record posts it again.
TEST_F(FieldTransferTest, RefusedUpdateKeepsTheOldValueAndPostsAgainWhenLeft) {
  Sql("CREATE TRIGGER refuse BEFORE UPDATE ON picfiles BEGIN "
      "SELECT RAISE(ABORT, '不许修改图片'); END");
  OpenTable();
  table_->MoveTo(3);
  const std::string file = dir_.File("replacement");
  WriteFile(file, "the new content");

  auto refused = Thrown([&] { ReplaceFieldFromFile(*table_, "picture", file); });
  EXPECT_EQ(refused.Kind(), base::ErrorKind::Refused);
  EXPECT_NE(refused.Message().find("不许修改图片"), std::string::npos) << refused.Message();
  EXPECT_EQ(Stored(4), *samples_[3].bytes);
  EXPECT_EQ(table_->GetState(), data::Table::State::Edit);
  EXPECT_EQ(table_->FieldByName("picture").AsString(), "the new content");

  // Still refused: the cursor does not move and the value stays pending.
  EXPECT_EQ(Thrown([&] { table_->Next(); }).Kind(), base::ErrorKind::Refused);
  EXPECT_EQ(table_->CurrentRow(), 3u);
  EXPECT_EQ(Stored(4), *samples_[3].bytes);

  // A second process changes the schema while the table is still open, so the refused update must
  // not have left the database locked.
  Sql("DROP TRIGGER refuse");
  // The same call that failed above now posts the pending value first and only then moves. In the
  // test before, Next had no change to post and simply dropped the edit.
  table_->Next();
  EXPECT_EQ(table_->CurrentRow(), 4u);
  EXPECT_EQ(table_->GetState(), data::Table::State::Browse);
  EXPECT_EQ(Stored(4), "the new content");
}

// On an Access file the replace goes through the long-value writer; the
// value is read back by mdb-export, a program that did not write it.
TEST(FieldTransferAccess, ReplaceStoresTheFileInAnAccessTable) {
  transfer_test::ScratchDir dir;
  const std::string mdb = transfer_test::CopyAccessFile("nwind.mdb", dir);
  const auto before = transfer_test::MdbExportColumn(mdb, "Employees", "Photo");
  const std::string file = dir.File("replacement.bin");
  // The explicit length, 15 characters of text plus 3 control bytes, keeps the zero byte from
  // ending the string.
  WriteFile(file, std::string("BM replacement \x00\x01\x02", 18));

  data::Connection connection;
  connection.SetConnectionString(transfer_test::JetConnectionString(mdb));
  data::Table table(&connection);
  table.SetTableName("Employees");
  table.Open();
  table.MoveTo(1);
  ReplaceFieldFromFile(table, "Photo", file);
  EXPECT_EQ(table.FieldByName("Photo").AsString(), ReadFile(file));
  // Table and connection are closed before mdb-export opens the file, so the check sees what
  // actually reached the disk.
  table.Close();
  connection.Close();

  const auto photos = transfer_test::MdbExportColumn(mdb, "Employees", "Photo");
  // Fatal on mismatch, because the loop below indexes both lists. It also shows that no record was
  // added or lost.
  ASSERT_EQ(photos.size(), before.size());
  EXPECT_EQ(photos[1].value_or("<null>"), ReadFile(file));
  for (size_t i = 0; i < photos.size(); ++i) {
    if (i != 1) {
      // Compares the optional values themselves, so a photo that turned from null to empty counts
      // as a change too.
      EXPECT_TRUE(photos[i] == before[i]) << "row " << i;
    }
  }
}
