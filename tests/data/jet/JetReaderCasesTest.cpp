// The Access reader on the cases that matter beyond a plain comparison: the
// multi-page value on every format, names, types, deleted columns, moved
// rows, several files at once, refusal to write, values that change on
// disk, and damaged or foreign files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "JetTestSupport.h"
#include "base/Exception.h"
#include "data/jet/reader/JetProvider.h"
#include "data/jet/reader/JetTableSource.h"
#include "data/jet/writer/JetWriterFaultHook.h"
#include "data/jet/writer/LongValueWriter.h"

namespace {

using base::ErrorKind;
using data::TFieldType;
using data::jet::OpenJetDatabase;
using jettest::ScratchDir;

// Tests work on files in a ScratchDir, opened through OpenJetDatabase, and read the table sources
// it returns. Small columns come from Cell, which shows the row as last read until RefreshRow
// renews it; long columns come from LongValue, which goes back to the file. Where a row's address
// or a refresh is needed, the source is cast to JetTableSource. Writes go through Update and
// Insert and are checked in the same source and in a new open. Damage is made by writing raw
// bytes, and has to surface as a base::Exception.
size_t ColumnIndex(const data::TableSource& t, const std::string& name) {
  const auto& cols = t.Columns();
  for (size_t i = 0; i < cols.size(); ++i) {
    if (cols[i].name == name) return i;
  }
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// Overwrites bytes in place by rewriting the whole file, so its size and every other offset stay
// the same. A range that runs past the end fails the assertion, but ASSERT_LE only returns from
// this helper: the calling test carries on with the file unpatched.
void Patch(const std::string& path, size_t offset, const std::string& bytes) {
  std::string d = jettest::ReadFile(path);
  ASSERT_LE(offset + bytes.size(), d.size());
  d.replace(offset, bytes.size(), bytes);
  jettest::WriteFile(path, d);
}

// Reads every table, every row, every value; the only failure allowed is a
// base::Exception.
void ReadEverything(data::Provider& db) {
  for (const auto& name : db.TableNames()) {
    // The result is dropped; the call is there so that damaged column definitions are read by this
    // path as well as by OpenTable.
    db.FieldNames(name);
    auto t = db.OpenTable(name);
    for (size_t r = 0; r < t->RowCount(); ++r) {
      for (size_t c = 0; c < t->Columns().size(); ++c) {
        if (t->Columns()[c].isLong) {
          t->LongValue(r, c);
        } else {
          t->Cell(r, c);
        }
      }
    }
  }
}

TEST(JetReader, MultiPageOleValueIsTheSameBytesInEveryFormat) {
  const std::string expected = jettest::ReadFile(jettest::AccessDataDir() + "/test2BinData.dat");
  // Checks the reference file itself first. 22970 bytes are more than five pages of 4096, so the
  // value cannot lie on one page in any of these formats.
  ASSERT_EQ(expected.size(), 22970u);
  ScratchDir dir;
  for (const char* file : {"test2V1997.mdb", "test2V2000.mdb", "test2V2003.mdb", "test2V2007.accdb",
                           "test2V2010.accdb"}) {
    SCOPED_TRACE(file);
    auto db = OpenJetDatabase(dir.Copy(file));
    auto t = db->OpenTable("MSP_PROJECTS");
    ASSERT_EQ(t->RowCount(), 1u);
    const size_t col = ColumnIndex(*t, "RESERVED_BINARY_DATA");
    EXPECT_EQ(t->Columns()[col].type, TFieldType::ftBlob);
    EXPECT_TRUE(t->Columns()[col].isLong);
    const auto value = t->LongValue(0, col);
    ASSERT_TRUE(value);
    // EXPECT_TRUE on the comparison, with the size added, keeps a failure from printing two values
    // of 22970 bytes each.
    EXPECT_TRUE(*value == expected) << "differs, " << value->size() << " bytes";
    // Read again: nothing is consumed by a read.
    EXPECT_TRUE(t->LongValue(0, col) == value);
  }
}

TEST(JetReader, NorthwindNamesAndPictures) {
  ScratchDir dir;
  auto db = OpenJetDatabase(dir.Copy("nwind.mdb"));
  const auto names = db->TableNames();
  // Names are expected as UTF-8: the two bytes C3 A4 are the "ä" of "Umsätze".
  EXPECT_NE(std::find(names.begin(), names.end(), "Ums\xC3\xA4tze"), names.end());
  EXPECT_FALSE(db->FieldNames("Ums\xC3\xA4tze").empty());
  // Access names are case-insensitive.
  EXPECT_EQ(db->FieldNames("employees"), db->FieldNames("Employees"));
  // An unknown table gives an empty list from FieldNames, not an exception.
  EXPECT_TRUE(db->FieldNames("NoSuchTable").empty());

  struct Pictures {
    const char* table;
    const char* column;
    size_t rows;
  } cases[] = {{"Employees", "Photo", 9}, {"Categories", "Picture", 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    auto t = db->OpenTable(c.table);
    ASSERT_EQ(t->RowCount(), c.rows);
    const size_t col = ColumnIndex(*t, c.column);
    for (size_t r = 0; r < t->RowCount(); ++r) {
      const auto v = t->LongValue(r, col);
      ASSERT_TRUE(v);
      // The Access OLE wrapper, then a whole bitmap at offset 78.
      ASSERT_GT(v->size(), 80u);
      // The size check before this line matters: substr throws std::out_of_range when its start
      // lies past the end, and the two bytes at offset 78 need a value of at least 80 bytes.
      EXPECT_EQ(v->substr(0, 2), "\x15\x1C");
      EXPECT_EQ(v->substr(78, 2), "BM");
    }
  }
}

TEST(JetReader, ColumnTypesMapOntoFieldTypes) {
  // One column with the type and long flag it must report. The list holds pairs that are easily
  // confused: EmployeeID is ftAutoInc while ReportsTo is ftInteger, UnitPrice is ftBCD while col2
  // is ftFMTBcd. attach-data is an ftDataSet that is not flagged long, while memo-data in the same
  // table is.
  struct Case {
    const char* file;
    const char* table;
    const char* column;
    TFieldType type;
    bool isLong;
  } cases[] = {
      {"nwind.mdb", "Employees", "Photo", TFieldType::ftBlob, true},
      {"nwind.mdb", "Employees", "Notes", TFieldType::ftMemo, true},
      {"nwind.mdb", "Employees", "EmployeeID", TFieldType::ftAutoInc, false},
      {"nwind.mdb", "Employees", "ReportsTo", TFieldType::ftInteger, false},
      {"nwind.mdb", "Employees", "LastName", TFieldType::ftWideString, false},
      {"nwind.mdb", "Employees", "BirthDate", TFieldType::ftDateTime, false},
      {"nwind.mdb", "Order Details", "UnitPrice", TFieldType::ftBCD, false},
      {"nwind.mdb", "Order Details", "Quantity", TFieldType::ftSmallint, false},
      {"nwind.mdb", "Order Details", "Discount", TFieldType::ftFloat, false},
      {"nwind.mdb", "Products", "Discontinued", TFieldType::ftBoolean, false},
      {"testV2000.mdb", "Table1", "C", TFieldType::ftWord, false},
      {"testV2000.mdb", "Table1", "F", TFieldType::ftFloat, false},
      {"fixedNumericTestV2000.mdb", "test", "col2", TFieldType::ftFMTBcd, false},
      {"complexDataTestV2007.accdb", "Table1", "attach-data", TFieldType::ftDataSet, false},
      {"complexDataTestV2007.accdb", "Table1", "memo-data", TFieldType::ftMemo, true},
      {"ASampleDatabase.accdb", "Asset Items", "Comments", TFieldType::ftMemo, true},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.table + "." + c.column);
    auto db = OpenJetDatabase(dir.Copy(c.file));
    auto t = db->OpenTable(c.table);
    const size_t col = ColumnIndex(*t, c.column);
    EXPECT_EQ(t->Columns()[col].type, c.type);
    EXPECT_EQ(t->Columns()[col].isLong, c.isLong);
  }
}

TEST(JetReader, DeletedColumnsLeaveNoGapInTheFieldList) {
  ScratchDir dir;
  auto db = OpenJetDatabase(dir.Copy("delColTestV2000.mdb"));
  // Comparing whole vectors checks count and order too, so a deleted column that was still listed,
  // or left an empty name behind, would fail here.
  EXPECT_EQ(db->FieldNames("Table1"), (std::vector<std::string>{"id", "id2", "data", "data2"}));
}

TEST(JetReader, MovedRowsAreListedAtTheirHomeSlot) {
  ScratchDir dir;
  const std::string path = dir.Copy("overflowTestV2000.mdb");
  auto db = OpenJetDatabase(path);
  auto t = db->OpenTable("Table1");
  // HomeAddress and RefreshRow are called through the concrete class. The pointer only borrows the
  // object, which t goes on owning, so it must not be used after t is gone.
  auto* jet = dynamic_cast<data::jet::JetTableSource*>(t.get());
  ASSERT_NE(jet, nullptr);
  EXPECT_EQ(jet->Path(), path);
  EXPECT_EQ(jet->TableName(), "Table1");
  // Page 27 rows 2 and 4 point to copies on pages 28 and 31; the copies are
  // not listed on their own.
  std::vector<data::jet::JetRowAddress> locators;
  for (size_t r = 0; r < t->RowCount(); ++r) locators.push_back(jet->HomeAddress(r));
  // A JetRowAddress is written as page, then row, so these are rows 2 and 4 of page 27.
  for (const data::jet::JetRowAddress moved : {data::jet::JetRowAddress{27, 2}, data::jet::JetRowAddress{27, 4}}) {
    EXPECT_NE(std::find(locators.begin(), locators.end(), moved), locators.end());
  }
  // This rejects every row whose home is on page 28 or 31, not just the two copies. It therefore
  // depends on this test file having no home rows on those pages.
  for (const auto& l : locators) {
    EXPECT_NE(l.page, 28u);
    EXPECT_NE(l.page, 31u);
  }
  // Refreshing a moved row reads its copy again and finds the same values.
  for (size_t r = 0; r < t->RowCount(); ++r) {
    std::vector<data::Value> before;
    // The values are copied out before the refresh, so the comparison does not depend on what
    // RefreshRow does to the row held by the source.
    for (size_t c = 0; c < t->Columns().size(); ++c) before.push_back(t->Cell(r, c));
    jet->RefreshRow(r);
    for (size_t c = 0; c < t->Columns().size(); ++c) EXPECT_EQ(t->Cell(r, c), before[c]);
  }
}

TEST(JetReader, SeveralFilesOpenAtOnce) {
  ScratchDir dir;
  auto a = OpenJetDatabase(dir.Copy("nwind.mdb"));
  auto b = OpenJetDatabase(dir.Copy("test2V2000.mdb"));
  auto c = OpenJetDatabase(dir.Copy("test2V2010.accdb"));
  auto photos = a->OpenTable("Employees");
  auto projectsB = b->OpenTable("MSP_PROJECTS");
  auto projectsC = c->OpenTable("MSP_PROJECTS");
  const size_t photo = ColumnIndex(*photos, "Photo");
  const size_t bin = ColumnIndex(*projectsB, "RESERVED_BINARY_DATA");
  const std::string expected = jettest::ReadFile(jettest::AccessDataDir() + "/test2BinData.dat");
  // Each pass reads from all three files in turn. State shared between open files, such as a
  // current page or format, would show up as a wrong value in one of them.
  for (size_t r = 0; r < photos->RowCount(); ++r) {
    EXPECT_EQ(photos->LongValue(r, photo)->substr(0, 2), "\x15\x1C");
    EXPECT_TRUE(*projectsB->LongValue(0, bin) == expected);
    EXPECT_TRUE(*projectsC->LongValue(0, ColumnIndex(*projectsC, "RESERVED_BINARY_DATA")) == expected);
  }
  // A table outlives its database object, and the others go on working.
  b.reset();
  // The provider of projectsB is gone by now, so the table source itself has to keep alive
  // whatever a read from the file needs.
  EXPECT_TRUE(*projectsB->LongValue(0, bin) == expected);
  EXPECT_EQ(a->TableNames().size(), 9u);
  EXPECT_EQ(c->TableNames(), std::vector<std::string>{"MSP_PROJECTS"});
}

// Files open on several threads at once read as they do alone (libmdb is
// only ever entered by one of them at a time).
TEST(JetReader, FilesReadOnSeveralThreadsAtOnce) {
  ScratchDir dir;
  const std::vector<std::string> files = {"nwind.mdb", "test2V1997.mdb", "test2V2000.mdb",
                                          "ASampleDatabase.accdb", "testV2000.mdb", "test2V2010.accdb"};
  // Joins every value of a file into one string that can be compared. It opens its own provider
  // and table sources, so threads running it share no object of this test except the paths.
  auto digest = [](const std::string& path) {
    std::string all;
    auto db = OpenJetDatabase(path);
    for (const auto& name : db->TableNames()) {
      auto t = db->OpenTable(name);
      for (size_t r = 0; r < t->RowCount(); ++r) {
        for (size_t c = 0; c < t->Columns().size(); ++c) {
          const auto v = t->Columns()[c].isLong ? t->LongValue(r, c) : t->Cell(r, c);
          // The length prefix keeps cell borders visible: "ab" then "c" gives "2:ab1:c", while "a"
          // then "bc" gives "1:a2:bc". A null gives "-", which differs from the "0:" of an empty
          // value.
          all += v ? std::to_string(v->size()) + ":" + *v : "-";
        }
      }
    }
    return all;
  };
  std::vector<std::string> paths, alone;
  for (const auto& f : files) {
    paths.push_back(dir.Copy(f));
    // The reference is read one file at a time, before any thread starts.
    alone.push_back(digest(paths.back()));
  }
  // Sized up front, so each thread assigns to its own element and the vector never reallocates
  // while they run.
  std::vector<std::string> together(files.size());
  std::vector<std::thread> threads;
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < files.size(); ++i) {
      // i is captured by value because the loop changes it while threads run. The rest is captured
      // by reference and outlives them, since they are joined within the round.
      threads.emplace_back([&, i] { together[i] = digest(paths[i]); });
    }
    // Joining has to come first: it makes the results complete before they are compared, and
    // clearing a vector with a joinable thread in it would call std::terminate.
    for (auto& t : threads) t.join();
    threads.clear();
    for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(together[i] == alone[i]) << files[i];
  }
}

