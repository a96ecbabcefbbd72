// Crash tests: the writing process dies right after its Nth page write
// (journal, database, or tidying after the commit), for N = 1, 2, ... until
// a run finishes without hitting the switch. After each death, before the
// journal is looked at, mdb-export must read the old values or the new ones;
// then the file is opened again (the journal rolled back) and must hold the
// old value or the new one, exactly, with every other value as before and
// the checker clean.
// Once a run shows the new value, every later N must show it too.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

#include "JetWriterTestSupport.h"
#include "base/Exception.h"
#include "data/jet/writer/JetWriterFaultHook.h"
#include "data/jet/writer/LongValueWriter.h"

namespace jetwriter_test {
namespace {

using data::jet::JetRowAddress;

struct CrashCase {
  const char* name;
  const char* file;
  const char* table;
  const char* column;
  size_t rowIndex;
  std::function<std::optional<std::string>()> newValue;
  // The row no longer fits its page and moves: between the write of the
  // map that lists its new page and the write of its home slot, a reader
  // that scans pages (mdb-export) lists it twice, old and new.
  bool rowMoves = false;
  // Too many page writes to stop at each: stop at the first and last
  // kSampledEnds and at 16 evenly spread between them, and compare the
  // changed table only.
  bool sampled = false;
  // Runs only in the full sweep (too long for every test run).
  bool sweepOnly = false;
};

constexpr std::int64_t kSampledEnds = 12;

// VARNOOK_CRASH_SWEEP=every stops at every page write of the sampled cases
// too (still comparing the changed table only), and adds the 20 MiB cases:
// the full sweep, run by hand before a change to the writer's order lands
// (most of an hour, not seconds). VARNOOK_CRASH_SWEEP=K stops at every K-th
// write and at the first and last kSampledEnds. 0 when unset: the quick
// sampling of every test run.
std::int64_t SweepStride() {
  const char* v = std::getenv("VARNOOK_CRASH_SWEEP");
  if (!v || !*v) return 0;
  if (std::string(v) == "every") return 1;
  const long long k = std::atoll(v);
  return k > 0 ? k : 0;
}

// Runs `write` in a child process that dies after `n` page writes; returns
// true when the child died there, false when it finished.
bool RunChildDyingAfter(std::int64_t n, const std::function<void()>& write) {
  pid_t pid = fork();
  if (pid == 0) {
    data::jet::SetAbortAfterPageWritesForTesting(n);
    try {
      write();
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) ADD_FAILURE() << "child ended by a signal";
  const int code = WEXITSTATUS(status);
  if (code != 0 && code != data::jet::kFaultHookExitCode) ADD_FAILURE() << "child failed with exit code " << code;
  return code == data::jet::kFaultHookExitCode;
}

// Page writes of a whole change, counted with the switch armed (one page per
// write) but set too high to fire.
std::int64_t CountPageWrites(const std::function<void()>& write) {
  data::jet::SetAbortAfterPageWritesForTesting(std::int64_t(1) << 40);
  write();
  const std::int64_t n = data::jet::PageWritesForTesting();
  data::jet::SetAbortAfterPageWritesForTesting(0);
  return n;
}

class CrashAtEveryPageWrite : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashAtEveryPageWrite, OldOrNewValueAndACleanFile) {
  const CrashCase& c = GetParam();
  const std::int64_t sweep = SweepStride();
  if (c.sweepOnly && sweep == 0) GTEST_SKIP() << "only in the full sweep (VARNOOK_CRASH_SWEEP=every or a stride)";
  const bool everyPoint = !c.sampled || sweep == 1;
  TempDir dir;
  const std::string pristine = dir.CopyIn(c.file, "pristine.db");
  const JetRowAddress row = RowAddresses(pristine, c.table).at(c.rowIndex);
  const std::optional<std::string> oldValue = StoredLongValue(pristine, c.table, row, c.column);
  const std::optional<std::string> newValue = c.newValue();
  const auto oldExport = ExportAllTables(pristine);

  const std::string done = dir.CopyIn(c.file, "done.db");
  auto write = [&](const std::string& db) {
    return [&, db] { data::jet::ReplaceLongValue(db, c.table, row, c.column, newValue); };
  };
  const std::int64_t total = CountPageWrites(write(done));
  ASSERT_GT(total, 3);
  const auto newExport = ExportAllTables(done);
  // As stored: Memo text in the file's encoding.
  const std::optional<std::string> storedNew = StoredLongValue(done, c.table, row, c.column);
  ASSERT_EQ(storedNew.has_value(), newValue.has_value());

