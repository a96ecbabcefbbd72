// Fault tests: the writer's Nth write, sync or truncation through the file
// door fails (the door's fault seam), in-process, for N = 1, 2, ... until a
// run gets through. Each failure must surface as base::Exception in the
// tool's words, and the writer's own rollback must leave the old value:
// read back by our page reader and by mdb-export (readers, not bytes: free
// pages may keep fragments of the new value), no journal left, the checker
// clean. A run that gets through shows the new value. With every step from
// the Nth on failing, the rollback fails too and the next open restores the
// old value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "JetWriterTestSupport.h"
#include "base/Exception.h"
#include "base/FileIo.h"
#include "data/jet/writer/LongValueWriter.h"

namespace jetwriter_test {
namespace {

using data::jet::JetRowAddress;

struct FaultCase {
  const char* name;
  const char* file;
  size_t valueSize;
};

constexpr const char* kTable = "MSP_PROJECTS";
constexpr const char* kColumn = "RESERVED_BINARY_DATA";

// Steps of a whole change through the door, counted with the seam armed
// (so one page per write) but set too far off to fire.
std::int64_t CountSteps(const std::function<void()>& write) {
  base::FileFault far;
  far.nth = std::int64_t(1) << 40;
  far.error = EIO;
  base::ArmFileFaultForTesting(far);
  write();
  const std::int64_t n = base::FileStepsForTesting();
  base::DisarmFileFaultForTesting();
  return n;
}

class FailAtEveryStep : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FailAtEveryStep, RollsBackToTheOldValueAndACleanFile) {
  const FaultCase& c = GetParam();
  TempDir dir;
  const std::string pristine = dir.CopyIn(c.file, std::string("pristine-") + c.file);
  const JetRowAddress row = RowAddresses(pristine, kTable).at(0);
  const std::optional<std::string> oldValue = StoredLongValue(pristine, kTable, row, kColumn);
  const std::string oldExport = ExportTable(pristine, kTable);
  const std::string newValue = PatternBytes(c.valueSize, 41);
  auto replace = [&](const std::string& db) {
    data::jet::ReplaceLongValue(db, kTable, row, kColumn, std::optional<std::string>(newValue));
  };

  const std::string done = dir.CopyIn(c.file, std::string("done-") + c.file);
  const std::int64_t total = CountSteps([&] { replace(done); });
  ASSERT_GT(total, 5);
  const std::string newExport = ExportTable(done, kTable);
  ASSERT_NE(newExport, oldExport);

  // Every step up to 40; else the first and last ten and ten between.
  std::vector<std::int64_t> points;
  const std::int64_t stride = std::max<std::int64_t>(1, total / 10);
  for (std::int64_t n = 1; n <= total + 1; ++n) {
    if (total <= 40 || n <= 10 || n > total - 9 || n % stride == 0) points.push_back(n);
  }
  const std::string work = dir.File(std::string("work-") + c.file);
  const std::string journal = data::jet::JournalPathFor(work);
  // Once (the writer's own rollback must restore the file), and lasting (a
  // disk that stays full: the rollback fails too, the journal stays, and
  // the next open rolls the change back).
  for (const bool lasting : {false, true}) {
    bool sawFailure = false;
    bool sawNew = false;
    bool sawJournalLeft = false;
    for (std::int64_t n : points) {
      SCOPED_TRACE(std::string(lasting ? "from" : "only") + " step " + std::to_string(n) + " of " +
                   std::to_string(total) + " fails");
      WriteFileBytes(work, ReadFileBytes(pristine));
      base::FileFault fault;
      fault.nth = n;
      fault.error = n % 2 == 0 ? ENOSPC : EIO;
      fault.lasting = lasting;
      base::ArmFileFaultForTesting(fault);
      std::optional<base::Exception> error;
      try {
        replace(work);
      } catch (const base::Exception& e) {
        error = e;
      }
      const std::int64_t steps = base::FileStepsForTesting();
      base::DisarmFileFaultForTesting();
      EXPECT_EQ(steps >= n, n <= total);
      if (lasting) {
        sawJournalLeft = sawJournalLeft || FileExists(journal);
        data::jet::RecoverJournalIfPresent(work);
      }
      EXPECT_FALSE(FileExists(journal)) << "a journal was left";
      const std::optional<std::string> now = StoredLongValue(work, kTable, row, kColumn);
      if (error) {
        sawFailure = true;
        EXPECT_FALSE(sawNew) << "a failure after a run that got through";
        EXPECT_EQ(error->Kind(), base::ErrorKind::IO) << error->Message();
        // The tool's words, naming the file (or its folder), and the
        // system's reason apart.
        EXPECT_NE(error->Message().find(dir.Path()), std::string::npos) << error->Message();
        EXPECT_EQ(error->Detail(), std::strerror(fault.error)) << error->Message();
        EXPECT_TRUE(now == oldValue) << "the old value did not come back";
        EXPECT_TRUE(ExportTable(work, kTable) == oldExport) << "mdb-export reads no longer the old table";
      } else {
        sawNew = true;
        EXPECT_TRUE(now == std::optional<std::string>(newValue)) << "got through, without the new value";
        EXPECT_TRUE(ExportTable(work, kTable) == newExport);
      }
      EXPECT_EQ(CheckProblems(work), "");
    }
    EXPECT_TRUE(sawFailure);
    EXPECT_TRUE(sawNew);
    EXPECT_EQ(sawJournalLeft, lasting) << "no failed rollback left its journal for the next open";
  }
}

INSTANTIATE_TEST_SUITE_P(Writes, FailAtEveryStep,
                         ::testing::Values(FaultCase{"Jet3", "test2V1997.mdb", 3000},
                                           FaultCase{"Jet4", "test2V2000.mdb", 3000},
                                           FaultCase{"Ace", "test2V2010.accdb", 3000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jetwriter_test