TEST(JetReader, ChangesOtherThanLongValuesAreRefusedAndChangeNothing) {
  ScratchDir dir;
  const std::string path = dir.Copy("test2V2000.mdb");
  const std::string before = jettest::ReadFile(path);
  auto db = OpenJetDatabase(path);
  auto t = db->OpenTable("MSP_PROJECTS");
  const size_t bin = ColumnIndex(*t, "RESERVED_BINARY_DATA");
  const size_t small = ColumnIndex(*t, "PROJ_NAME");
  // A refused change and the error kind Update must give. The second case pairs a column that may
  // be changed with one that may not, so the whole call has to be refused rather than half
  // applied. The third uses Columns().size(), the first index past the last column.
  struct Case {
    const char* what;
    data::ColumnValues changes;
    ErrorKind kind;
  } cases[] = {
      {"a small column", {{small, std::string("x")}}, ErrorKind::Unsupported},
      {"a long and a small column", {{bin, std::string("new")}, {small, std::string("x")}},
       ErrorKind::Unsupported},
      {"no such column", {{t->Columns().size(), std::string("x")}}, ErrorKind::InvalidArgument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      t->Update(0, c.changes);
      ADD_FAILURE() << "Update did not refuse";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), c.kind) << e.Message();
    }
    // The same changes are refused by Insert too; here only the exception type is checked, not its
    // kind.
    EXPECT_THROW(t->Insert(c.changes), base::Exception);
  }
  // A table with an index takes no new row from us (its index would be left
  // behind).
  EXPECT_THROW(t->Insert({{bin, std::string("new")}}), base::Exception);
  EXPECT_EQ(t->RowCount(), 1u);
  // One comparison after all the attempts covers each of them: a single byte written by any
  // refused call would still be in the file.
  EXPECT_TRUE(jettest::ReadFile(path) == before);
}

