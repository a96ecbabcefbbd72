// Every refusal of the writer: the right error kind, a Chinese message, and
// the file byte for byte as it was, with no journal left.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "JetWriterTestSupport.h"
#include "base/Exception.h"
#include "data/jet/pages/JetPageFile.h"
#include "data/jet/writer/LongValueWriter.h"

namespace jetwriter_test {
namespace {

using base::ErrorKind;
using data::jet::JetRowAddress;

// One row of the table below. NothingChanges runs prepare on a fresh copy first and takes its byte
// snapshot after that, so whatever prepare alters counts as the state the refused write has to
// leave alone.
struct Refusal {
  const char* name;
  const char* file;
  ErrorKind kind;
  // Prepares the copy (may be null); returns nothing.
  void (*prepare)(const std::string& db);
  // The write that must be refused.
  void (*write)(const std::string& db, JetRowAddress projectRow);
};

JetRowAddress FirstRow(const std::string& db, const std::string& table) { return RowAddresses(db, table).at(0); }

// The XOR inverts the lowest bit, so the byte differs from the original whatever it held. The
// offset must lie inside the file, since operator[] does not check it.
void FlipHeaderByte(const std::string& db, size_t offset) {
  std::string all = ReadFileBytes(db);
  all[offset] = static_cast<char>(all[offset] ^ 0x01);
  WriteFileBytes(db, all);
}

// Has the signature of Refusal::write, so the table can name it directly. Cases that use it get
// their refusal from what prepare did to the file, not from the arguments.
void ReplaceBinary(const std::string& db, JetRowAddress row) {
  data::jet::ReplaceLongValue(db, "MSP_PROJECTS", row, "RESERVED_BINARY_DATA", std::string("new"));
}

// The lambdas capture nothing, which lets them convert to the plain function pointers of Refusal.
// The lock-file cases cut the extension by length: 4 characters for ".mdb", 6 for ".accdb".
const Refusal kRefusals[] = {
    {"AccessLockFile", "test2V2000.mdb", ErrorKind::Refused,
     [](const std::string& db) { WriteFileBytes(db.substr(0, db.size() - 4) + ".LDB", std::string(64, 'u')); },
     ReplaceBinary},
    {"AccessLockFileAccdb", "test2V2010.accdb", ErrorKind::Refused,
     [](const std::string& db) { WriteFileBytes(db.substr(0, db.size() - 6) + ".laccdb", std::string(64, 'u')); },
     ReplaceBinary},
    {"EncryptedFile", "test2V2000.mdb", ErrorKind::Refused, [](const std::string& db) { FlipHeaderByte(db, 0x3E); },
     ReplaceBinary},
    {"PasswordSet", "test2V2007.accdb", ErrorKind::Refused, [](const std::string& db) { FlipHeaderByte(db, 0x42); },
     ReplaceBinary},
    {"Jet3PasswordSet", "test2V1997.mdb", ErrorKind::Refused, [](const std::string& db) { FlipHeaderByte(db, 0x42); },
     ReplaceBinary},
    {"UnknownVersion", "test2V2000.mdb", ErrorKind::Unsupported,
     [](const std::string& db) {
       std::string all = ReadFileBytes(db);
       all[0x14] = 0x04;
       WriteFileBytes(db, all);
     },
     ReplaceBinary},
    {"NoSuchTable", "test2V2000.mdb", ErrorKind::NotFound, nullptr,
     [](const std::string& db, JetRowAddress row) {
       // The row address is a real one from MSP_PROJECTS, which leaves the table name as the only
       // wrong argument.
       data::jet::ReplaceLongValue(db, "NoSuchTable", row, "RESERVED_BINARY_DATA", std::string("x"));
     }},
    {"NoSuchColumn", "test2V2000.mdb", ErrorKind::NotFound, nullptr,
     [](const std::string& db, JetRowAddress row) {
       data::jet::ReplaceLongValue(db, "MSP_PROJECTS", row, "NoSuchColumn", std::string("x"));
     }},
    {"NotALongValueColumn", "test2V2000.mdb", ErrorKind::InvalidArgument, nullptr,
     [](const std::string& db, JetRowAddress row) {
       data::jet::ReplaceLongValue(db, "MSP_PROJECTS", row, "PROJ_NAME", std::string("x"));
     }},
    {"NoSuchRow", "test2V2000.mdb", ErrorKind::NotFound, nullptr,
     [](const std::string& db, JetRowAddress row) {
       // Keeps the page of a real row and swaps just the row number, so the page itself passes as
       // one of the table's.
       data::jet::ReplaceLongValue(db, "MSP_PROJECTS", {row.page, 7}, "RESERVED_BINARY_DATA", std::string("x"));
     }},
    {"RowOfAnotherTable", "test2V2000.mdb", ErrorKind::NotFound, nullptr,
     [](const std::string& db, JetRowAddress) {
       // The address is tied to this fixture file, and the row handed in goes unused.
       data::jet::ReplaceLongValue(db, "MSP_PROJECTS", {53, 0}, "RESERVED_BINARY_DATA", std::string("x"));
     }},
    {"ChineseInAWesternJet3File", "test2V1997.mdb", ErrorKind::InvalidArgument, nullptr,
     [](const std::string& db, JetRowAddress row) {
       data::jet::ReplaceLongValue(db, "MSP_PROJECTS", row, "PROJ_PROP_AUTHOR", std::string("张三"));
     }},
    {"MemoNotUtf8", "test2V2000.mdb", ErrorKind::InvalidArgument, nullptr,
     [](const std::string& db, JetRowAddress row) {
       // 0xC3 opens a two-byte UTF-8 sequence, but "(" is 0x28, outside the continuation range
       // 0x80 to 0xBF.
       data::jet::ReplaceLongValue(db, "MSP_PROJECTS", row, "PROJ_PROP_AUTHOR", std::string("\xC3(", 2));
     }},
    {"MemoStartingWithByteOrderMark", "test2V2000.mdb", ErrorKind::InvalidArgument, nullptr,
     [](const std::string& db, JetRowAddress row) {
       // EF BB BF is well-formed UTF-8, so a check of the encoding alone would let this text
       // through.
       data::jet::ReplaceLongValue(db, "MSP_PROJECTS", row, "PROJ_PROP_AUTHOR", std::string("\xEF\xBB\xBFtext"));
     }},
    {"DamagedOldValue", "test2V2000.mdb", ErrorKind::Corrupt,
     [](const std::string& db) {
       std::string p = ReadPageBytes(db, 56);
       p[2] = static_cast<char>(p[2] + 1);  // free-space field of a chain page
       WritePageBytes(db, 56, p);
     },
     ReplaceBinary},
    {"IndexedColumn", "test2V2000.mdb", ErrorKind::Refused,
     [](const std::string& db) {
       // The second index of MSP_PROJECTS lists column 1 at offset 1017 of
       // the definition's continuation page 19; make it list column 73.
       std::string p = ReadPageBytes(db, 19);
       // The explicit length 5 is needed because the literal holds a zero byte and would otherwise
       // end after one character. A failed ASSERT here leaves just this lambda; the test body
       // carries on with the write.
       ASSERT_EQ(p.substr(1017, 5), std::string("\x01\x00\x01\xFF\xFF", 5));
       // The column number is two bytes, low byte first: 01 00 is column 1, and 49 00 is column
       // 73. The high byte is already zero, so one byte is enough.
       p[1017] = 73;
       WritePageBytes(db, 19, p);
     },
     ReplaceBinary},
    {"InsertIntoIndexedTable", "test2V2000.mdb", ErrorKind::Refused, nullptr,
     [](const std::string& db, JetRowAddress) {
       data::jet::InsertRowWithLongValues(db, "MSP_PROJECTS", {{"RESERVED_BINARY_DATA", std::string("x")}});
     }},
    {"InsertIntoAutoNumberTable", "nwind.mdb", ErrorKind::Refused, nullptr,
     [](const std::string& db, JetRowAddress) {
       data::jet::InsertRowWithLongValues(db, "Employees", {{"Photo", std::string("x")}});
     }},
};

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, NothingChanges) {
  const Refusal& r = GetParam();
  TempDir dir;
  const std::string db = dir.CopyIn(r.file);
  // The row is looked up before prepare runs, while the copy is still undamaged. The nwind.mdb
  // case inserts and ignores the address, so an empty one will do.
  const JetRowAddress row = std::string(r.file) == "nwind.mdb" ? JetRowAddress{} : FirstRow(db, "MSP_PROJECTS");
  if (r.prepare) r.prepare(db);
  const std::string before = ReadFileBytes(db);
  try {
    r.write(db, row);
    // ADD_FAILURE neither throws nor returns, so the checks on the bytes and the journal below
    // still run.
    ADD_FAILURE() << "not refused";
  } catch (const base::Exception& e) {
    EXPECT_EQ(static_cast<int>(e.Kind()), static_cast<int>(r.kind)) << e.Message() << " | " << e.Detail();
    // The operator's text is Chinese.
    EXPECT_TRUE(std::any_of(e.Message().begin(), e.Message().end(), [](char c) { return (c & 0x80) != 0; }))
        << e.Message();
  }
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole databases, as EXPECT_EQ
  // would.
  EXPECT_TRUE(ReadFileBytes(db) == before);
  EXPECT_FALSE(FileExists(data::jet::JournalPathFor(db)));
}

INSTANTIATE_TEST_SUITE_P(Cases, Refused, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// While another process holds the writer's lock on the file, a write is
// refused at once rather than waiting or writing alongside.
TEST(RefusedWhileLocked, AnotherWriterHoldsTheFile) {
  TempDir dir;
  const std::string db = dir.CopyIn("test2V2000.mdb");
  const JetRowAddress row = FirstRow(db, "MSP_PROJECTS");
  // The child reports on ready that it holds the lock; the parent tells it on release to let go.
  // The pipes fix the order without any sleeping.
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = data::jet::OpenLockedForWriting(db);
    char c = 1;
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    close(fd);
    // _exit keeps the child out of the rest of the test and skips destructors and exit handlers
    // inherited from the parent.
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has sent its byte, which it does after OpenLockedForWriting returns, so
  // the attempt below meets a held lock.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  const std::string before = ReadFileBytes(db);
  try {
    ReplaceBinary(db, row);
    ADD_FAILURE() << "not refused";
  } catch (const base::Exception& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::Refused);
  }
  EXPECT_TRUE(ReadFileBytes(db) == before);
  (void)!write(release[1], &c, 1);
  int status = 0;
  // Reaping the child makes sure its descriptors are closed before the second write is tried.
  waitpid(pid, &status, 0);
  // Once the other writer is gone the write goes through.
  ReplaceBinary(db, row);
  // The export gives binary data as hex: "new" is 6E, 65, 77.
  EXPECT_EQ(ExportedValue(db, "MSP_PROJECTS", "RESERVED_BINARY_DATA").value(), "6E6577");
}

}  // namespace
}  // namespace jetwriter_test