  bool sawNew = false;
  bool sawOld = false;
  const std::string work = dir.Path() + "/work.db";
  std::vector<std::int64_t> points;
  const std::int64_t stride = sweep > 1 ? sweep : std::max<std::int64_t>(1, total / 16);
  for (std::int64_t n = 1; n <= total + 1; ++n) {
    if (everyPoint || n <= kSampledEnds || n > total + 1 - kSampledEnds || n % stride == 0) points.push_back(n);
  }
  auto exports = [&](const std::string& db) {
    return c.sampled ? std::map<std::string, std::string>{{c.table, ExportTable(db, c.table)}} : ExportAllTables(db);
  };
  const auto oldSeen = exports(pristine);
  const auto newSeen = exports(done);
  for (std::int64_t n : points) {
    SCOPED_TRACE("dying after page write " + std::to_string(n) + " of " + std::to_string(total));
    WriteFileBytes(work, ReadFileBytes(pristine));
    const bool died = RunChildDyingAfter(n, write(work));
    EXPECT_EQ(died, n <= total);
    // Before anything of ours opens the file: a reader that knows nothing of
    // the journal reads the old values or the new ones. (Without a journal
    // our open changes nothing, and the checks after it say the same.)
    if (FileExists(data::jet::JournalPathFor(work)) && !c.rowMoves) {
      const std::string seen = ExportTable(work, c.table);
      EXPECT_TRUE(seen == oldExport.at(c.table) || seen == newExport.at(c.table))
          << "mdb-export read neither the old nor the new table";
    }
    data::jet::RecoverJournalIfPresent(work);
    EXPECT_FALSE(FileExists(data::jet::JournalPathFor(work)));
    const std::optional<std::string> now = StoredLongValue(work, c.table, row, c.column);
    if (now == storedNew) {
      sawNew = true;
      EXPECT_TRUE(exports(work) == newSeen);
    } else {
      EXPECT_TRUE(now == oldValue) << "neither the old nor the new value";
      EXPECT_FALSE(sawNew) << "the old value came back after the new one was seen";
      EXPECT_TRUE(exports(work) == oldSeen);
      sawOld = true;
    }
    EXPECT_EQ(CheckProblems(work), "");
  }
  EXPECT_TRUE(sawOld);
  EXPECT_TRUE(sawNew);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, CrashAtEveryPageWrite,
    ::testing::Values(
        // A chain replaced by a shorter chain: its pages are released and
        // rewritten as emptied pages after the commit.
        CrashCase{"Jet4ChainToChain", "test2V2000.mdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 0,
                  [] { return std::optional<std::string>(PatternBytes(9000, 11)); }},
        CrashCase{"AceChainToSingleRow", "test2V2010.accdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 0,
                  [] { return std::optional<std::string>(PatternBytes(700, 12)); }},
        CrashCase{"Jet3ChainToNull", "test2V1997.mdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 0,
                  [] { return std::optional<std::string>(); }},
        // A null Memo gains a value on a full page: the row moves.
        CrashCase{"Jet3RowMoves", "nwind.mdb", "Suppliers", "HomePage", 0,
                  [] { return std::optional<std::string>("http://example.com/#Grüße"); }, true},
        // Photos: a chain of Jet 3 pages replaced by a longer one.
        CrashCase{"Jet3Photo", "nwind.mdb", "Employees", "Photo", 3,
                  [] { return std::optional<std::string>(PatternBytes(30000, 13)); }},
        // A mebibyte in place of a value of each format.
        CrashCase{"Jet3Mebibyte", "test2V1997.mdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 0,
                  [] { return std::optional<std::string>(PatternBytes(1u << 20, 14)); }, false, true},
        CrashCase{"Jet4Mebibyte", "test2V2003.mdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 0,
                  [] { return std::optional<std::string>(PatternBytes(1u << 20, 15)); }, false, true},
        CrashCase{"AceMebibyte", "test2V2010.accdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 0,
                  [] { return std::optional<std::string>(PatternBytes(1u << 20, 16)); }, false, true},
        // Twenty mebibytes: the usage maps take their reference form.
        CrashCase{"Jet3TwentyMebibytes", "test2V1997.mdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 0,
                  [] { return std::optional<std::string>(PatternBytes(20u << 20, 17)); }, false, true, true},
        CrashCase{"Jet4TwentyMebibytes", "test2V2003.mdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 0,
                  [] { return std::optional<std::string>(PatternBytes(20u << 20, 18)); }, false, true, true},
        CrashCase{"AceTwentyMebibytes", "test2V2010.accdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 0,
                  [] { return std::optional<std::string>(PatternBytes(20u << 20, 19)); }, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The usage maps grow when the value needs pages past what they cover; a
// crash in the middle of that is also rolled back. Too many page writes to
// stop at each: the journal's writes and the first and last database writes
// each, and every 50th in between.
TEST(CrashDuringGrowth, MapsThatGrowAreRolledBackToo) {
  TempDir dir;
  const std::string pristine = dir.CopyIn("test2V2007.accdb", "pristine.accdb");
  const JetRowAddress row = RowAddresses(pristine, "MSP_PROJECTS").at(0);
  const std::optional<std::string> oldValue = StoredLongValue(pristine, "MSP_PROJECTS", row, "RESERVED_BINARY_DATA");
  const std::string value = PatternBytes(2u << 20, 21);
  const std::string done = dir.CopyIn("test2V2007.accdb", "done.accdb");
  const std::int64_t total = CountPageWrites(
      [&] { data::jet::ReplaceLongValue(done, "MSP_PROJECTS", row, "RESERVED_BINARY_DATA", value); });
  const std::string work = dir.Path() + "/work.accdb";
  std::vector<std::int64_t> points;
  for (std::int64_t n = 1; n <= total; ++n) {
    if (n <= 40 || n > total - 40 || n % 50 == 0) points.push_back(n);
  }
  for (std::int64_t n : points) {
    SCOPED_TRACE("dying after page write " + std::to_string(n) + " of " + std::to_string(total));
    WriteFileBytes(work, ReadFileBytes(pristine));
    ASSERT_TRUE(RunChildDyingAfter(
        n, [&] { data::jet::ReplaceLongValue(work, "MSP_PROJECTS", row, "RESERVED_BINARY_DATA", value); }));
    data::jet::RecoverJournalIfPresent(work);
    const auto now = StoredLongValue(work, "MSP_PROJECTS", row, "RESERVED_BINARY_DATA");
    EXPECT_TRUE(now == oldValue || now == std::optional<std::string>(value));
    if (now == oldValue) {
      EXPECT_EQ(ReadFileBytes(work).size(), ReadFileBytes(pristine).size());
    }
    EXPECT_EQ(CheckProblems(work), "");
  }
}

// An insert that dies part-way leaves the table with its old rows or with
// the new row complete, never half a row.
TEST(CrashDuringInsert, OldRowsOrTheNewRowWhole) {
  TempDir dir;
  const std::string pristine = dir.CopyIn("fixedNumericTestV2000.mdb", "pristine.mdb");
  const std::string text = std::string(5000, 'n') + " 新";
  auto insert = [&](const std::string& db) {
    return [&, db] { data::jet::InsertRowWithLongValues(db, "test", {{"col1", text}}); };
  };
  const std::string done = dir.CopyIn("fixedNumericTestV2000.mdb", "done.mdb");
  const std::int64_t total = CountPageWrites(insert(done));
  const auto oldExport = ExportAllTables(pristine);
  const auto newExport = ExportAllTables(done);
  ASSERT_FALSE(oldExport == newExport);
  const std::string work = dir.Path() + "/work.mdb";
  bool sawNew = false;
  for (std::int64_t n = 1; n <= total + 1; ++n) {
    SCOPED_TRACE("dying after page write " + std::to_string(n) + " of " + std::to_string(total));
    WriteFileBytes(work, ReadFileBytes(pristine));
    const bool died = RunChildDyingAfter(n, insert(work));
    EXPECT_EQ(died, n <= total);
    data::jet::RecoverJournalIfPresent(work);
    const auto now = ExportAllTables(work);
    if (now == newExport) {
      sawNew = true;
    } else {
      EXPECT_TRUE(now == oldExport) << "neither before nor after";
      EXPECT_FALSE(sawNew);
    }
    EXPECT_EQ(CheckProblems(work), "");
  }
  EXPECT_TRUE(sawNew);
}

// A journal cut short while it was written (before any database page
// changed) is removed and leaves the file as it is.
TEST(Recovery, IncompleteJournalIsRemoved) {
  TempDir dir;
  const std::string db = dir.CopyIn("test2V2000.mdb");
  const std::string before = ReadFileBytes(db);
  const std::string journal = data::jet::JournalPathFor(db);
  for (const std::string& junk : {std::string(), std::string("VNJETJ01"), PatternBytes(5000, 1)}) {
    WriteFileBytes(journal, junk);
    data::jet::RecoverJournalIfPresent(db);
    EXPECT_FALSE(FileExists(journal));
    EXPECT_EQ(ReadFileBytes(db), before);
  }
  // Nothing to do without a journal.
  data::jet::RecoverJournalIfPresent(db);
  EXPECT_EQ(ReadFileBytes(db), before);
}

}  // namespace
}  // namespace jetwriter_test

namespace jetwriter_test {
namespace {

// The journal holds pages of the database: it gets the database's own
// permission bits, and a journal path that is a symbolic link is not
// followed (nothing is written through it).
TEST(Journal, KeepsTheDatabasesPermissionsAndFollowsNoLink) {
  TempDir dir;
  const std::string db = dir.CopyIn("test2V2000.mdb");
  const JetRowAddress row = RowAddresses(db, "MSP_PROJECTS").at(0);
  const std::string journal = data::jet::JournalPathFor(db);
  ASSERT_EQ(chmod(db.c_str(), 0600), 0);
  // Stop right after the journal is written to look at it.
  ASSERT_TRUE(RunChildDyingAfter(3, [&] {
    data::jet::ReplaceLongValue(db, "MSP_PROJECTS", row, "RESERVED_BINARY_DATA", std::string("x"));
  }));
  struct stat st {};
  ASSERT_EQ(stat(journal.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  data::jet::RecoverJournalIfPresent(db);

  const std::string victim = dir.Path() + "/victim";
  WriteFileBytes(victim, "keep me");
  ASSERT_EQ(symlink(victim.c_str(), journal.c_str()), 0);
  EXPECT_THROW(data::jet::RecoverJournalIfPresent(db), base::Exception);
  EXPECT_EQ(ReadFileBytes(victim), "keep me");
}

}  // namespace
}  // namespace jetwriter_test

namespace jetwriter_test {
namespace {

// A journal belongs to the file it was written for. Left by a crash, then
// the file replaced (a backup restored, another database copied over it):
// the journal is not applied, the file not touched, and the open fails
// naming the journal. Cut short or damaged, it is never applied in part. Put
// back beside its own file, it still rolls the change back.
TEST(Recovery, JournalOfAnotherFileIsRefusedAndItsOwnRolledBack) {
  TempDir dir;
  const std::string pristine = dir.CopyIn("test2V2003.mdb", "pristine.mdb");
  const std::string db = dir.Path() + "/db.mdb";
  const std::string journal = data::jet::JournalPathFor(db);
  const JetRowAddress row = RowAddresses(pristine, "MSP_PROJECTS").at(0);
  const std::string value = PatternBytes(300000, 31);
  // The last crash point before the commit: the journal whole, the pages
  // readers follow already changed.
  const std::string done = dir.CopyIn("test2V2003.mdb", "done.mdb");
  const std::int64_t total = CountPageWrites(
      [&] { data::jet::ReplaceLongValue(done, "MSP_PROJECTS", row, "RESERVED_BINARY_DATA", value); });
  std::string crashed;
  for (std::int64_t n = total; n > 0 && crashed.empty(); --n) {
    WriteFileBytes(db, ReadFileBytes(pristine));
    ASSERT_TRUE(RunChildDyingAfter(
        n, [&] { data::jet::ReplaceLongValue(db, "MSP_PROJECTS", row, "RESERVED_BINARY_DATA", value); }));
    if (FileExists(journal)) crashed = ReadFileBytes(db);
  }
  ASSERT_FALSE(crashed.empty());
  const std::string journalBytes = ReadFileBytes(journal);

  auto expectRefused = [&](const std::string& what) {
    SCOPED_TRACE(what);
    const std::string before = ReadFileBytes(db);
    try {
      data::jet::RecoverJournalIfPresent(db);
      ADD_FAILURE() << "a journal that does not match was applied";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::Refused);
      EXPECT_NE(e.Message().find(journal), std::string::npos) << e.Message();
    }
    EXPECT_TRUE(ReadFileBytes(db) == before) << "the file was touched";
    EXPECT_TRUE(FileExists(journal));
  };
  // Another database copied over the crashed one.
  WriteFileBytes(db, ReadFileBytes(AccessTestFile("testV2000.mdb")));
  expectRefused("another file in its place");
  // The database restored from before the change with its page 0 changed
  // (another program's doing).
  {
    std::string other = ReadFileBytes(pristine);
    other[0x30] = static_cast<char>(other[0x30] ^ 1);
    WriteFileBytes(db, other);
    expectRefused("page 0 changed");
  }
  // The crashed file with its journal cut short or damaged: never applied.
  WriteFileBytes(db, crashed);
  WriteFileBytes(journal, journalBytes.substr(0, journalBytes.size() - 5));
  expectRefused("journal cut short");
  {
    std::string damaged = journalBytes;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x40);
    WriteFileBytes(journal, damaged);
    expectRefused("journal damaged");
  }
  // Its own file: rolled back to the bytes before the change.
  WriteFileBytes(journal, journalBytes);
  data::jet::RecoverJournalIfPresent(db);
  EXPECT_FALSE(FileExists(journal));
  // (Pages that were free keep what the change wrote there: nothing reads
  // them.)
  EXPECT_EQ(ReadFileBytes(db).size(), ReadFileBytes(pristine).size());
  EXPECT_TRUE(ExportAllTables(db) == ExportAllTables(pristine));
  EXPECT_EQ(CheckProblems(db), "");
}

}  // namespace
}  // namespace jetwriter_test