// What the writer stored is what we read back, what mdb-export (which did
// not write it) reads, and what a new open reads; no small value moves.
TEST(JetReader, ReplacedLongValuesReadBack) {
  std::string big(100000, '\0');
  // i * 7 alone would repeat every 256 bytes, so i >> 8 shifts each block by one: byte 0 is 0 and
  // byte 256 is 1 (1792 + 1, modulo 256). Neighbouring blocks that were swapped or repeated are
  // then noticed.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + (i >> 8));
  // One replacement and where it goes. 100000, 5000 and 4100 bytes do not fit a 4096-byte page,
  // and 3000 do not fit a 2048-byte page of test2V1997.mdb, while 64 bytes and the texts are
  // small. std::nullopt stores a null. The two-byte value begins with a zero byte, so it needs the
  // explicit length: a plain literal would end there and give an empty string.
  struct Case {
    const char* file;
    const char* table;
    const char* column;
    size_t row;
    data::Value value;
  } cases[] = {
      {"test2V2000.mdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 0, big},
      {"test2V2000.mdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 0, std::string("\0\x01", 2)},
      {"test2V2000.mdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 0, std::nullopt},
      {"test2V2000.mdb", "MSP_PROJECTS", "PROJ_PROP_AUTHOR", 0, "\xE4\xB8\xAD\xE6\x96\x87 memo"},
      {"test2V2007.accdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 0, big.substr(0, 5000)},
      {"test2V2010.accdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 0, big.substr(0, 4100)},
      {"test2V1997.mdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 0, big.substr(0, 3000)},
      {"test2V1997.mdb", "MSP_PROJECTS", "PROJ_PROP_AUTHOR", 0, "Gr\xC3\xBC\xC3\x9F" "e"},
      {"nwind.mdb", "Employees", "Photo", 3, big.substr(0, 64)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.column + " " +
                 (c.value ? std::to_string(c.value->size()) + " bytes" : "null"));
    // A new directory for each case, so one replacement never works on a file that an earlier case
    // has changed.
    ScratchDir dir;
    const std::string path = dir.Copy(c.file);
    auto db = OpenJetDatabase(path);
    auto t = db->OpenTable(c.table);
    const size_t col = ColumnIndex(*t, c.column);
    // The small values of every row, taken before the update; long columns are left out because
    // one of them is about to change.
    std::vector<std::vector<data::Value>> cells(t->RowCount());
    for (size_t r = 0; r < t->RowCount(); ++r) {
      for (size_t k = 0; k < t->Columns().size(); ++k) {
        if (!t->Columns()[k].isLong) cells[r].push_back(t->Cell(r, k));
      }
    }
    ASSERT_NO_THROW(t->Update(c.row, {{col, c.value}}));
    // The source that made the update must show the new value itself, without being reopened.
    EXPECT_TRUE(t->LongValue(c.row, col) == c.value);
    for (size_t r = 0; r < t->RowCount(); ++r) {
      std::vector<data::Value> now;
      for (size_t k = 0; k < t->Columns().size(); ++k) {
        if (!t->Columns()[k].isLong) now.push_back(t->Cell(r, k));
      }
      EXPECT_EQ(now, cells[r]) << "row " << r;
    }
    // The provider is a temporary that ends with this statement; the table source goes on working
    // without it.
    auto again = OpenJetDatabase(path)->OpenTable(c.table);
    EXPECT_TRUE(again->LongValue(c.row, col) == c.value);

    // mdb-export lists the rows in the same order here (no moved rows).
    const auto exported = jettest::MdbExport(path, c.table);
    ASSERT_GT(exported.rows.size(), c.row);
    // Our column index fits the export because both list the fields in the same order.
    auto theirs = exported.rows[c.row][col];
    if (theirs && t->Columns()[col].type == TFieldType::ftBlob) theirs = jettest::HexDecode(*theirs);
    // mdb-export prints an empty value and a null alike for long columns.
    EXPECT_EQ(theirs.value_or(""), c.value.value_or(""));
  }
}

// A write killed after its nth page write leaves a journal; the next open
// through the provider rolls it back, so the value read is the old one whole,
// or (once the write got through) the new one whole.
TEST(JetReader, OpenRollsBackAnInterruptedWrite) {
  const std::string original = jettest::ReadFile(jettest::AccessDataDir() + "/test2BinData.dat");
  std::string replacement(10000, '\0');
  // The pattern repeats every 251 bytes, which does not divide a page size, so a chunk from the
  // wrong page would not pass for the right one.
  for (size_t i = 0; i < replacement.size(); ++i) replacement[i] = static_cast<char>(i % 251);
  bool completed = false;
  int killed = 0;
  // n grows until a child finishes its update before reaching the nth page write. If the first
  // such n is 9, for example, eight earlier runs were killed. The limit of 200 only stops a loop
  // that would never complete, which the check after it reports.
  for (int n = 1; n < 200 && !completed; ++n) {
    SCOPED_TRACE("killed after page write " + std::to_string(n));
    ScratchDir dir;
    const std::string path = dir.Copy("test2V2000.mdb");
    // The update runs in a child process because the hook ends the whole process. The parent
    // survives to open what was left on disk.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        auto db = OpenJetDatabase(path);
        auto t = db->OpenTable("MSP_PROJECTS");
        const size_t bin = ColumnIndex(*t, "RESERVED_BINARY_DATA");
        // Set after the database and table are open and just before Update, so that it is the
        // update that gets cut short.
        data::jet::SetAbortAfterPageWritesForTesting(n);
        t->Update(0, {{bin, replacement}});
        // _exit skips destructors and exit handlers, so the child does not clean up its copies of
        // the parent's objects or run the test program's own shutdown.
        _exit(0);
      } catch (...) {
        _exit(1);
      }
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    // An exception in the child is turned into exit code 1 and stops the test here, rather than
    // being counted as an interrupted write.
    ASSERT_TRUE(code == 0 || code == data::jet::kFaultHookExitCode) << code;
    completed = code == 0;
    killed += !completed;
    auto db = OpenJetDatabase(path);
    // Checked straight after the open and before any table is read: rolling back belongs to
    // opening, and the journal must be gone once that is done.
    EXPECT_FALSE(std::filesystem::exists(data::jet::JournalPathFor(path)));
    auto t = db->OpenTable("MSP_PROJECTS");
    const auto v = t->LongValue(0, ColumnIndex(*t, "RESERVED_BINARY_DATA"));
    ASSERT_TRUE(v);
    // While writes are being killed either value may be found, since the kill can come before or
    // after the point where the new one counts. A mix of the two, or another length, fails.
    EXPECT_TRUE(*v == original || *v == replacement) << v->size() << " bytes";
    if (completed) {
      // Once Update has returned normally, the old value is no longer acceptable.
      EXPECT_TRUE(*v == replacement);
    }
  }
  EXPECT_TRUE(completed);
  // At least three different points of interruption are required; with fewer, the loop would have
  // shown little about rolling back.
  EXPECT_GT(killed, 2);
}

TEST(JetReader, InsertedRowJoinsTheSnapshot) {
  ScratchDir dir;
  const std::string path = dir.Copy("fixedNumericTestV2000.mdb");
  auto db = OpenJetDatabase(path);
  auto t = db->OpenTable("test");
  const size_t memo = ColumnIndex(*t, "col1");
  const size_t before = t->RowCount();
  const std::string text = "\xE6\x96\xB0\xE8\xAE\xB0\xE5\xBD\x95 new row";
  const size_t row = t->Insert({{memo, text}});
  // Insert returns the index of the new row in this source, which is the old row count: the row is
  // added at the end and the existing indexes stay valid.
  EXPECT_EQ(row, before);
  ASSERT_EQ(t->RowCount(), before + 1);
  EXPECT_EQ(t->LongValue(row, memo), text);
  auto* jet = dynamic_cast<data::jet::JetTableSource*>(t.get());
  const auto at = jet->HomeAddress(row);
  // A new open lists the row at the same place.
  auto again = OpenJetDatabase(path)->OpenTable("test");
  ASSERT_EQ(again->RowCount(), before + 1);
  auto* jetAgain = dynamic_cast<data::jet::JetTableSource*>(again.get());
  bool found = false;
  for (size_t r = 0; r < again->RowCount(); ++r) {
    // The row is looked up by its address, because its index in a new open need not be the one
    // Insert returned.
    if (jetAgain->HomeAddress(r) == at) {
      found = true;
      EXPECT_EQ(again->LongValue(r, memo), text);
      for (size_t k = 0; k < again->Columns().size(); ++k) {
        if (!again->Columns()[k].isLong) {
          // Columns that Insert was not given must read the same in the source that made the row
          // and in the new open.
          EXPECT_EQ(again->Cell(r, k), t->Cell(row, k));
        }
      }
    }
  }
  // Without this check, a row missing from the new open would leave the loop with nothing compared
  // and the test would pass.
  EXPECT_TRUE(found);
  EXPECT_EQ(jettest::MdbExport(path, "test").rows.size(), before + 1);
}

TEST(JetReader, ValuesAreReadFromTheFileAsItIsNow) {
  ScratchDir dir;
  const std::string path = dir.Copy("test2V2000.mdb");
  auto db = OpenJetDatabase(path);
  auto t = db->OpenTable("MSP_PROJECTS");
  auto* jet = dynamic_cast<data::jet::JetTableSource*>(t.get());
  const size_t bin = ColumnIndex(*t, "RESERVED_BINARY_DATA");
  const std::string original = *t->LongValue(0, bin);
  // The first chunk of the chain is page 53 row 0 (its data after a 4-byte
  // link, at offset 20 of the page): change the value's first byte there.
  Patch(path, 53 * 4096 + 20 + 4, "\x99");
  std::string changed = original;
  changed[0] = '\x99';
  // The table was opened before the patch, so the new first byte shows that LongValue reads the
  // file at the time of the call and does not return the earlier result.
  EXPECT_TRUE(*t->LongValue(0, bin) == changed);

  // A small value changes when the row is read again.
  const size_t name = ColumnIndex(*t, "PROJ_NAME");
  const auto oldName = t->Cell(0, name);
  ASSERT_TRUE(oldName && !oldName->empty());
  // The name is on the row's page (60), in several columns, some stored
  // compressed (FF FE, one byte a character), some as UTF-16: change the
  // first character of every copy.
  const std::string d = jettest::ReadFile(path);
  std::string utf16;
  // Puts a zero byte after each character, the UTF-16 little-endian form of ASCII text: "Ab"
  // becomes 41 00 62 00.
  for (char ch : *oldName) utf16 += std::string{ch, '\0'};
  int patched = 0;
  // skip is the distance from the start of a match to its first character: 2 to step over the FF
  // FE marker of the compressed form, 0 for plain UTF-16.
  for (const auto& [needle, skip] : {std::pair{"\xFF\xFE" + *oldName, 2}, std::pair{utf16, 0}}) {
    // The search covers matches that start on page 60, offsets 245760 to 249855. It runs over d,
    // read before the first patch, so the changes made on the way do not affect later matches.
    for (size_t at = d.find(needle, 60 * 4096); at != std::string::npos && at < 61 * 4096;
         at = d.find(needle, at + 1)) {
      // One byte is enough for both forms. In UTF-16 it is the low byte, and the zero after it
      // stays, so the character becomes "Z" and no length changes.
      Patch(path, at + skip, "Z");
      ++patched;
    }
  }
  // With no copy found, the check below would fail and wrongly point at the reader.
  ASSERT_GT(patched, 0);
  // Cell goes on showing the row as it was last read, so the patched name appears only after this
  // call.
  jet->RefreshRow(0);
  EXPECT_EQ(t->Cell(0, name), "Z" + oldName->substr(1));
}

// Damage to one long value is reported when that value is read; the rest of
// the file stays readable.
TEST(JetReader, DamagedLongValueGivesAClearError) {
  // test2V2000: RESERVED_BINARY_DATA's 12-byte header is at file offset
  // 249786: length BA 59 00 00 (22970, chain), first row 00 35 00 00 (page
  // 53 row 0). The first chunk's link is at 53 * 4096 + 20.
  constexpr size_t kHeader = 249786;
  // The link has the same layout as the header's pointer: the row in the first byte, the page in
  // the next three. 00 35 00 00 is row 0 of page 0x35, which is 53.
  constexpr size_t kFirstLink = 53 * 4096 + 20;
  // Bytes to write over a good header or link. From kHeader, offset 3 is the top byte of the
  // length field, which carries the storage type, 4 is the row and 5 to 7 are the page. The link
  // 00 35 00 00 makes the first chunk point at itself. BA 69 is 27066, which is 4096 more than the
  // chain holds, and 10 is 16, far less. Values with zero bytes need the explicit length.
  struct Case {
    const char* what;
    size_t offset;
    std::string bytes;
  } cases[] = {
      {"pointer past the end of the file", kHeader + 5, "\xFF\xFF\x7F"},
      {"pointer to a table definition", kHeader + 5, std::string("\x02\x00\x00", 3)},
      {"pointer to page 0", kHeader + 5, std::string("\x00\x00\x00", 3)},
      {"pointer to a row that is not there", kHeader + 4, "\x07"},
      {"chain that comes back to itself", kFirstLink, std::string("\x00\x35\x00\x00", 4)},
      {"chain that ends early", kFirstLink, std::string("\x00\x00\x00\x00", 4)},
      {"length longer than the chain", kHeader, std::string("\xBA\x69\x00\x00", 4)},
      {"length shorter than the chain", kHeader, std::string("\x10\x00\x00\x00", 4)},
      {"length larger than the file", kHeader, std::string("\xFF\xFF\xFF\x3F", 4)},
      {"unknown storage type", kHeader + 3, "\xC0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir.Copy("test2V2000.mdb");
    Patch(path, c.offset, c.bytes);
    auto db = OpenJetDatabase(path);
    // Opening the database and the table stands outside the try block: damage to a long value must
    // not stop either of them, and a throw here fails the test.
    auto t = db->OpenTable("MSP_PROJECTS");
    const size_t bin = ColumnIndex(*t, "RESERVED_BINARY_DATA");
    try {
      t->LongValue(0, bin);
      ADD_FAILURE() << "no error";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), ErrorKind::Corrupt) << e.Detail();
      EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
    }
    // Other long values of the row are still read.
    EXPECT_NO_THROW(t->LongValue(0, ColumnIndex(*t, "PROJ_PROP_AUTHOR")));
  }
}

TEST(JetReader, FilesThatAreNotReadableAccessFilesAreRefused) {
  // The explicit length of 16 keeps the zero byte that ends the header text.
  const std::string sqliteHeader = std::string("SQLite format 3\0", 16) + std::string(4096, '\0');
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string random(64 * 1024, '\0');
  for (char& ch : random) ch = static_cast<char>(rng());

  // A way to make a file that must be refused, with the error kind and a piece of the message
  // expected. make builds the file in the directory it is given and returns its path; some of the
  // lambdas refer to the strings above, which therefore have to outlive the list.
  struct Case {
    const char* what;
    std::function<std::string(const ScratchDir&)> make;  // returns the path
    ErrorKind kind;
    const char* words;  // part of the message
  } cases[] = {
      {"missing file", [](const ScratchDir& d) { return d.Path() + "/none.mdb"; }, ErrorKind::NotFound, "不存在"},
      {"a folder", [](const ScratchDir& d) { return d.Path(); }, ErrorKind::IO, "无法读取"},
      {"empty file",
       [](const ScratchDir& d) {
         jettest::WriteFile(d.Path() + "/empty.mdb", "");
         return d.Path() + "/empty.mdb";
       },
       ErrorKind::Unsupported, "不是 Access"},
      {"random bytes",
       [&](const ScratchDir& d) {
         jettest::WriteFile(d.Path() + "/random.mdb", random);
         return d.Path() + "/random.mdb";
       },
       ErrorKind::Unsupported, "不是 Access"},
      {"a SQLite file",
       [&](const ScratchDir& d) {
         jettest::WriteFile(d.Path() + "/db.mdb", sqliteHeader);
         return d.Path() + "/db.mdb";
       },
       ErrorKind::Unsupported, "不是 Access"},
      {"unknown version",
       [](const ScratchDir& d) {
         auto p = d.Copy("test2V2007.accdb");
         Patch(p, 0x14, "\x04");
         return p;
       },
       ErrorKind::Unsupported, "版本"},
      {"encrypted (key set)",
       [](const ScratchDir& d) {
         auto p = d.Copy("test2V2000.mdb");
         std::string b = jettest::ReadFile(p).substr(0x3E, 1);
         // XOR with a nonzero value changes the byte whatever it was before, so the case does not
         // depend on what the test file holds there. The two password cases work the same way.
         b[0] = static_cast<char>(b[0] ^ 0x5A);
         Patch(p, 0x3E, b);
         return p;
       },
       ErrorKind::Unsupported, "已加密"},
      {"Jet 3 database password",
       [](const ScratchDir& d) {
         auto p = d.Copy("test2V1997.mdb");
         std::string b = jettest::ReadFile(p).substr(0x42, 1);
         b[0] = static_cast<char>(b[0] ^ 0x41);
         Patch(p, 0x42, b);
         return p;
       },
       ErrorKind::Unsupported, "密码"},
      {"Jet 4 database password",
       [](const ScratchDir& d) {
         auto p = d.Copy("test2V2000.mdb");
         std::string b = jettest::ReadFile(p).substr(0x44, 1);
         b[0] = static_cast<char>(b[0] ^ 0x41);
         Patch(p, 0x44, b);
         return p;
       },
       ErrorKind::Unsupported, "密码"},
      {"cut inside a page",
       [](const ScratchDir& d) {
         auto p = d.Copy("nwind.mdb");
         // 1000 * 2048 is also 500 * 4096, so the cut lies 100 bytes into a page for either page
         // size.
         std::filesystem::resize_file(p, 1000 * 2048 + 100);
         return p;
       },
       ErrorKind::Corrupt, "已损坏"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = c.make(dir);
    try {
      // The refusal has to come from the open itself; no table is touched.
      OpenJetDatabase(path);
      ADD_FAILURE() << "opened";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), c.kind) << e.Message() << " / " << e.Detail();
      EXPECT_NE(e.Message().find(c.words), std::string::npos) << e.Message();
      // The message must also name the file, so that someone with several files open can tell
      // which one was refused.
      EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
    }
  }
}

// A file name that is not UTF-8 reaches the message with U+FFFD in place of
// the stray byte, so the message stays valid text for the window and JSON.
TEST(JetReader, AFileNameThatIsNotUtf8IsShownSanitised) {
  ScratchDir dir;
  const std::string path = dir.Path() + "/bad\xff.mdb";
  // The file has to exist and must not be an Access file, so that the open gets past finding it
  // and fails with a message that carries the name.
  jettest::WriteFile(path, std::string(4096, 'x'));
  try {
    OpenJetDatabase(path);
    ADD_FAILURE() << "opened";
  } catch (const base::Exception& e) {
    EXPECT_NE(e.Message().find("“" + dir.Path() + "/bad\xEF\xBF\xBD.mdb”"), std::string::npos) << e.Message();
    // The raw byte must not appear anywhere in the message, not just be replaced in the quoted
    // path.
    EXPECT_EQ(e.Message().find('\xff'), std::string::npos);
  }
}

TEST(JetReader, UnreadableFileIsRefused) {
  // Root is not held back by permission bits, so the open would succeed and the test would fail
  // for no fault of the reader.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ScratchDir dir;
  const std::string path = dir.Copy("test2V2000.mdb");
  // Taking the permissions away after the copy leaves a good Access file whose only problem is
  // that it cannot be opened for reading.
  chmod(path.c_str(), 0);
  try {
    OpenJetDatabase(path);
    ADD_FAILURE() << "opened";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::IO);
    EXPECT_NE(e.Message().find(path), std::string::npos);
  }
}

// Files cut at every page boundary, and files with one page overwritten by
// random bytes, page after page: opening and reading everything either works
// or gives a base::Exception; it never crashes or reads outside a buffer
// (this test matters most under AddressSanitizer).
TEST(JetReader, CutAndDamagedFilesNeverCrash) {
  struct Case {
    const char* file;
    size_t pageSize;
  } cases[] = {{"test2V1997.mdb", 2048}, {"test2V2000.mdb", 4096}, {"overflowTestV2007.accdb", 4096}};
  // One generator with a fixed seed serves all three files, so the damage is the same on every
  // run, but it also depends on the order of the cases.
  std::mt19937 rng(11);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchDir dir;
    const std::string original = jettest::ReadFile(jettest::AccessDataDir() + "/" + c.file);
    const size_t pages = original.size() / c.pageSize;
    const std::string path = dir.Path() + "/damaged.mdb";
    int refused = 0;
    // Writes the bytes over the same path and reads all of it. The database object is gone before
    // the next call replaces the file. Only base::Exception is caught, so any other exception type
    // escapes and fails the test.
    auto attempt = [&](const std::string& bytes) {
      jettest::WriteFile(path, bytes);
      try {
        auto db = OpenJetDatabase(path);
        ReadEverything(*db);
      } catch (const base::Exception&) {
        ++refused;
      }
    };
    // Keeps the first n pages, from page 0 alone up to all but the last; the whole file is not
    // among the attempts.
    for (size_t n = 1; n < pages; ++n) attempt(original.substr(0, n * c.pageSize));
    // Page 0 is left intact, so the file still passes as an Access file and the random bytes reach
    // the code that reads the later pages.
    for (size_t p = 1; p < pages; ++p) {
      // Starts from the original each time, so exactly one page is damaged per attempt.
      std::string bytes = original;
      for (size_t i = 0; i < c.pageSize; ++i) bytes[p * c.pageSize + i] = static_cast<char>(rng());
      attempt(bytes);
    }
    // Some attempts may read through without an error, since a damaged page need not be in use. If
    // none at all were refused, the damage would not be reaching the reader.
    EXPECT_GT(refused, 0);
  }
}

}  // namespace
