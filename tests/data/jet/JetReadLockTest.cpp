// Readers and a writer of one Access file at the same time: readers wait for
// the writer's change to finish and read the old value or the new one,
// never a torn one, never "damaged"; a reader that waits too long is told
// another program is changing the file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "JetTestSupport.h"
#include "base/Exception.h"
#include "data/jet/pages/JetFileLock.h"
#include "data/jet/pages/JetPageFile.h"
#include "data/jet/reader/JetProvider.h"
#include "data/jet/reader/JetTableSource.h"
#include "data/jet/writer/LongValueWriter.h"

namespace jettest {
namespace {

constexpr const char* kTable = "MSP_PROJECTS";
constexpr const char* kColumn = "RESERVED_BINARY_DATA";

std::string Pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

size_t ColumnIndex(data::TableSource& t, const std::string& name) {
  for (size_t i = 0; i < t.Columns().size(); ++i) {
    if (t.Columns()[i].name == name) return i;
  }
  ADD_FAILURE() << "no column " << name;
  return 0;
}

data::Value ReadFirstValue(const std::string& db) {
  auto provider = data::jet::OpenJetDatabase(db);
  auto table = provider->OpenTable(kTable);
  return table->LongValue(0, ColumnIndex(*table, kColumn));
}

// How a reading child ends.
enum ReaderExit { kReadsGood = 0, kTorn = 1, kDamaged = 2, kOtherError = 3 };

pid_t Fork(const std::function<int()>& child) {
  const pid_t pid = fork();
  if (pid == 0) {
    int code = kOtherError;
    try {
      code = child();
    } catch (...) {
    }
    _exit(code);
  }
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST(ReadersAndAWriter, EveryReadIsOldOrNewOrToldToWait) {
  ScratchDir dir;
  const std::string db = dir.Copy("test2V2003.mdb");
  const std::string done = dir.Path() + "/writer-done";
  const std::string a = Pattern(300000, 1);
  const std::string b = Pattern(200000, 2);
  data::jet::JetRowAddress row;
  {
    auto provider = data::jet::OpenJetDatabase(db);
    auto table = provider->OpenTable(kTable);
    const auto locator = dynamic_cast<data::jet::JetTableSource&>(*table).HomeAddress(0);
    row = {locator.page, locator.row};
  }
  data::jet::ReplaceLongValue(db, kTable, row, kColumn, a);

  constexpr int kReaders = 3;
  constexpr int kReplaces = 16;
  std::vector<pid_t> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.push_back(Fork([&] {
      int reads = 0;
      while (::access(done.c_str(), F_OK) != 0 || reads == 0) {
        try {
          const data::Value v = ReadFirstValue(db);
          if (v != a && v != b) return static_cast<int>(kTorn);
          ++reads;
        } catch (const base::Exception& e) {
          if (e.Kind() == base::ErrorKind::Corrupt) return static_cast<int>(kDamaged);
          // The clear "being changed" answer is the only other one allowed.
          if (e.Kind() != base::ErrorKind::Refused || e.Message().find("正在修改") == std::string::npos) {
            std::fprintf(stderr, "reader: %s (%s)\n", e.Message().c_str(), e.Detail().c_str());
            return static_cast<int>(kOtherError);
          }
        }
      }
      return static_cast<int>(kReadsGood);
    }));
  }
  const pid_t writer = Fork([&] {
    for (int i = 0; i < kReplaces; ++i) data::jet::ReplaceLongValue(db, kTable, row, kColumn, i % 2 ? a : b);
    std::FILE* f = std::fopen(done.c_str(), "w");
    if (f) std::fclose(f);
    return 0;
  });
  EXPECT_EQ(ExitCode(writer), 0) << "a replace failed";
  for (pid_t p : readers) EXPECT_EQ(ExitCode(p), kReadsGood) << "1 torn, 2 damaged, 3 another error";
  EXPECT_EQ(ReadFirstValue(db), std::optional<std::string>(a));
  EXPECT_FALSE(MdbExport(db, kTable).rows.empty());
}

// A writer that holds the file past the wait: the reader gives up with the
// clear answer, and reads normally once the writer is gone. A reader that
// holds the file past the wait keeps the writer out, refused as well.
TEST(ReadersAndAWriter, AWaitThatRunsOutSaysTheFileIsBeingChanged) {
  ScratchDir dir;
  const std::string db = dir.Copy("test2V2003.mdb");
  const auto before = data::jet::LockWait();
  data::jet::SetLockWaitForTesting(std::chrono::milliseconds(150));
  {
    auto writing = data::jet::JetPageFile::Open(db, data::jet::JetPageFile::Mode::Write);
    try {
      ReadFirstValue(db);
      ADD_FAILURE() << "read while a writer held the file";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::Refused);
      EXPECT_NE(e.Message().find("正在修改"), std::string::npos) << e.Message();
    }
  }
  EXPECT_TRUE(ReadFirstValue(db).has_value());
  {
    auto reading = data::jet::JetPageFile::Open(db, data::jet::JetPageFile::Mode::Read);
    try {
      data::jet::ReplaceLongValue(db, kTable, data::jet::JetRowAddress{}, kColumn, std::string("x"));
      ADD_FAILURE() << "wrote while a reader held the file";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Kind(), base::ErrorKind::Refused);
      EXPECT_NE(e.Message().find("正被其他程序读取"), std::string::npos) << e.Message();
    }
  }
  data::jet::SetLockWaitForTesting(before);
}

}  // namespace
}  // namespace jettest
